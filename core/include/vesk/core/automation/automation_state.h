#pragma once
// What automation reads of the interface beyond the tree: the node that
// last reported keyboard focus, the synthetic modifiers a scripted tap or
// drag holds, and the in-content search fields the navigation surfaces
// registered. User-interface thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/core/tree/node_id.h"

namespace vesk_core {

struct SyntheticModifiers {
    bool active = false;
    std::uint8_t bits = 0;
    friend bool operator==(const SyntheticModifiers&, const SyntheticModifiers&) = default;
};

struct AutomationState {
    // Set by the pump when a node reports focus gained, cleared when that
    // same node reports it lost.
    std::optional<NodeId> focused;
    SyntheticModifiers modifiers;
    // Registered in-content search fields, newest last; a node appears once.
    std::vector<NodeId> search_fields;
};

// The node that has keyboard focus, as far as the pump has seen; none when
// nothing reported focus or the node left the tree.
std::optional<NodeId> focused_node();
// Called by the pump for every focus report.
void note_focus_report(NodeId node, bool focused);

void set_synthetic_modifiers(bool active, std::uint8_t bits);
SyntheticModifiers synthetic_modifiers();

// A navigation surface whose search field lives in its content (no toolbar
// search) registers the node that takes the text; the newest registration
// still in the tree answers nav_search_node.
void register_nav_search_node(NodeId node);
void unregister_nav_search_node(NodeId node);
std::optional<NodeId> nav_search_node();

}  // namespace vesk_core
