// Tree's services on native views: tooltips, popovers, accessibility,
// gestures, focus order, mirrored values, canvas drawing, animations, hit
// slop, input options and drag and drop.

#include <algorithm>

#include "vesk/core/core_state.h"
#include "vesk/core/gesture/gesture_state.h"
#include "vesk/core/layout/layout_engine.h"
#include "vesk/core/tree/tree.h"
#include "vesk/process/log.h"

namespace vesk_core {
namespace {

// Some("save") against None keeps an empty id distinguishable from an absent one in the log.
std::string debug_text(const std::optional<std::string>& text) {
    return text ? fmt::format("Some(\"{}\")", *text) : std::string("None");
}

// The relation is not symmetric: a wanted Tap competes with a carried LongPress, but a wanted
// LongPress competes only with another LongPress. Keep the argument order when calling it.
bool competes(GestureKind wanted, GestureKind carried) {
    switch (wanted) {
        case GestureKind::Tap:
            return carried == GestureKind::Tap || carried == GestureKind::LongPress ||
                   carried == GestureKind::DoubleTap || carried == GestureKind::Press;
        case GestureKind::Drag:
            return carried == GestureKind::LongPress || carried == GestureKind::Press ||
                   carried == GestureKind::Touches || carried == GestureKind::Drag;
        default:
            return carried == wanted;
    }
}

}  // namespace

void Tree::set_tooltip(NodeId node, std::string text) {
    auto target = native_target(node);
    if (!target) return;
    backend_->set_tooltip(target->view, text);
    // The tooltip is noted on the node that owns the widget, which may not be the node passed in,
    // because swap_rebuilt_view reads it there to restore the tooltip on a replacement. Empty text
    // still sets has_tooltip, and the replacement then gets an empty string.
    if (Node* n = nodes_.get(target->node)) {
        n->has_tooltip = 1;
        n->tooltip = text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
    }
}

bool Tree::show_popover(NodeId anchor, NodeId content) {
    auto target = native_target(anchor);
    if (!target) return false;
    const Node* c = nodes_.get(content);
    if (!c || !c->native_view) return false;
    // An anchor holds at most one popover; a second request is refused until dismiss_popover
    // removes the first.
    if (popovers_.contains(anchor)) return false;
    const Size size = popover_content_size(anchor, content);
    // The backend goes first, and its refusal returns before popovers_ or roots_ change, so a
    // failed show leaves no half-registered popover.
    if (!backend_->show_popover(target->view, c->native_view, content.packed(), size.width, size.height)) {
        return false;
    }
    popovers_[anchor] = content;
    RootEntry entry;
    entry.root = content;
    entry.anchor = anchor;
    entry.width = size.width;
    entry.height = size.height;
    // The content becomes a layout root of its own, sized by popover_content_size rather than by
    // the anchor's frame.
    roots_.push_back(entry);
    note_lookup_change();
    needs_layout_ = true;
    // Laid out at once, from its own origin 0,0, instead of waiting for the pass that
    // needs_layout_ requests.
    layout_node(*this, content, Frame{0, 0, size.width, size.height}, true, 0, 0);
    return true;
}

void Tree::dismiss_popover(NodeId anchor, NodeId content) {
    // Both halves of the pair must match: if the anchor now shows other content, that popover and
    // its root entry stay, and only the unlinking below applies to the content passed in.
    if (auto it = popovers_.find(anchor); it != popovers_.end() && it->second == content) {
        popovers_.erase(it);
        std::erase_if(roots_, [&](const RootEntry& e) { return e.root == content; });
        note_lookup_change();
        if (const Node* c = nodes_.get(content); c && c->native_view) backend_->dismiss_popover(c->native_view);
    }
    Node* c = nodes_.get(content);
    // The rest runs whether or not a popover was recorded. It takes the content out of its parent
    // but leaves the node in nodes_, with a null parent.
    if (!c || c->parent.is_null()) return;
    const NodeId parent = c->parent;
    if (Node* p = nodes_.get(parent)) std::erase(p->children, content);
    if (parent != content) detach_native_tops(native_ancestor(parent), content);
    // Looked up again, so that this write does not rely on the earlier pointer surviving
    // detach_native_tops.
    if (Node* again = nodes_.get(content)) again->parent = NodeId::null();
    note_lookup_change();
    if (nodes_.contains(parent)) mark_dirty_upward(parent);
}

void Tree::set_accessibility(NodeId node, const AccessibilityRecord& update) {
    Node* n = nodes_.get(node);
    if (!n) return;
    merge_accessibility(n->accessibility, update);
    // A canvas mirrors its description as text: value_text wins over label, and with neither the
    // former text stays. The merged record is read, so a value_text from an earlier call can still
    // outrank a label in this update.
    if (n->kind == "vesk.canvas") {
        if (n->accessibility.value_text) {
            n->text = *n->accessibility.value_text;
        } else if (n->accessibility.label) {
            n->text = *n->accessibility.label;
        }
    }
    if (n->native_view) backend_->set_accessible_identity(n->native_view, n->accessibility);
}

void Tree::set_accessibility_through(NodeId node, const AccessibilityRecord& update) {
    // A layout-only node (a padding, a dynamic region) has no widget: the
    // description is on the one under it, and kept here for the widget of
    // a content that replaces it.
    const Node* n = nodes_.get(node);
    if (n && !n->native_view) merge_accessibility(lent_accessibility_[node], update);
    ElementTree::set_accessibility_through(node, update);
}

void Tree::carry_accessibility_down(NodeId node) {
    // As with gestures and menus: only a widget under the replaced node can
    // be new; inside out, after the content's own description, so that the
    // outer description's fields win, as in a first build.
    if (lent_accessibility_.empty()) return;
    walk_layout_ancestors(node, [&](NodeId current) {
        auto it = lent_accessibility_.find(current);
        if (it == lent_accessibility_.end()) return;
        // Copied out of the map, so the record stays valid whatever set_accessibility does with
        // the tree.
        const AccessibilityRecord lent = it->second;
        const NodeId target = described_node(current);
        if (target != current && lies_under(target, node)) set_accessibility(target, lent);
    });
}

void Tree::add_gesture(NodeId node, GestureKind kind) {
    // Recorded before a widget is looked for, so the request is noted even when the missing-view
    // path returns early.
    record_gesture(node, kind);
    // Only a live node's state is erased by its removal.
    if (nodes_.contains(node)) register_gesture_kind(node, kind, false);
    auto target = native_target(node);
    if (!target) {
        VESK_WARN("vesk_core::tree",
                  "enable_gesture({}) found no native view under the target node — the gesture will not "
                  "fire natively (attach it to a piece with a native handle)",
                  gesture_kind_name(kind));
        return;
    }
    if (kind == GestureKind::Tap) {
        // The check is on the widget's holder, so a tap on a wrapper that resolves to a button
        // warns too. It is only a warning: the gesture is still enabled below.
        const Node* holder = nodes_.get(target->node);
        if (holder && holder->kind == "vesk.button") {
            VESK_WARN("vesk_core::tree",
                      "tap gesture attached to native button {} (id: {}): use .action(...) instead of "
                      ".on_tap(...) or .on_tap_at(...). A separate gesture recognizer can delay pressed "
                      "feedback and bypass native keyboard, accessibility, and disabled behavior",
                      to_string(target->node), debug_text(holder->element_id));
        }
    }
    // The view is the widget's, but the id is that of the node that asked, which may be a
    // layout-only node above it. carry_gestures_down passes its ids in the same way.
    backend_->enable_gesture(target->view, node.packed(), static_cast<std::uint8_t>(kind));
}

void Tree::carry_gestures_down(NodeId node) {
    // A gesture on a layout-only node lives on the widget it resolves to.
    // When that node's content is replaced (a dynamic region's), the new
    // widget needs the gesture too, or input on it reaches no handler. Only
    // the new content can be the target now: a second child ends the
    // single-child path, and a native node on the way holds its own. Run
    // after the content's own decorations, as in a first build, so that a
    // gesture the content carries itself keeps its widget.
    if (gestures_.empty()) return;
    walk_layout_ancestors(node, [&](NodeId current) {
        auto it = gestures_.find(current);
        if (it == gestures_.end()) return;
        auto target = native_target(current);
        if (!target) return;
        const std::vector<GestureKind> kinds = it->second;
        for (GestureKind kind : kinds)
            backend_->enable_gesture(target->view, current.packed(), static_cast<std::uint8_t>(kind));
        // The drag axis is a separate input option, so enabling Drag again does not bring it back;
        // it has to be sent to the new widget as well.
        const std::uint8_t axis = drag_axis_of(current);
        if (axis != kDragAxisNone) backend_->set_input_option(target->view, current.packed(), axis);
    });
}

// Looks on the node itself, then on its parents as far as outer_of_ leads, and last in the
// wrapper_chain of the place where the climb ended. With parents A, B, C and outer_of_[A] = C, it
// tests A, B and C in that order. Without an outer_of_ entry for the node there is no climb.
std::optional<NodeId> Tree::gesture_target(NodeId node, GestureKind kind) {
    auto carries = [&](NodeId id) {
        auto it = gestures_.find(id);
        return it != gestures_.end() && std::find(it->second.begin(), it->second.end(), kind) != it->second.end();
    };
    if (carries(node)) return node;
    NodeId current = node;
    if (auto outer = outer_of_.find(node); outer != outer_of_.end()) {
        NodeId goal = outer->second;
        // Bounded: each step climbs one parent.
        for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
            const Node* n = nodes_.get(current);
            if (!n || n->parent.is_null() || n->parent == current || !nodes_.contains(n->parent)) break;
            const NodeId up = n->parent;
            if (carries(up)) return up;
            if (up == goal) {
                // Reaching the goal may open a further stretch: if outer_of_[C] is E, the climb
                // goes on from C towards E. An entry that names itself ends the climb.
                if (auto next = outer_of_.find(goal); next != outer_of_.end() && next->second != goal) {
                    goal = next->second;
                    current = up;
                    continue;
                }
                current = goal;
                break;
            }
            current = up;
        }
    }
    return first_with_gesture(wrapper_chain(current), kind);
}

// Starts at the parent, so the node's own gestures do not count, and returns the nearest ancestor
// carrying a competing kind. A Drag inside a LongPress area finds that area; a Pinch there passes
// it by.
std::optional<NodeId> Tree::gesture_ancestor(NodeId node, GestureKind kind) {
    const Node* n = nodes_.get(node);
    for (std::size_t steps = 0; n && steps <= nodes_.size(); ++steps) {
        const NodeId up = n->parent;
        // A null parent or a node that is its own parent marks the top; the step limit ends the
        // walk if parent links form a longer loop.
        if (up.is_null() || up == node) return std::nullopt;
        if (auto it = gestures_.find(up); it != gestures_.end()) {
            for (GestureKind carried : it->second) {
                if (competes(kind, carried)) return up;
            }
        }
        node = up;
        n = nodes_.get(up);
    }
    return std::nullopt;
}

void Tree::set_focusable(NodeId node, bool focusable) {
    if (auto target = native_target(node)) {
        backend_->set_focusable(target->view, node.packed(), focusable);
        return;
    }
    if (!nodes_.contains(node)) return;
    VESK_WARN("vesk_core::tree",
              "set_focusable found no native view under the target node — the piece will not join the focus order");
}

void Tree::set_selected_index(NodeId node, std::optional<std::int64_t> index) {
    Node* n = nodes_.get(node);
    if (!n) return;
    // No selection is stored as -1, and value mirrors the same number as a double, so both fields
    // must change together.
    n->selected = index.value_or(-1);
    n->value = static_cast<double>(n->selected);
}

void Tree::set_value_text(NodeId node, std::string text, double value) {
    Node* n = nodes_.get(node);
    if (!n) return;
    n->value = value;
    n->text = std::move(text);
}

bool Tree::perform_action(NodeId node, const ToolbarItemUpdate& action) {
    const Node* n = nodes_.get(node);
    if (!n || !n->native_view) return false;
    const ViewRef view = n->native_view;  // held while the backend acts on it
    backend_->perform_action(view, action);
    return true;
}

void Tree::draw_canvas(NodeId node, std::shared_ptr<const DrawCommandStream> commands) {
    const Node* n = nodes_.get(node);
    if (!n || !n->native_view) return;
    backend_->draw_canvas(n->native_view, std::move(commands));
}

FrameCallbackHandle Tree::add_frame_callback(NodeId node, TickCallback callback) {
    const Node* n = nodes_.get(node);
    // Without a widget the caller still receives a handle it can call; calling it does nothing.
    if (!n || !n->native_view) return [] {};
    return backend_->add_frame_callback(n->native_view, std::move(callback));
}

void Tree::animate_opacity(NodeId node, double opacity) {
    const Node* n = nodes_.get(node);
    if (!n || !n->native_view) return;
    backend_->animate_opacity(n->native_view, effective_animation(node), opacity);
}

void Tree::animate_position(NodeId node, Point target) {
    const Node* n = nodes_.get(node);
    if (!n || !n->native_view) return;
    // Before the first layout there is no frame, and the backend is given a size of 0 by 0.
    const double w = n->frame ? n->frame->width : 0;
    const double h = n->frame ? n->frame->height : 0;
    backend_->animate_position(n->native_view, effective_animation(node), target, w, h);
}

void Tree::window_drag_region(NodeId node, bool is_region) {
    if (auto target = native_target(node)) {
        backend_->set_window_drag_region(target->view, is_region);
        return;
    }
    VESK_WARN("vesk_core::tree",
              "window_drag_region found no native view under the target node; give the region a piece with "
              "a native view (a background, a row)");
}

void Tree::hit_slop(NodeId node, Insets insets) {
    // Kept under the node that asked, even if no widget is found, so hit_slop_of(node) reports the
    // insets despite the warning. Nodes without an entry report default Insets.
    if (nodes_.contains(node)) hit_slops_[node] = insets;
    if (auto target = native_target(node)) {
        backend_->set_hit_slop(target->view, insets);
        return;
    }
    VESK_WARN("vesk_core::tree",
              "hit_slop found no native view under the target node — the piece keeps its own bounds as its input area");
}

Insets Tree::hit_slop_of(NodeId node) {
    auto it = hit_slops_.find(node);
    return it == hit_slops_.end() ? Insets{} : it->second;
}

void Tree::set_input_option(NodeId node, std::uint8_t option) {
    if (!nodes_.contains(node)) return;
    // Stored before the widget lookup, so an axis set on a node without a widget can still reach
    // one later through carry_gestures_down.
    set_drag_axis(node, option);
    if (auto target = native_target(node)) backend_->set_input_option(target->view, node.packed(), option);
}

std::shared_ptr<const DropTargetSpec> Tree::drop_target_of(NodeId node) {
    auto it = drop_targets_.find(node);
    return it == drop_targets_.end() ? nullptr : it->second;
}

void Tree::enable_drop_target(NodeId node, std::shared_ptr<const DropTargetSpec> target) {
    const Node* n = nodes_.get(node);
    if (!n) return;
    // The target is stored even when the node has no view, so drop_target_of can return it. Only
    // the node's own view is enabled here; no widget beneath it is searched for, unlike
    // set_input_option.
    drop_targets_[node] = target;
    if (n->native_view) backend_->enable_drop_target(n->native_view, std::move(target));
}

void Tree::enable_drag_source(NodeId node, DragPayloadProvider provider) {
    const Node* n = nodes_.get(node);
    // Nothing is stored for a drag source: on a node without a native view the provider is dropped
    // without a warning, so the widget must exist before this call.
    if (n && n->native_view) backend_->enable_drag_source(n->native_view, std::move(provider));
}

}  // namespace vesk_core
