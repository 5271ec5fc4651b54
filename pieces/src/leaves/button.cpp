/*
 * Builds a button under a parent node, either as one native node or, when custom content is set,
 * as a container holding that content and a native button over it. The native path reads its
 * sources once for the starting props, then registers effects that turn later changes into
 * ButtonUpdate values sent to the node. The composite path reuses the native one for its button,
 * and a shared pressed signal carries press events from that button to the opacity of the content.
 * Both builds consume the Button, so a source must be read or copied before the step that moves it
 * away.
 */
#include "vesk/pieces/leaves/button.h"

#include <any>
#include <tuple>

#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/gesture_kind.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {
namespace {

using vesk_core::ButtonUpdate;

// The composite's container: as large as its first child (the content)
// wants, every child over the whole frame, so the native button lies
// exactly over the content.
class ContentOverlayLayout final : public vesk_core::LayoutBehaviour {
public:
    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override {
        // front() on an empty vector is undefined, so a container without children takes no space
        // instead.
        if (children.empty()) return vesk_core::Size{0, 0};
        return context.measure_child(children.front(), proposal);
    }
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override {
        // The origin is 0,0 and not that of bounds: only the width and height of bounds are passed
        // on.
        for (NodeId child : children) context.place_child(child, vesk_core::Frame{0, 0, bounds.width, bounds.height});
    }
};

// A computed source stays computed: the closure holds its own copy of the callable and runs it at
// each evaluation. A fixed source is read once, here.
vesk_core::Text as_text(const Source<std::string>& source) {
    if (const auto* compute = source.callable()) {
        return vesk_core::Text::reactive([fn = *compute] { return (*fn)(); });
    }
    return vesk_core::Text(source.get());
}

BoolSource as_bool_source(const Source<bool>& source) {
    if (const auto* compute = source.callable()) return *compute;
    return source.get();
}

struct ToTitle {
    ButtonUpdate operator()(std::string title) const { return ButtonUpdate{ButtonUpdate::Title{std::move(title)}}; }
};

// Relayout is off by default, for changes such as checked, style or enabled; the content update
// below passes true because it can change the size.
void send(NodeId node, ButtonUpdate update, bool relayout = false) {
    vesk_core::tree_update_node(node, std::any(std::move(update)), relayout);
}

}  // namespace

NodeId Button::build(NodeId parent) && {
    if (content_) return std::move(*this).build_composite(parent);
    return std::move(*this).build_native(parent, false);
}

NodeId Button::build_native(NodeId parent, bool custom_content) && {
    vesk_core::ButtonProps props;
    props.title = title_.get();
    if (icon_) props.icon = icon_->get();
    if (content_color_) props.content_color = content_color_->get();
    // An override source wins over the plain style_ value, and only an override can be followed by
    // the style effect below.
    props.style = style_override_ ? style_override_->get() : style_;
    props.enabled = enabled_.get();
    props.checked = checked_.get();
    props.custom_content = custom_content ? 1 : 0;
    props.icon_placement = icon_placement_;
    props.first_flag = first_flag_;
    props.second_flag = second_flag_;
    // The copy is taken before props is moved into the node, because the effects below start from
    // the values the node was built with.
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
        // The enabled source is read when the event arrives, not when the handler is registered,
        // so an activation that comes while the button is disabled is dropped.
        vesk_core::register_event_handler(
            node, [enabled = enabled_, press = on_press_](const vesk_core::NodeEvent& event) {
                if (event.is<vesk_core::event::Activated>() && enabled.get()) (*press)();
            });
    }
    if (!icon_) {
        // A new title may be wider or narrower than the last: the button is
        // measured again, or a longer title (the same words in another
        // language) is cut with an ellipsis at the old width.
        Source<std::string>::bind(std::move(title_), node, true, ToTitle{});
        return node;
    }
    // This must run before the sources are moved into ContentSources. The icon is known to be set
    // after the return above, and a missing colour counts as fixed.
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
    // Title, icon and colour share one effect because they travel in one Content update: if only
    // the icon changes, the current title and colour are sent again with it.
    vesk_reactive::property_effect_from<ContentKey>(
        ContentKey{built.title, built.icon, built.content_color},
        [sources] {
            std::optional<vesk_core::ThemeColor> shown;
            if (sources->color) shown = sources->color->get_tracked();
            return ContentKey{sources->title.get_tracked(), sources->icon.get_tracked(), shown};
        },
        [node, placement = icon_placement_](const ContentKey& content) {
            // A new title or icon changes the button's size, as a title
            // alone does: it is measured again.
            send(node,
                 ButtonUpdate{ButtonUpdate::Content{std::get<0>(content), std::get<1>(content), std::get<2>(content),
                                                    placement}},
                 true);
        });
    return node;
}

}  // namespace vesk_pieces

namespace vesk_pieces {

NodeId Button::build_composite(NodeId parent) && {
    BoxedPiece content = std::move(content_);
    const vesk_reactive::Signal<bool> pressed(false);
    // The face is built into this container before the native button, and the order matters: the
    // layout takes its size from the first child.
    const NodeId container = vesk_core::add_node(parent, "vesk.container", std::any(vesk_core::ContainerProps{}),
                                                 std::make_shared<ContentOverlayLayout>(), {}, false);

    // The face: dimmed while disabled, less while pressed; assistive
    // technology reads the native button instead.
    FnPiece([content = std::move(content)](NodeId into) mutable { return build_boxed(std::move(content), into); })
        .opacity([enabled = enabled_, pressed] {
            // Disabled is tested first, so a disabled button stays at 0.45 even while pressed; an
            // enabled one shows 0.65 pressed and 1.0 otherwise.
            if (!enabled.get_tracked()) return 0.45;
            return pressed.get() ? 0.65 : 1.0;
        })
        .accessibility(AccessibilityDescription::hidden())
        .build(container);

    // The face is hidden from assistive technology, so title and checked state are put on the
    // native button's description, as label and selected. Computed sources stay live there.
    AccessibilityDescription announced = AccessibilityDescription::with_role(AccessibilityRole::Button);
    announced.label = as_text(title_);
    announced.selected = as_bool_source(checked_);
    Button native{Source<std::string>(std::string())};
    native.content_color_ = std::move(content_color_);
    native.style_ = vesk_core::ButtonStyle{};
    native.style_.variant = 5;
    native.on_press_ = std::move(on_press_);
    // The face has already captured its own copy of enabled_, so this move must stay after the
    // face is built.
    native.enabled_ = std::move(enabled_);
    const NodeId button =
        FnPiece([native = std::move(native)](NodeId into) mutable { return std::move(native).build_native(into, true); })
            .accessibility(std::move(announced))
            .with_modifier([pressed](BoxedPiece inner) -> BoxedPiece {
                // The press state: the node reports presses and releases.
                return box_piece(FnPiece([inner = std::move(inner), pressed](NodeId into) mutable {
                    // The inner piece is built first, since the gesture and the handler both need
                    // its node id.
                    const NodeId node = build_boxed(std::move(inner), into);
                    vesk_core::tree_add_gesture(node, vesk_core::GestureKind::Press);
                    vesk_core::register_event_handler(node, [pressed](const vesk_core::NodeEvent& event) {
                        if (const auto* press = event.get_if<vesk_core::event::Press>()) {
                            // A release arrives as the same event with down false, which restores
                            // the face's opacity.
                            pressed.set_if_changed(press->down);
                        }
                    });
                    return node;
                }));
            })
            .build(container);
    // Callers receive the container, while the native button is the node that is read out; the
    // link lets a caption given to the container, as form_field_label does, find the button.
    vesk_core::tree_link_nodes(container, button);
    return container;
}

}  // namespace vesk_pieces
