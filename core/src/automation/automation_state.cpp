#include "vesk/core/automation/automation_state.h"

#include <algorithm>

#include "vesk/core/core_state.h"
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

void register_nav_search_node(NodeId node) {
    std::vector<NodeId>& fields = core_state().automation.search_fields;
    std::erase(fields, node);
    fields.push_back(node);
}

void unregister_nav_search_node(NodeId node) { std::erase(core_state().automation.search_fields, node); }

std::optional<NodeId> nav_search_node() {
    const std::vector<NodeId> fields = core_state().automation.search_fields;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if (still_in_tree(*it)) return *it;
    }
    return std::nullopt;
}

}  // namespace vesk_core
