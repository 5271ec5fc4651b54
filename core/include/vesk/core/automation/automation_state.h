#pragma once
// What automation reads of the interface beyond the tree: the node that
// last reported keyboard focus, the synthetic modifiers a scripted tap or
// drag holds, and the in-content search field of the current window.
// User-interface thread only.

#include <cstdint>
#include <optional>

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
};

// The node that has keyboard focus, as far as the pump has seen; none when
// nothing reported focus or the node left the tree.
std::optional<NodeId> focused_node();
// Called by the pump for every focus report.
void note_focus_report(NodeId node, bool focused);

void set_synthetic_modifiers(bool active, std::uint8_t bits);
SyntheticModifiers synthetic_modifiers();

// The in-content search field a navigation surface registered
// (vesk/core/toolbar/search_fields.h) for the active window, else for the
// toolbar root; none when there is none or it left the tree.
std::optional<NodeId> nav_search_node();

}  // namespace vesk_core
