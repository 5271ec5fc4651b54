// The accessibility decoration: one snapshot of the whole description on the
// node the piece's node resolves to, then one-field patches from a binding
// per computed part.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/pieces/decorators/decoration_methods.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {

namespace {

std::uint8_t tristate(bool value) { return value ? 1 : 0; }

std::optional<std::string>& text_field(AccessibilityRecord& record, AccessibilityText field) {
    switch (field) {
        case AccessibilityText::Label: return record.label;
        case AccessibilityText::Description: return record.description;
        case AccessibilityText::ValueText: break;
    }
    return record.value_text;
}

std::uint8_t& flag_field(AccessibilityRecord& record, AccessibilityFlag field) {
    return field == AccessibilityFlag::Selected ? record.tristate_a : record.tristate_b;
}

void split_flag(std::optional<BoolSource>& source, AccessibilityFlag field, SplitAccessibility& out) {
    if (!source) return;
    if (const bool* fixed = std::get_if<bool>(&*source)) {
        flag_field(out.snapshot, field) = tristate(*fixed);
        return;
    }
    BoolFn compute = std::get<BoolFn>(std::move(*source));
    const bool value = vesk_reactive::untrack([&] { return (*compute)(); });
    flag_field(out.snapshot, field) = tristate(value);
    out.bools.push_back({std::move(compute), value, field});
}

void split_text(std::optional<Text>& text, AccessibilityText field, SplitAccessibility& out) {
    if (!text) return;
    text_field(out.snapshot, field) = text->resolve_untracked();
    if (text->is_reactive()) out.texts.push_back({std::move(*text), field});
}

}  // namespace

SplitAccessibility split_accessibility(AccessibilityDescription description) {
    SplitAccessibility out;
    out.snapshot = std::move(description.info);
    split_flag(description.selected, AccessibilityFlag::Selected, out);
    split_flag(description.expanded, AccessibilityFlag::Expanded, out);
    split_text(description.label, AccessibilityText::Label, out);
    split_text(description.description, AccessibilityText::Description, out);
    split_text(description.value_text, AccessibilityText::ValueText, out);
    return out;
}

AccessibilityRecord accessibility_flag_patch(AccessibilityFlag field, bool value) {
    AccessibilityRecord patch;
    flag_field(patch, field) = tristate(value);
    return patch;
}

AccessibilityRecord accessibility_text_patch(AccessibilityText field, std::string text) {
    AccessibilityRecord patch;
    text_field(patch, field) = std::move(text);
    return patch;
}

AccessibilityDescription set_accessibility_label(AccessibilityDescription description,
                                                 vesk_localization_ui::Tr request) {
    description.label = Text::localized(std::move(request));
    return description;
}

namespace detail {
namespace {

class WithAccessibility final : public Piece {
public:
    WithAccessibility(BoxedPiece inner, AccessibilityMaker maker) : inner_(std::move(inner)), maker_(std::move(maker)) {}
    NodeId build(NodeId parent) && override {
        const NodeId node = build_boxed(std::move(inner_), parent);
        // A piece that links its node to an inner native node (a button's
        // container to its native button) has the description on that one.
        // Wrappers added before (padding, a frame) are layout nodes without
        // a widget, so a description left on them reaches no screen reader:
        // it goes down to the native node they hold. Resolved at each patch,
        // since a dynamic region's content (and its widget) is replaced.
        AccessibilityMaker maker = std::move(maker_);
        SplitAccessibility split = split_accessibility(maker());
        vesk_core::tree_set_accessibility_through(node, split.snapshot);
        for (AccessibilityBoolBinding& binding : split.bools) {
            vesk_reactive::property_effect_from(
                binding.initial, [compute = std::move(binding.compute)] { return (*compute)(); },
                [node, field = binding.field](bool value) {
                    vesk_core::tree_set_accessibility_through(node, accessibility_flag_patch(field, value));
                });
        }
        for (AccessibilityTextBinding& binding : split.texts) {
            std::string seed = binding.text.resolve_untracked();
            vesk_reactive::property_effect_from(
                std::move(seed), [text = std::move(binding.text)] { return text.resolve(); },
                [node, field = binding.field](const std::string& value) {
                    vesk_core::tree_set_accessibility_through(node, accessibility_text_patch(field, value));
                });
        }
        return node;
    }

private:
    BoxedPiece inner_;
    AccessibilityMaker maker_;
};

}  // namespace

Modifier accessibility_modifier(AccessibilityMaker maker) {
    return [maker = std::move(maker)](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<WithAccessibility>(std::move(inner), std::move(maker));
    };
}

}  // namespace detail
}  // namespace vesk_pieces
