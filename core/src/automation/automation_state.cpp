#include "vesk/core/automation/automation_state.h"

#include "vesk/core/core_state.h"
#include "vesk/core/toolbar/search_fields.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core {

namespace {

bool still_in_tree(NodeId node) { return has_tree() && tree_contains(node); }

}  // namespace

std::optional<NodeId> focused_node() {
    const std::optional<NodeId> node = core_state().automation.focused;
    if (!node || !still_in_tree(*node)) return std::nullopt;
    return node;
}

void note_focus_report(NodeId node, bool focused) {
    std::optional<NodeId>& current = core_state().automation.focused;
    if (focused) {
        current = node;
    } else if (current == node) {
        current.reset();
    }
}

void set_synthetic_modifiers(bool active, std::uint8_t bits) {
    core_state().automation.modifiers = SyntheticModifiers{active, bits};
}

SyntheticModifiers synthetic_modifiers() { return core_state().automation.modifiers; }

std::optional<NodeId> nav_search_node() {
    std::optional<NodeId> field;
    if (const std::optional<std::uint64_t> active = active_window_root()) {
        field = search_field_of(NodeId::unpack(*active));
    }
    if (!field) field = search_field_of(root_node());
    if (!field || !still_in_tree(*field)) return std::nullopt;
    return field;
}

}  // namespace vesk_core
