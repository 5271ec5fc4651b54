// Walks over the tree: owning lists, directions, native targets, anchors,
// popover sizes, element-id parking and measurement invalidation.
#include <cmath>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/core_state.h"
#include "vesk/core/layout/layout_engine.h"
#include "vesk/core/tree/tree.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

// Answers questions that need a walk over the node tree and keeps the small tables those walks
// rely on. Upward walks go through logical_parent, which steps from a cell's root, a node without
// a parent, to its list by way of owning_list, so a direction override or a window is found from
// inside a row too. Downward walks visit children, and for a direction change also the cells held
// by list hosts. List and tree-list hosts sit in two tables but share one cell index, which the
// setters fill from the host's current cells. Changes to direction are passed to the backend only
// where a node's applied value differs.
void Tree::set_list_host(NodeId list, std::shared_ptr<CellHost> host) {
    if (!nodes_.contains(list)) return;
    if (host) {
        for (const CellHost::Cell& cell : host->cells()) cell_owner_[cell.root] = list;
    }
    lists_[list] = std::move(host);
}

// Fills the same cell index as set_list_host, so owning_list need not know which kind of list a
// cell came from. A null host is stored too: the node stays in the table, and the scan in
// owning_list skips it.
void Tree::set_tree_list_host(NodeId tree_list, std::shared_ptr<CellHost> host) {
    if (!nodes_.contains(tree_list)) return;
    if (host) {
        for (const CellHost::Cell& cell : host->cells()) cell_owner_[cell.root] = tree_list;
    }
    tree_lists_[tree_list] = std::move(host);
}

// For cells made after their host was set, such as those from make_tree_cell; the setters index
// only the cells a host has at that moment.
void Tree::note_cell_root(NodeId list, NodeId cell_root) { cell_owner_[cell_root] = list; }

void Tree::forget_cell_root(NodeId cell_root) { cell_owner_.erase(cell_root); }

std::optional<NodeId> Tree::owning_list(NodeId node) const {
    // Indexed by cell root: the layout pass asks this for every parentless
    // node once a direction override exists, and scanning every list's
    // cells for each cell would be quadratic.
    if (auto it = cell_owner_.find(node); it != cell_owner_.end()) {
        const NodeId list = it->second;
        // An index entry counts only while the list node is alive and still has an entry in one of
        // the tables. Otherwise the scan below decides.
        if (nodes_.contains(list) && (lists_.contains(list) || tree_lists_.contains(list))) return list;
    }
    // A cell the index has not heard of yet: the tables answer (lists
    // first, then tree lists), as they would without the index.
    for (const auto* table : {&lists_, &tree_lists_}) {
        for (const auto& [list, host] : *table) {
            if (!host) continue;
            for (const CellHost::Cell& cell : host->cells()) {
                if (cell.root == node) return list;
            }
        }
    }
    return std::nullopt;
}

std::optional<NodeId> Tree::logical_parent(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return std::nullopt;
    // A node that names itself as parent is treated as parentless; following it would keep a walk
    // on the same node.
    if (n->parent.is_null() || n->parent == node) return owning_list(node);
    return n->parent;
}

bool Tree::effective_direction(NodeId node) const { return effective_direction_below(node, NodeId::none(), false); }

// The nearest override wins, starting with the node's own. A caller that already knows the
// direction of an ancestor passes it in, and the walk ends there instead of going on to the
// window.
bool Tree::effective_direction_below(NodeId node, NodeId ancestor, bool ancestor_rtl) const {
    const bool app = is_rtl();
    // Without overrides no node can differ from the application, so the walk is skipped.
    if (direction_overrides_.empty()) return app;
    NodeId current = node;
    // The bound ends the walk if parent links form a loop; the application's direction is the
    // answer then.
    for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
        ++direction_steps_;
        if (!nodes_.contains(current)) return app;
        if (auto it = direction_overrides_.find(current); it != direction_overrides_.end()) {
            return it->second;
        }
        if (current == ancestor) return ancestor_rtl;
        auto up = logical_parent(current);
        if (!up) return app;
        current = *up;
    }
    return app;
}

// The table holds only nodes whose applied direction differs from the application's; a missing
// entry means they agree. In a left-to-right application, switching a node to right-to-left stores
// true, and switching it back erases the entry. A repeated value returns before the backend is
// called.
void Tree::apply_direction(NodeId node, bool right_to_left) {
    const bool app = is_rtl();
    auto it = applied_directions_.find(node);
    const bool applied = it != applied_directions_.end() ? it->second : app;
    if (applied == right_to_left) return;
    if (right_to_left == app) {
        applied_directions_.erase(node);
    } else {
        applied_directions_[node] = right_to_left;
    }
    if (const Node* n = nodes_.get(node); n && n->native_view) {
        // The view and kind are copied, so the backend's arguments do not point into the node
        // during the call.
        ViewRef view = n->native_view;
        const std::string kind = n->kind;
        backend_->set_direction(view, kind, right_to_left);
    }
}

bool Tree::node_is_rtl(NodeId node) const { return effective_direction(node); }

// A direction of 2 removes the override, 1 means right-to-left and any other value left-to-right.
// Setting the value already in place changes nothing and starts no walk.
void Tree::set_direction_override(NodeId node, std::uint8_t direction) {
    if (!nodes_.contains(node)) return;
    bool changed = false;
    if (direction == 2) {
        changed = direction_overrides_.erase(node) > 0;
    } else {
        const bool rtl = direction == 1;
        auto it = direction_overrides_.find(node);
        changed = it == direction_overrides_.end() || it->second != rtl;
        direction_overrides_[node] = rtl;
    }
    if (!changed) return;
    // Each node is visited with its parent's direction, so that its own
    // costs one step rather than a walk to the window for every node.
    struct Visit {
        NodeId id;
        NodeId parent;
        bool parent_rtl;
    };
    // The start node is entered as its own parent with its direction already worked out, so the
    // first visit gets the right answer whether or not it has an override.
    std::vector<Visit> stack{{node, node, effective_direction(node)}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        const Node* n = nodes_.get(visit.id);
        if (!n) continue;
        const bool rtl = effective_direction_below(visit.id, visit.parent, visit.parent_rtl);
        apply_direction(visit.id, rtl);
        // Looked up again because apply_direction may have called the backend; the earlier pointer
        // is not relied on after that.
        n = nodes_.get(visit.id);
        if (!n) continue;
        for (auto c = n->children.rbegin(); c != n->children.rend(); ++c) stack.push_back({*c, visit.id, rtl});
        // Rows hang under no parent; the cells of a list and of a tree list
        // take the new direction now, not when their row is next measured.
        for (const auto* table : {&lists_, &tree_lists_}) {
            if (auto host = table->find(visit.id); host != table->end() && host->second) {
                for (const auto& cell : host->second->cells()) stack.push_back({cell.root, visit.id, rtl});
            }
        }
    }
    mark_dirty_upward(node);
}

// The node in the result is the one whose view is returned, which need not be the node asked
// about.
std::optional<Tree::NativeTarget> Tree::native_target(NodeId node) const {
    auto found = native_node(node);
    if (!found) return std::nullopt;
    const Node* n = nodes_.get(*found);
    return NativeTarget{n->native_view, *found};
}

std::vector<IdAnchor> Tree::id_anchors(NodeId node) const {
    std::vector<IdAnchor> out;
    struct Item {
        NodeId id;
        double offset;
    };
    // Depth first in child order; an explicit stack keeps deep trees safe.
    std::vector<Item> stack;
    // Children are pushed in reverse so that they are popped in child order.
    auto push_children = [&](NodeId parent, double offset) {
        const Node* p = nodes_.get(parent);
        if (!p) return;
        for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
            stack.push_back(Item{*it, offset});
        }
    };
    push_children(node, 0);
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const Node* c = nodes_.get(item.id);
        // A node without a frame has no position yet, so its whole branch is left out.
        if (!c || !c->frame) continue;
        if (c->element_id) {
            out.push_back(IdAnchor{*c->element_id, c->frame->y + item.offset});
            // A node with an id ends its branch: ids below it are not reported.
            continue;
        }
        if (c->kind == "vesk.list" || c->kind == "vesk.scroll") continue;
        // Only a node with a view adds its y for what lies below. With a view at y 100 and an id
        // at y 20 inside it, the anchor is 120; without the view it is 20, as frames below are
        // taken to share the outer coordinates.
        push_children(item.id, item.offset + (c->native_view ? c->frame->y : 0.0));
    }
    return out;
}

// Finds the window around the anchor, measures the content within its width and clamps the result
// to at least 1 by 1. The first root's size serves when the anchor leads to no window.
Size Tree::popover_content_size(NodeId anchor, NodeId content) {
    if (roots_.empty()) vesk_process::fatal("vesk: the tree has no window roots");
    double area_w = roots_[0].width;
    double area_h = roots_[0].height;
    NodeId current = anchor;
    for (std::size_t steps = 0; steps <= nodes_.size() + roots_.size(); ++steps) {
        auto entry = std::find_if(roots_.begin(), roots_.end(),
                                  [&](const RootEntry& e) { return e.root == current; });
        if (entry != roots_.end()) {
            if (entry->anchor) {
                // A root with an anchor of its own is not the window looked for; the search goes
                // on from that anchor.
                current = *entry->anchor;
                continue;
            }
            area_w = entry->width;
            area_h = entry->height;
            break;
        }
        auto up = logical_parent(current);
        if (!up) break;
        current = *up;
    }
    // A NaN area width is treated as a NaN height is: the limit becomes 1.
    const double limit = std::isnan(area_w) ? 1.0 : std::min(std::max(area_w - 24.0, 1.0), 320.0);
    // In an 800 by 600 window the limits are 320 and 576, so content measured at 400 by 50 gives
    // 320 by 50. In a window 200 wide the width limit is 176.
    const Size measured = measure_cached(*this, content, SizeProposal{limit, std::nullopt});
    const double height_limit = std::isnan(area_h) ? 1.0 : std::max(1.0, area_h - 24.0);
    const double w = std::max(1.0, std::isnan(measured.width) ? 1.0 : measured.width);
    const double h = std::max(1.0, std::isnan(measured.height) ? 1.0 : measured.height);
    return Size{std::min(limit, w), std::min(height_limit, h)};
}

// Sets ids aside on their nodes so that restore_element_ids can bring them back. A second call
// loses nothing, since nodes without a current id keep their stash.
void Tree::stash_element_ids(NodeId node) {
    note_lookup_change();
    walk_subtree(node, [](NodeId, Node& n) {
        if (n.element_id) {
            n.stashed_element_id = std::move(n.element_id);
            // A moved-from optional still counts as holding a value, so the reset is what clears
            // the id.
            n.element_id.reset();
        }
        return true;
    });
}

void Tree::restore_element_ids(NodeId node) {
    walk_subtree(node, [this](NodeId id, Node& n) {
        if (n.stashed_element_id) {
            // An id given since the stash wins, and the stashed one is dropped. Indexing comes
            // first because the move empties the stashed value.
            if (!n.element_id) {
                index_element_id(*n.stashed_element_id, id);
                n.element_id = std::move(n.stashed_element_id);
            }
            n.stashed_element_id.reset();
        }
        return true;
    });
}

// Covers the node and what is below it, not its ancestors.
void Tree::invalidate_measurements(NodeId node) {
    walk_subtree(node, [](NodeId, Node& n) {
        n.needs_measure = 1;
        n.measure_cache.clear();
        return true;
    });
}

void Tree::record_gesture(NodeId node, GestureKind kind) {
    if (!nodes_.contains(node)) return;
    auto& kinds = gestures_[node];
    // A kind is kept once per node, however often it is recorded.
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
}

// The answer follows the order of ids, not the order in the tree or of recording.
std::optional<NodeId> Tree::first_with_gesture(const std::vector<NodeId>& ids,
                                               GestureKind kind) const {
    if (gestures_.empty()) return std::nullopt;
    for (NodeId id : ids) {
        auto it = gestures_.find(id);
        if (it != gestures_.end() &&
            std::find(it->second.begin(), it->second.end(), kind) != it->second.end()) {
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace vesk_core
