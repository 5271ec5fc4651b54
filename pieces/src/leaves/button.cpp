#include "vesk/pieces/leaves/button.h"

#include <any>
#include <tuple>

#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {
namespace {

using vesk_core::ButtonUpdate;

struct ToTitle {
    ButtonUpdate operator()(std::string title) const { return ButtonUpdate{ButtonUpdate::Title{std::move(title)}}; }
};

void send(NodeId node, ButtonUpdate update) { vesk_core::tree_update_node(node, std::any(std::move(update)), false); }

}  // namespace

NodeId Button::build(NodeId parent) && {
    vesk_core::ButtonProps props;
    props.title = title_.get();
    if (icon_) props.icon = icon_->get();
    if (content_color_) props.content_color = content_color_->get();
    props.style = style_override_ ? style_override_->get() : style_;
    props.enabled = enabled_.get();
    props.checked = checked_.get();
    props.icon_placement = icon_placement_;
    props.first_flag = first_flag_;
    props.second_flag = second_flag_;
    const vesk_core::ButtonProps built = props;
    const NodeId node = vesk_core::add_native_node(parent, "vesk.button", std::any(std::move(props)), {});

    if (!checked_.is_fixed()) {
        vesk_reactive::property_effect_from<bool>(
            built.checked, [checked = checked_] { return checked.get_tracked(); },
            [node](const bool& on) { send(node, ButtonUpdate{ButtonUpdate::Checked{on}}); });
    }
    if (style_override_ && !style_override_->is_fixed()) {
        vesk_reactive::property_effect_from<vesk_core::ButtonStyle>(
            built.style, [style = *style_override_] { return style.get_tracked(); },
            [node](const vesk_core::ButtonStyle& style) { send(node, ButtonUpdate{ButtonUpdate::Style{style}}); });
    }
    if (!enabled_.is_fixed()) {
        vesk_reactive::property_effect_from<bool>(
            built.enabled, [enabled = enabled_] { return enabled.get_tracked(); },
            [node](const bool& on) { send(node, ButtonUpdate{ButtonUpdate::Enabled{on}}); });
    }
    if (on_press_) {
        vesk_core::register_event_handler(
            node, [enabled = enabled_, press = on_press_](const vesk_core::NodeEvent& event) {
                if (event.is<vesk_core::event::Activated>() && enabled.get()) (*press)();
            });
    }
    if (!icon_) {
        Source<std::string>::bind(std::move(title_), node, false, ToTitle{});
        return node;
    }
    const bool all_fixed = title_.is_fixed() && icon_->is_fixed() && (!content_color_ || content_color_->is_fixed());
    if (all_fixed) return node;
    struct ContentSources {
        Source<std::string> title;
        Source<vesk_core::ListItemIcon> icon;
        std::optional<Source<vesk_core::ThemeColor>> color;
    };
    const auto sources = std::make_shared<const ContentSources>(
        ContentSources{std::move(title_), std::move(*icon_), std::move(content_color_)});
    using ContentKey = std::tuple<std::string, vesk_core::ListItemIcon, std::optional<vesk_core::ThemeColor>>;
    vesk_reactive::property_effect_from<ContentKey>(
        ContentKey{built.title, built.icon, built.content_color},
        [sources] {
            std::optional<vesk_core::ThemeColor> shown;
            if (sources->color) shown = sources->color->get_tracked();
            return ContentKey{sources->title.get_tracked(), sources->icon.get_tracked(), shown};
        },
        [node, placement = icon_placement_](const ContentKey& content) {
            send(node, ButtonUpdate{ButtonUpdate::Content{std::get<0>(content), std::get<1>(content),
                                                          std::get<2>(content), placement}});
        });
    return node;
}

}  // namespace vesk_pieces
