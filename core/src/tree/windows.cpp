// Windows through the tree: opening, adopting, resizing and removing window
// roots, window state, visibility and the application-level forwards.

#include <algorithm>

#include "vesk/core/core_state.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

// Keeps the list of window roots in step with the node tree and forwards window requests to the
// backend. A root entry pairs a node with a size; adding or removing one also notes a lookup
// change, because roots take part in lookups. Most requests find the node, take its native view
// and call the backend, doing nothing when there is no view. The tree_ functions at the end run
// the same methods through with_tree for callers that hold no tree.
bool Tree::toggle_pane(NodeId node) {
    const Node* n = nodes_.get(node);
    if (!n || !n->native_view) return false;
    ViewRef view = n->native_view;
    return backend_->set_pane_visible(view);
}

bool Tree::deliver_key(std::optional<NodeId> node, const KeyInput& key) {
    // A node without a view of its own (a layout node) takes the keys of
    // the nearest ancestor that has one. The view is lent, not copied: the
    // backend's handlers cannot change the tree while it is taken, so the
    // node keeps its view for the whole call.
    // The parent is asked only when the node has no view, so the usual
    // key, to a node with one, costs one lookup.
    static const ViewRef kNoView;
    const ViewRef* view = &kNoView;
    // Without a node the loop does not run, and the key goes to the backend with the empty view.
    for (std::optional<NodeId> at = node; at;) {
        const Node* n = nodes_.get(*at);
        if (!n) break;
        view = &n->native_view;
        if (*view) break;
        at = parent(*at);
    }
    // A node was named but neither it nor an ancestor has a view, so the key counts as not handled
    // and the backend is not asked.
    if (node && !*view) return false;
    return backend_->deliver_key(*view, key);
}

// The node is made before the window because the backend is given its packed id. Code 0 with
// content makes the node a root; code 0 without content, or code 1, keeps the node but adds no
// root; other codes remove the node again.
OpenWindowOutcome Tree::open_window(const AppConfig& config, std::uint8_t kind) {
    OwnerKey owner;
    // Without a core state or a root owner, the window's node gets a default owner key.
    if (CoreState* s = try_core_state(); s && s->reactive.root_owner) owner = s->reactive.root_owner();
    const NodeId node = create_node("vesk.container", std::any{}, std::make_shared<DefaultLayout>(), LayoutParams{},
                                    false, false, owner);
    OpenWindowAnswer answer = backend_->open_window(node.packed(), config, kind);
    if (answer.code == 0 && answer.content) {
        // Looked up after the backend call, not held across it, because the node table may have
        // changed meanwhile.
        Node* n = nodes_.get(node);
        if (!n) vesk_process::fatal("vesk: a new window root vanished (core/src/tree)");
        n->native_view = std::move(answer.content);
        roots_.push_back(RootEntry{node, std::nullopt, config.width, config.height});
        note_lookup_change();
        needs_layout_ = true;
        return OpenWindowOutcome{OpenWindowOutcomeKind::Opened, node};
    }
    if (answer.code == 0 || answer.code == 1) return OpenWindowOutcome{OpenWindowOutcomeKind::OpenedWithoutView, node};
    nodes_.remove(node);
    note_lookup_change();
    return OpenWindowOutcome{OpenWindowOutcomeKind::Unavailable, NodeId::none()};
}

// Turns an existing node into a window root with the given view. The new view makes earlier
// measurements stale, hence the mark. An unknown node gives false and changes nothing.
bool Tree::set_native_view(NodeId node, ViewRef view, double width, double height) {
    Node* n = nodes_.get(node);
    if (!n) return false;
    n->native_view = std::move(view);
    n->needs_measure = 1;
    roots_.push_back(RootEntry{node, std::nullopt, width, height});
    note_lookup_change();
    needs_layout_ = true;
    return true;
}

// This call does not empty the list of roots: when the node is the only root, its entry stays and
// the outcome is LastWindowKept. With roots A and B, removing B leaves A and gives Removed. A node
// that is no root gives NotAWindow, yet its hook and node are still removed.
WindowRemoval Tree::remove_window(NodeId node) {
    const bool was_root = std::any_of(roots_.begin(), roots_.end(), [&](const RootEntry& e) { return e.root == node; });
    WindowRemoval outcome = was_root ? WindowRemoval::Removed : WindowRemoval::NotAWindow;
    if (roots_.size() >= 2) {
        std::erase_if(roots_, [&](const RootEntry& e) { return e.root == node; });
        note_lookup_change();
    } else if (was_root) {
        outcome = WindowRemoval::LastWindowKept;
    }
    // The window's size hook would otherwise keep answering for a node that
    // is gone (and, for the main window, for whatever takes its slot).
    remove_size_hook(node);
    remove_node(node);
    needs_layout_ = true;
    return outcome;
}

void Tree::window_resized(NodeId node, double width, double height) {
    auto entry = std::find_if(roots_.begin(), roots_.end(), [&](const RootEntry& e) { return e.root == node; });
    if (entry == roots_.end()) return;
    // A report of the size already stored ends here, so it does not mark the tree for another
    // layout.
    if (entry->width == width && entry->height == height) return;
    entry->width = width;
    entry->height = height;
    mark_dirty_upward(node);
    needs_layout_ = true;
}

// The size is recorded at once, without waiting for the backend to report it. If a report with the
// same numbers came first, the second recording does nothing. A root without a view still gets its
// new size.
void Tree::set_window_size(NodeId node, double width, double height) {
    if (const Node* n = nodes_.get(node); n && n->native_view) {
        ViewRef view = n->native_view;
        backend_->set_window_size(view, width, height);
    }
    window_resized(node, width, height);
}

void Tree::add_window(NodeId node, double width, double height) {
    // A node already listed keeps its entry and its size; the new numbers are ignored.
    if (std::any_of(roots_.begin(), roots_.end(), [&](const RootEntry& e) { return e.root == node; })) return;
    roots_.push_back(RootEntry{node, std::nullopt, width, height});
    note_lookup_change();
    needs_layout_ = true;
}

// Drops the root entry but leaves the node alive. Unlike remove_window it also drops the last
// root, so the list can become empty, and popover_content_size ends the process in that state.
void Tree::forget_window(NodeId node) {
    std::erase_if(roots_, [&](const RootEntry& e) { return e.root == node; });
    note_lookup_change();
}

namespace {
// Shared by the plain forwards below. A missing node or one without a view is skipped silently, so
// callers get no sign that nothing was done.
template <typename F>
void through_view(const Node* n, F&& f) {
    if (n && n->native_view) {
        // The copy gives the call a reference of its own, separate from the one in the node.
        ViewRef view = n->native_view;
        f(view);
    }
}
}  // namespace

// Asks the backend to close the window and changes nothing in the tree here. The root entry and
// the node are taken away by remove_window, or by forget_window followed by remove_node.
void Tree::close_window(NodeId node) {
    through_view(nodes_.get(node), [&](const ViewRef& v) { backend_->close_window(v); });
}

void Tree::present_window(NodeId node) {
    through_view(nodes_.get(node), [&](const ViewRef& v) { backend_->present_window(v); });
}

void Tree::set_window_title(NodeId node, std::string_view title) {
    through_view(nodes_.get(node), [&](const ViewRef& v) { backend_->set_window_title(v, title); });
}

void Tree::set_window_state(NodeId node, WindowStateRequest request) {
    through_view(nodes_.get(node), [&](const ViewRef& v) { backend_->set_window_state(v, request); });
}

void Tree::enable_pull_refresh(NodeId node, std::uint64_t option) {
    through_view(nodes_.get(node), [&](const ViewRef& v) { backend_->enable_pull_refresh(v, option); });
}

void Tree::set_visible(NodeId node, bool visible) {
    // Stops at each native view: hiding it hides what is below.
    walk_subtree(node, [&](NodeId, Node& n) {
        // A layout node has no view to hide, so the walk goes on to the views below it.
        if (!n.native_view) return true;
        backend_->set_visible(n.native_view, visible);
        return false;
    });
}

// --- Tree access functions ----------------------------------------------------------

bool tree_toggle_pane(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.toggle_pane(node); });
}
void tree_set_menu_model(const std::vector<MenuItem>& menus) {
    with_tree([&](ElementTree& t) { t.set_menu_model(menus); });
}
bool tree_deliver_key(std::optional<NodeId> node, const KeyInput& key) {
    return with_tree([&](ElementTree& t) { return t.deliver_key(node, key); });
}

bool tree_native_back() {
    return with_tree([](ElementTree& t) { return t.native_back(); });
}
void tree_window_resized(NodeId node, double width, double height) {
    with_tree([&](ElementTree& t) { t.window_resized(node, width, height); });
}
void tree_set_window_state(NodeId node, WindowStateRequest request) {
    with_tree([&](ElementTree& t) { t.set_window_state(node, request); });
}
void tree_close_window(NodeId node) {
    with_tree([&](ElementTree& t) { t.close_window(node); });
}
void tree_hold_application(bool hold) {
    with_tree([&](ElementTree& t) { t.hold_application(hold); });
}
void tree_quit() {
    with_tree([](ElementTree& t) { t.quit(); });
}
void tree_remove_window(NodeId node) {
    // The outcome is dropped, so a caller here cannot tell that the last window's entry was kept.
    with_tree([&](ElementTree& t) { (void)t.remove_window(node); });
}
// Both steps run in one tree access, so no other access sees the node without its root entry. The
// entry goes even if it is the last one, which tree_remove_window would keep.
void tree_detach_window(NodeId node) {
    with_tree([&](ElementTree& t) {
        t.forget_window(node);
        t.remove_node(node);
    });
}
std::vector<MonitorRecord> tree_monitors() {
    return with_tree([](ElementTree& t) { return t.monitors(); });
}
bool tree_lifecycle_supported(std::uint8_t phase) {
    return with_tree([&](ElementTree& t) { return t.lifecycle_supported(phase); });
}
CapSupport tree_support(Cap cap) {
    return with_tree([&](ElementTree& t) { return t.support(static_cast<std::uint8_t>(cap)); });
}

// When the backend lists no monitors, one primary monitor is made up from the main root's frame at
// scale 1. A main root of 1024 by 768 gives a monitor at 0, 0 with that size and an equal visible
// frame. Without a frame the size is a default one.
std::vector<MonitorRecord> monitors_or_fallback() {
    std::vector<MonitorRecord> list = tree_monitors();
    if (!list.empty()) return list;
    const auto size = with_tree([](ElementTree& t) {
        const auto frame = t.frame(t.main_root());
        return frame ? Size{frame->width, frame->height} : Size{};
    });
    MonitorRecord m;
    m.id = "0";
    m.frame = Rect{0, 0, size.width, size.height};
    m.visible_frame = m.frame;
    m.scale = 1.0;
    m.primary = true;
    return {m};
}

}  // namespace vesk_core
