#pragma once
// The toolbar record of CoreState: contributions, the scope stack, item
// handlers, the published bars, stable ids with their aliases and the diff
// baseline. Each collection sits in its own borrow cell, borrowed for one
// read or write and never across a handler or a tree call.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/process/borrow_cell.h"

namespace vesk_core {

using ToolbarHandler = std::shared_ptr<const std::function<void(const ToolbarEvent&)>>;
// An object of the contributing or scope-opening piece, kept alive and
// handed on, never called.
using ToolbarHandle = std::shared_ptr<void>;

// The node a contributing piece names; the contributions one piece adds
// share it and `update_toolbar_item` addresses them by it.
struct ToolbarSlot {
    NodeId node;
    friend bool operator==(const ToolbarSlot&, const ToolbarSlot&) = default;
};

struct ToolbarContribution {
    std::vector<ToolbarItem> items;  // as declared, with the piece's action ids
    NodeId target;                   // the bar node
    std::uint64_t key = 0;
    ToolbarHandle handle;
    ToolbarSlot slot;
};

struct ToolbarScope {
    NodeId scope;   // the node of the piece that opened the scope
    NodeId target;  // the bar node contributions inside the scope go to
    ToolbarHandle handle;
    std::uint8_t flag = 0;
};

// One bar as last merged: its node and its items, with stable action ids in
// place of the pieces' ids.
struct ToolbarBar {
    NodeId node;
    std::vector<ToolbarItem> items;
};

struct ToolbarState {
    vesk_process::BorrowCell<std::vector<ToolbarBar>> bars;  // creation order
    vesk_process::BorrowCell<std::vector<ToolbarScope>> scopes;
    vesk_process::BorrowCell<std::unordered_map<std::uint64_t, ToolbarHandler>> handlers;
    // Ordered by key, which is creation order: the merge reads them so.
    vesk_process::BorrowCell<std::map<std::uint64_t, ToolbarContribution>> contributions;
    // Per bar node: item path ("x", "x/1/2") → stable action id.
    vesk_process::BorrowCell<std::unordered_map<NodeId, std::unordered_map<std::string, std::uint64_t>, NodeIdHash>>
        stable_ids;
    // Stable action id → the action id the piece registered for it now.
    vesk_process::BorrowCell<std::unordered_map<std::uint64_t, std::uint64_t>> aliases;
    // Per bar node: the items the backend last accepted, the diff baseline.
    vesk_process::BorrowCell<std::unordered_map<NodeId, std::vector<ToolbarItem>, NodeIdHash>> shown;
    std::uint64_t next_contribution_key = 1;
    // The root pieces see instead of the main root, set by the navigation
    // pieces around one build.
    std::optional<NodeId> root_override;
    bool rebuild_requested = false;
    bool rebuilding = false;
    bool rebuild_again = false;
};

}  // namespace vesk_core
