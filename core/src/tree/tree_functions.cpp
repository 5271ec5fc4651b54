/*
 * Gives the rest of the program free functions over the element tree, so callers pass node ids and
 * never hold the tree itself. A call enters the tree through with_tree, which runs a callback on
 * it and hands back the callback's result. Creating a node first asks the reactive state for the
 * current owner, then stores that owner with the node; the add_ functions follow with an append to
 * the parent. Changing a node and laying it out again are separate steps, and the relayout
 * variants join them inside one callback in the order change, invalidate, request, lay out.
 */
#include "vesk/core/tree/tree_functions.h"

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/updates.h"

namespace vesk_core {
namespace {

OwnerKey current_owner() { return tree_current_owner(); }

}  // namespace

// The owner comes from a hook in the reactive state. While no hook is installed a default OwnerKey
// is returned, so nodes can be created without a reactive owner.
OwnerKey tree_current_owner() {
    CoreState& state = core_state();
    return state.reactive.current_owner ? state.reactive.current_owner() : OwnerKey{};
}

NodeId tree_create_layout_node(std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params,
                               bool measure_boundary) {
    // The owner is read before with_tree is entered, so the hook runs outside the tree callback.
    // The two creators below keep the same order.
    const OwnerKey owner = current_owner();
    return with_tree([&](ElementTree& t) {
        return t.create_node("vesk.layout", std::any(EmptyProps{}), std::move(behaviour), params,
                             false, measure_boundary, owner);
    });
}

NodeId tree_create_native_node(std::string_view kind, const std::any& props, LayoutParams params) {
    const OwnerKey owner = current_owner();
    return with_tree([&](ElementTree& t) {
        // Each native node gets a NativeLayout of its own, and the measure boundary is fixed to
        // false; a caller that needs either to differ uses tree_create_node.
        return t.create_node(kind, props, std::make_shared<NativeLayout>(), params, true, false, owner);
    });
}

NodeId tree_create_node(std::string_view kind, const std::any& props,
                        std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params,
                        bool measure_boundary) {
    const OwnerKey owner = current_owner();
    return with_tree([&](ElementTree& t) {
        return t.create_node(kind, props, std::move(behaviour), params, true, measure_boundary, owner);
    });
}

void tree_append_child(NodeId parent, NodeId child) {
    with_tree([&](ElementTree& t) { t.append_child(parent, child); });
}

void tree_remove_node(NodeId node) {
    with_tree([&](ElementTree& t) { t.remove_node(node); });
}

// Removal and layout share one callback, so the layout that runs here already works on the tree
// without the node.
void tree_relayout_remove(NodeId node) {
    with_tree([&](ElementTree& t) {
        t.remove_node(node);
        t.request_layout();
        t.layout();
    });
}

// Creation and append enter the tree separately; between the two calls the node exists without
// this parent. The add_ functions below work the same way.
NodeId add_node(NodeId parent, std::string_view kind, const std::any& props,
                std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params,
                bool measure_boundary) {
    const NodeId id = tree_create_node(kind, props, std::move(behaviour), params, measure_boundary);
    tree_append_child(parent, id);
    return id;
}

NodeId add_native_node(NodeId parent, std::string_view kind, const std::any& props,
                       LayoutParams params) {
    const NodeId id = tree_create_native_node(kind, props, params);
    tree_append_child(parent, id);
    return id;
}

NodeId add_layout_node(NodeId parent, std::shared_ptr<LayoutBehaviour> behaviour,
                       LayoutParams params, bool measure_boundary) {
    const NodeId id = tree_create_layout_node(std::move(behaviour), params, measure_boundary);
    tree_append_child(parent, id);
    return id;
}

bool tree_contains(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.contains(node); });
}
std::uint64_t tree_child_count(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.child_count(node); });
}
std::optional<NodeId> tree_first_child(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.first_child(node); });
}
std::optional<NodeId> tree_parent(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.parent(node); });
}
std::optional<std::string> tree_kind(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.kind(node); });
}
std::optional<Frame> tree_frame(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.frame(node); });
}

std::optional<Frame> tree_root_frame() {
    // main_root is fatal on a tree without window roots, so an empty result means that the root
    // has no frame, not that there is no root.
    return with_tree([](ElementTree& t) { return t.frame(t.main_root()); });
}

// Sums the node's origin with the origins of its native ancestors below the main root. Ancestors
// without a native view add nothing, because their children are already placed in the coordinates
// of the native view above. A node at (5, 5) in a layout node at (10, 10) in a native view at (20,
// 30) gives (25, 35). Width and height stay the node's own.
std::optional<Frame> tree_frame_in_root(NodeId node) {
    return with_tree([&](ElementTree& t) -> std::optional<Frame> {
        std::optional<Frame> result = t.frame(node);
        if (!result) return std::nullopt;
        const NodeId root = t.main_root();
        std::optional<NodeId> ancestor = t.parent(node);
        // The climb stops before the root's own origin is added. The limit of 16,777,216 steps
        // ends it even if the parent links form a loop.
        for (std::size_t steps = 0; ancestor && *ancestor != root && steps < (1u << 24); ++steps) {
            if (t.native_view(*ancestor)) {
                if (auto f = t.frame(*ancestor)) {
                    result->x += f->x;
                    result->y += f->y;
                }
            }
            ancestor = t.parent(*ancestor);
        }
        return result;
    });
}

// A given point wins. Otherwise the centre is in the node's own coordinates, so the frame's x and
// y play no part: a frame of 80 by 20 at (300, 100) gives (40, 10). Without a frame the result is
// a default Point.
Point tree_frame_centre(NodeId node, std::optional<Point> point) {
    if (point) return *point;
    const auto f = tree_frame(node);
    return f ? Point{f->width / 2, f->height / 2} : Point{};
}

vesk_process::Status<std::string> tree_element_visible(std::string_view element_id) {
    const auto node = tree_find_by_element_id(element_id);
    if (!node) return vesk_process::Err(fmt::format("no element {}", element_id));
    const auto f = tree_frame(*node);
    // Visible here means a frame with positive width and height. Opacity, ancestors and position
    // are not looked at, and a node that was never given a frame fails like one of zero size.
    if (f && f->width > 0 && f->height > 0) return vesk_process::Unit{};
    return vesk_process::Err(fmt::format("{} has no visible frame", element_id));
}

NodeId tree_main_root() {
    return with_tree([](ElementTree& t) { return t.main_root(); });
}
std::optional<NodeId> tree_find_by_element_id(std::string_view element_id) {
    return with_tree([&](ElementTree& t) { return t.find_by_element_id(element_id); });
}
std::vector<std::string> tree_mounted_id_names() {
    return with_tree([](ElementTree& t) { return t.mounted_id_names(); });
}
std::vector<std::string> tree_mounted_element_ids() {
    return with_tree([](ElementTree& t) { return t.mounted_element_ids(); });
}
std::vector<NodeSnapshot> tree_iter_nodes() {
    return with_tree([](ElementTree& t) { return t.iter_nodes(); });
}
std::optional<WidgetState> tree_widget_state(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.widget_state(node); });
}
std::optional<ViewSnapshot> tree_snapshot_view(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.snapshot_view(node); });
}
std::optional<DisplayedState> tree_displayed_state(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.displayed_state(node); });
}

void tree_set_alias(NodeId inner, NodeId outer) {
    with_tree([&](ElementTree& t) { t.set_alias(inner, outer); });
}
// The arguments run outer first, the reverse of tree_set_alias. This call records the pair in both
// directions, so tree_resolve_alias can follow it.
void tree_link_nodes(NodeId outer, NodeId inner) {
    with_tree([&](ElementTree& t) { t.link_nodes(outer, inner); });
}
NodeId tree_resolve_alias(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.resolve_alias(node); });
}
void tree_set_element_id(NodeId node, std::string id) {
    // The id goes to the inner node when the given one is the outer half of a link.
    // tree_assign_element_id skips that step and names exactly the node it is given.
    with_tree([&](ElementTree& t) { t.set_element_id(t.resolve_alias(node), std::move(id)); });
}
void tree_assign_element_id(NodeId node, std::string id) {
    with_tree([&](ElementTree& t) { t.set_element_id(node, std::move(id)); });
}
void tree_set_piece_id(NodeId node, std::string id) {
    with_tree([&](ElementTree& t) { t.set_piece_id(node, std::move(id)); });
}
void tree_copy_flag_from(NodeId target, NodeId source) {
    with_tree([&](ElementTree& t) { t.copy_flag_from(target, source); });
}
void tree_set_shape(NodeId node) {
    with_tree([&](ElementTree& t) { t.set_shape(node, true, std::vector<std::uint8_t>{255}); });
}

void tree_add_handler(NodeId node, NodeHandler handler) {
    with_tree([&](ElementTree& t) { t.add_handler(node, std::move(handler)); });
}

void tree_add_root_handler(NodeId root, std::function<void(NodeId, const NodeEvent&)> reaction) {
    // The handler keeps its own copy of the root id and passes it with each event, so one reaction
    // can serve several roots and still tell them apart.
    tree_add_handler(root, make_node_handler([root, reaction = std::move(reaction)](const NodeEvent& event) {
        reaction(root, event);
    }));
}

// Appends the handlers of the wrappers around the node, nearest wrapper first, and keeps what the
// destination already holds. The node's own handlers are not included, since wrapper_chain starts
// at its parent.
void tree_collect_handlers(NodeId node, std::vector<NodeHandler>& destination) {
    with_tree([&](ElementTree& t) {
        for (NodeId wrapper : t.wrapper_chain(node)) {
            auto more = t.handlers(wrapper);
            destination.insert(destination.end(), more.begin(), more.end());
        }
    });
}

// Text fields and text areas take the text as a property update without a relayout mark. Any other
// kind gets a custom event carrying the text instead. A node that does not exist has no kind,
// matches neither name and so also ends in the event branch.
void tree_set_text(NodeId node, std::string_view text) {
    with_tree([&](ElementTree& t) {
        const auto kind = t.kind(node);
        if (kind == "vesk.text_area") {
            t.update_node(node, std::any(TextAreaUpdate{TextAreaUpdate::Text{std::string(text)}}), false);
        } else if (kind == "vesk.text_field") {
            t.update_node(node, std::any(TextFieldUpdate{TextFieldUpdate::Text{std::string(text), 0}}),
                          false);
        } else {
            post_event(node, NodeEvent(event::Custom{std::string(text), "vesk:synthesized-text", 0}));
        }
    });
}

std::optional<std::string> tree_held_text(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.held_text(node); });
}

// With relayout set, the update only marks the node and its ancestors dirty; no layout runs before
// this returns.
void tree_update_node(NodeId node, std::any update, bool relayout) {
    with_tree([&](ElementTree& t) { t.update_node(node, std::move(update), relayout); });
}

// Layout is requested and run whatever relayout says; the flag only decides whether the update
// itself marks the node dirty.
void tree_update_relayout(NodeId node, std::any update, bool relayout) {
    with_tree([&](ElementTree& t) {
        t.update_node(node, std::move(update), relayout);
        t.request_layout();
        t.layout();
    });
}

// The node is invalidated explicitly, so it is included in the layout even when relayout is false.
void tree_update_invalidate_relayout(NodeId node, std::any update, bool relayout) {
    with_tree([&](ElementTree& t) {
        t.update_node(node, std::move(update), relayout);
        t.invalidate_layout(node);
        t.request_layout();
        t.layout();
    });
}

void tree_relayout() {
    with_tree([](ElementTree& t) {
        t.request_layout();
        t.layout();
    });
}
// Runs the layout without requesting one first, unlike tree_relayout.
void tree_run_layout() {
    with_tree([](ElementTree& t) { t.layout(); });
}
void tree_invalidate_layout(NodeId node) {
    with_tree([&](ElementTree& t) { t.invalidate_layout(node); });
}
void tree_relayout_from(NodeId node) {
    with_tree([&](ElementTree& t) {
        t.invalidate_layout(node);
        t.request_layout();
        t.layout();
    });
}
// The callback returns nothing, so the result is try_with_tree's own and says nothing about
// whether a frame changed.
bool try_relayout_all() {
    return try_with_tree([](ElementTree& t) {
        t.invalidate_all();
        t.layout();
    });
}
void tree_set_root_size(double width, double height) {
    with_tree([&](ElementTree& t) { t.set_root_size(width, height); });
}
void tree_launch_hint(std::string_view text) {
    with_tree([&](ElementTree& t) { t.launch_hint(text); });
}

}  // namespace vesk_core
