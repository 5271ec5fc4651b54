#pragma once
// The named tree access functions through which pieces, core services and
// automation create and remove nodes, ask about them, give them identities,
// attach handlers, send property updates and run layout.
//
// Each is one with_tree access (or a short fixed sequence of them) and ends
// with the end-of-access rule: when it returns, the events its operation
// caused have been dispatched and posted callbacks have run. A call from
// inside another access is a fatal error, as for with_tree.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/result.h"

namespace vesk_core {

// --- Node creation and structure -------------------------------------------

NodeId tree_create_layout_node(std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params,
                               bool measure_boundary);
NodeId tree_create_native_node(std::string_view kind, const std::any& props, LayoutParams params);
NodeId tree_create_node(std::string_view kind, const std::any& props,
                        std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params,
                        bool measure_boundary);
void tree_append_child(NodeId parent, NodeId child);
void tree_remove_node(NodeId node);
// Removes the node and lays the rest out again in the same access.
void tree_relayout_remove(NodeId node);

// Create, then attach in a second access (handlers and posted callbacks
// may run between the two).
NodeId add_node(NodeId parent, std::string_view kind, const std::any& props,
                std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params,
                bool measure_boundary);
NodeId add_native_node(NodeId parent, std::string_view kind, const std::any& props,
                       LayoutParams params);
NodeId add_layout_node(NodeId parent, std::shared_ptr<LayoutBehaviour> behaviour,
                       LayoutParams params, bool measure_boundary);

// --- Queries --------------------------------------------------------------------

bool tree_contains(NodeId node);
std::uint64_t tree_child_count(NodeId node);
std::optional<NodeId> tree_first_child(NodeId node);
std::optional<NodeId> tree_parent(NodeId node);
std::optional<std::string> tree_kind(NodeId node);
std::optional<Frame> tree_frame(NodeId node);
// The main root's frame; none until it has been placed.
std::optional<Frame> tree_root_frame();
// The node's frame in main-root coordinates: each native ancestor below
// the main root shifts it by that ancestor's origin.
std::optional<Frame> tree_frame_in_root(NodeId node);
// The given point, without asking the tree; else the centre of the node's
// frame in its own coordinates, (0, 0) without one.
Point tree_frame_centre(NodeId node, std::optional<Point> point);
// Success, or "no element {}" / "{} has no visible frame".
vesk_process::Status<std::string> tree_element_visible(std::string_view element_id);
NodeId tree_main_root();
std::optional<NodeId> tree_find_by_element_id(std::string_view element_id);
std::vector<std::string> tree_mounted_id_names();
// The element ids that name a node now, in ascending byte order.
std::vector<std::string> tree_mounted_element_ids();
std::vector<NodeSnapshot> tree_iter_nodes();
std::optional<WidgetState> tree_widget_state(NodeId node);
std::optional<ViewSnapshot> tree_snapshot_view(NodeId node);
std::optional<DisplayedState> tree_displayed_state(NodeId node);

// --- Identity -------------------------------------------------------------------

void tree_set_alias(NodeId inner, NodeId outer);
void tree_link_nodes(NodeId outer, NodeId inner);
NodeId tree_resolve_alias(NodeId node);
// Gives the id to the node the alias leads to (a linked inner node).
void tree_set_element_id(NodeId node, std::string id);
// Gives the id to the node itself.
void tree_assign_element_id(NodeId node, std::string id);
// The id value's display form, made inside the access.
template <typename T>
void tree_set_element_id_fmt(NodeId node, const T& value) {
    with_tree([&](ElementTree& t) { t.set_element_id(node, fmt::format("{}", value)); });
}
void tree_set_piece_id(NodeId node, std::string id);
void tree_copy_flag_from(NodeId target, NodeId source);
void tree_set_shape(NodeId node);

// --- Handlers -------------------------------------------------------------------

void tree_add_handler(NodeId node, NodeHandler handler);
// A handler on the window root that receives the root's id with each event.
void tree_add_root_handler(NodeId root, std::function<void(NodeId, const NodeEvent&)> reaction);
// Appends the handlers of the node's wrapper chain, nearest first.
void tree_collect_handlers(NodeId node, std::vector<NodeHandler>& destination);
// The reactive owner current now (none without a runtime bridge).
OwnerKey tree_current_owner();
// The one way pieces install reactions: wraps `reaction` (any callable
// taking a const NodeEvent&) with the owner current now, in one allocation,
// and appends it to the node's handlers. The reaction is skipped once that
// owner is gone and otherwise runs on its own copy of the event with the
// owner current. No handle comes back: handlers go with their node. Events
// that arrived while the tree was taken are delivered before this returns,
// by the access's flush.
template <typename R>
void register_event_handler(NodeId node, R reaction) {
    const OwnerKey owner = tree_current_owner();
    tree_add_handler(node, std::make_shared<const OwnedEventHandler<std::decay_t<R>>>(owner, std::move(reaction)));
}

// --- Text -----------------------------------------------------------------------

// Text areas and text fields get a text update; any other node receives
// the named event "vesk:synthesized-text" before this returns.
void tree_set_text(NodeId node, std::string_view text);
// What a text area's or text field's native control holds after
// tree_set_text, which may be less than it was given; none for other nodes
// and where the backend cannot tell.
std::optional<std::string> tree_held_text(NodeId node);

// --- Updates --------------------------------------------------------------------

void tree_update_node(NodeId node, std::any update, bool relayout);
// Also lays out in the same access.
void tree_update_relayout(NodeId node, std::any update, bool relayout);
// Also invalidates the node's layout and lays out in the same access.
void tree_update_invalidate_relayout(NodeId node, std::any update, bool relayout);

// --- Layout ---------------------------------------------------------------------

void tree_relayout();
void tree_run_layout();
void tree_invalidate_layout(NodeId node);
void tree_relayout_from(NodeId node);
// False, doing nothing, when the tree is taken or none is installed.
bool try_relayout_all();
void tree_set_root_size(double width, double height);
void tree_launch_hint(std::string_view text);

}  // namespace vesk_core
