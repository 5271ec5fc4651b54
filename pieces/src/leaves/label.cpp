#include "vesk/pieces/leaves/label.h"

#include <any>

#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {
namespace {

struct ToPlainText {
    vesk_core::LabelUpdate operator()(std::string text) const {
        return vesk_core::LabelUpdate{vesk_core::LabelUpdate::PlainText{std::move(text)}};
    }
};

}  // namespace

NodeId Label::build(NodeId parent) && {
    vesk_core::LabelProps props;
    props.text = text_.get();
    props.style_kind = style_kind_;
    props.dim = dim_ ? 1 : 0;
    const NodeId node = vesk_core::add_native_node(parent, "vesk.label", std::any(std::move(props)), {});
    Source<std::string>::bind(std::move(text_), node, false, ToPlainText{});
    return node;
}

NodeId Image::build(NodeId parent) && {
    vesk_core::ImageProps props;
    if (document_) {
        props.content.value = document_;
    } else {
        props.content.value = vesk_reactive::untrack([&] { return (*reference_)(); });
    }
    if (tint_) props.tint = tint_->get();
    const vesk_core::ImageContent first = props.content;
    const std::optional<vesk_core::ThemeColor> first_tint = props.tint;
    const NodeId node = vesk_core::add_native_node(parent, "vesk.image", std::any(std::move(props)), {});
    if (reference_) {
        vesk_reactive::property_effect_from<vesk_core::ImageContent>(
            first, [reference = reference_] { return vesk_core::ImageContent{(*reference)()}; },
            [node](const vesk_core::ImageContent& content) {
                vesk_core::tree_update_node(node, std::any(vesk_core::ImageUpdate{vesk_core::ImageUpdate::Content{content}}),
                                            false);
            });
    }
    if (tint_ && !tint_->is_fixed()) {
        vesk_reactive::property_effect_from<vesk_core::ThemeColor>(
            *first_tint, [tint = *tint_] { return tint.get_tracked(); },
            [node](const vesk_core::ThemeColor& colour) {
                vesk_core::tree_update_node(node, std::any(vesk_core::ImageUpdate{vesk_core::ImageUpdate::Tint{colour}}),
                                            false);
            });
    }
    return node;
}

void form_field_label(NodeId control, const Source<std::string>& title) {
    const std::optional<vesk_core::AccessibilityRecord> record =
        vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.accessibility(control); });
    if (record && record->label) return;
    vesk_core::AccessibilityRecord update;
    update.label = title.get();
    vesk_core::tree_set_accessibility(control, update);
    if (title.is_fixed()) return;
    vesk_reactive::property_effect_from<std::string>(
        *update.label, [title] { return title.get_tracked(); },
        [control](const std::string& text) {
            vesk_core::AccessibilityRecord patch;
            patch.label = text;
            vesk_core::tree_set_accessibility(control, patch);
        });
}

}  // namespace vesk_pieces
