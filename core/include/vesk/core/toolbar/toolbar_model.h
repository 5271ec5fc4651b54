#pragma once
// The toolbar model. Pieces do not build header-bar widgets: they declare
// ToolbarItems and hand them to the core as a contribution; the core merges
// the contributions of each bar node, sends the result to the tree
// (toolbar_rebuild.h) and runs the pieces' handlers when the user uses an
// item.
//
// Which bar a contribution lands in is decided by the scope stack: a piece
// that owns a bar pushes a scope naming it around the build of its content;
// with no scope open contributions go to the root node.
//
// User-interface thread only. No borrow of the record is held across a
// handler or a tree call; handlers run inside a reactive batch.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/toolbar/toolbar_state.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

// --- Scopes and targets ------------------------------------------------------

void push_toolbar_owner(ToolbarScope scope);
// An empty stack stays empty.
void pop_toolbar_owner();
ToolbarHandle top_toolbar_owner();
std::uint8_t toolbar_scope_flag();  // 0 with an empty stack
NodeId current_toolbar_target();    // root_node() with an empty stack
// (scope node, true), or (root_node(), false) with an empty stack.
std::pair<NodeId, bool> current_toolbar_scope();
// The override when set, else the main root.
NodeId root_node();
std::optional<NodeId> toolbar_root_override();
void set_toolbar_root_override(std::optional<NodeId> root);

struct ToolbarContext {
    NodeId target;
    std::pair<NodeId, bool> scope;
    ToolbarHandle handle;
    std::uint8_t flag = 0;
};
// The four answers above together, for a piece that builds later outside
// the scope.
ToolbarContext capture_toolbar_context();

// Records that `node` belongs to the current toolbar target.
void link_to_toolbar_target(NodeId node);
// Toggles the sidebar pane of a split-view node; whether it had one.
bool toggle_sidebar(NodeId node);

// --- Contributions -----------------------------------------------------------

std::uint64_t add_toolbar_items(ToolbarSlot slot, std::vector<ToolbarItem> items, ToolbarHandle handle = nullptr);
void set_toolbar_items(std::uint64_t key, std::vector<ToolbarItem> items);
struct ToolbarLabel {
    std::string label;
    std::optional<std::string> tooltip;
};
void relabel_toolbar_items(std::uint64_t key, const std::vector<ToolbarLabel>& labels);
void remove_toolbar_contribution(std::uint64_t key);
// Drops everything of a bar node that goes away; requests no rebuild.
void forget_toolbar_node(NodeId node);
// The bars shown now that `leaving` answers true for, each with the ids the
// backend shows for it, forgotten as shown and published. The tree takes
// these items off the backend while the bars' views are still in their
// window: the rebuild that follows finds no view to send the removals to.
std::vector<std::pair<NodeId, std::vector<std::string>>> take_leaving_bars(
    const std::function<bool(NodeId)>& leaving);
// Rebuilds at once, or at the end of the turn when a batch or a turn drain
// is open; requests while one is pending are merged into it.
void request_toolbar_rebuild();

// --- Actions, events and updates ---------------------------------------------

std::uint64_t register_toolbar_action(std::function<void(const ToolbarEvent&)> handler);
// Drops the handler of a toolbar action; an unknown id is ignored.
void remove_toolbar_action(std::uint64_t action);
void update_toolbar_item(ToolbarSlot slot, const ToolbarItemUpdate& update);
void deliver_toolbar_event(std::uint64_t action, const ToolbarEvent& event);
// Automation's toolbar input: shows the text in the field as typing would,
// then delivers the event.
void input_toolbar_text(std::uint64_t action, const ToolbarEvent& event);
// Every published bar's items, bar by bar in creation order.
std::vector<ToolbarItem> published_toolbar_items();

}  // namespace vesk_core
