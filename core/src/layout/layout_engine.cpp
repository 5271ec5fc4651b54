#include "vesk/core/ambient/ambient.h"
#include "vesk/core/layout/layout_engine.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/stack_room.h"

namespace vesk_core {
namespace {

constexpr std::uint64_t kAbsentKey = std::numeric_limits<std::uint64_t>::max();
constexpr double kGeometryEpsilon = 0.25;

bool moved(const Frame& a, const Frame& b) {
    return std::fabs(a.x - b.x) > kGeometryEpsilon || std::fabs(a.y - b.y) > kGeometryEpsilon ||
           std::fabs(a.width - b.width) > kGeometryEpsilon ||
           std::fabs(a.height - b.height) > kGeometryEpsilon;
}

// NaN differences count as moved: the frame is sent rather than lost.
bool frame_changed(const std::optional<Frame>& previous, const Frame& next) {
    if (!previous) return true;
    const Frame& p = *previous;
    const bool any_nan = std::isnan(p.x - next.x) || std::isnan(p.y - next.y) ||
                         std::isnan(p.width - next.width) || std::isnan(p.height - next.height);
    return any_nan || moved(p, next);
}

// Behaviours measure and place their children by calling back into the
// engine, so every level of a node tree holds frames of the engine until
// the deepest node is done. The stack a behaviour's call leaves for the
// level below, before that level looks again; a tree nested deeper than the
// thread's stack holds (a user's data shown as boxes in boxes) goes on in
// stack segments of its own.
constexpr std::size_t kLayoutStackRoom = std::size_t{128} << 10;

// A measured side that is not a number (padding computed from an unknown
// size, an overflowing sum) lays out as 0: carried into a parent, it would
// put every later sibling at a NaN or infinite position, which the widgets
// show at 0, over the siblings before them.
double finite_side(double side) { return std::isfinite(side) ? side : 0.0; }

// Nodes invalidated while they were being measured. The pass that measured
// them goes on with what they answered (its parents have used it already),
// and keeps it cached, so that a node that invalidates itself on every
// measure costs one measurement per proposal, not one per question. The
// next pass, which that invalidation asked for, invalidates them again
// before it starts, and so measures them afresh rather than finding the
// stale size cached. Per thread, as the tree is.
struct LateInvalidation {
    const Tree* tree;
    NodeId node;
};
thread_local std::vector<LateInvalidation> t_invalidated_while_measuring;

// The node a child is placed through, with that node's resolved direction.
struct Placer {
    NodeId node;
    bool right_to_left;
};

void place_node(Tree& tree, NodeId node, Frame rect, bool is_root, double origin_x, double origin_y,
                std::optional<Placer> placer);

}  // namespace

std::uint64_t quantise(std::optional<double> component) {
    if (!component) return kAbsentKey;
    const double scaled = std::round(*component * 10.0);  // half away from zero
    if (std::isnan(scaled) || scaled < 0) return 0;
    if (scaled >= 18446744073709551616.0) return kAbsentKey;
    return static_cast<std::uint64_t>(scaled);
}

std::optional<double> LayoutBehaviour::baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                                double) {
    return std::nullopt;
}

Size measure_cached(Tree& tree, NodeId node, SizeProposal proposal) {
    const std::uint64_t wk = quantise(proposal.width);
    const std::uint64_t hk = quantise(proposal.height);
    Node* n = tree.node(node);
    if (!n) return {};
    if (!n->needs_measure) {
        for (const MeasureEntry& e : n->measure_cache) {
            if (e.width_key == wk && e.height_key == hk) return Size{e.width, e.height};
        }
    }
    std::shared_ptr<LayoutBehaviour> behaviour = n->behaviour;
    const std::vector<NodeId> children = n->children;
    // Cleared before the behaviour runs, so that an invalidation made while
    // it measures (its content changed under it) shows afterwards.
    n->needs_measure = 0;
    Size size;
    if (behaviour) {
        LayoutContext context(tree, node, 0, 0, 0, 0, is_rtl());
        vesk_process::with_stack_room(kLayoutStackRoom,
                                      [&] { size = behaviour->measure(context, children, proposal); });
    }
    size = Size{finite_side(size.width), finite_side(size.height)};
    if (Node* after = tree.node(node)) {
        if (after->needs_measure) t_invalidated_while_measuring.push_back(LateInvalidation{&tree, node});
        after->needs_measure = 0;
        if (after->measure_cache.size() >= 4) after->measure_cache.clear();
        after->measure_cache.push_back(MeasureEntry{wk, hk, size.width, size.height});
    }
    return size;
}

Size LayoutContext::measure_child(NodeId child, SizeProposal proposal) {
    return measure_cached(tree_, child, proposal);
}

void LayoutContext::place_child(NodeId child, Frame frame) {
    if (right_to_left_) frame.x = width_ - frame.x - frame.width;
    place_child_unmirrored(child, frame);
}

void LayoutContext::place_child_unmirrored(NodeId child, Frame frame) {
    std::optional<Placer> placer;
    if (placing_) placer = Placer{node_, right_to_left_};
    place_node(tree_, child, frame, false, origin_x_, origin_y_, placer);
}

LayoutParams LayoutContext::child_layout_params(NodeId child) const {
    const Node* n = tree_.node(child);
    return n ? n->layout_params : LayoutParams::neutral();
}

std::vector<NodeId> LayoutContext::children(NodeId node) const {
    const Node* n = tree_.node(node);
    return n ? n->children : std::vector<NodeId>{};
}

Size LayoutContext::measure_native(SizeProposal proposal) {
    const Node* n = tree_.node(node_);
    if (!n || !n->native_view) return {};
    ViewRef view = n->native_view;
    const std::string kind = n->kind;
    return tree_.backend().measure_label(view, kind, proposal);
}

std::optional<double> LayoutContext::child_baseline(NodeId child, double width, double height) {
    const std::uint64_t wk = quantise(width);
    const std::uint64_t hk = quantise(height);
    Node* c = tree_.node(child);
    if (!c) return std::nullopt;
    const BaselineCache& cache = c->baseline_cache;
    if (!c->needs_measure && cache.state != 2 && cache.width_key == wk && cache.height_key == hk) {
        if (cache.state == 0) return std::nullopt;
        return cache.value;
    }
    std::optional<double> answer;
    if (c->native_view && c->children.empty()) {
        ViewRef view = c->native_view;
        const std::string kind = c->kind;
        answer = tree_.backend().measure_view(view, kind, width);
    } else if (c->behaviour) {
        std::shared_ptr<LayoutBehaviour> behaviour = c->behaviour;
        const std::vector<NodeId> children = c->children;
        LayoutContext context(tree_, child, 0, 0, 0, 0, is_rtl());
        vesk_process::with_stack_room(kLayoutStackRoom,
                                      [&] { answer = behaviour->baseline(context, children, width, height); });
    }
    if (Node* after = tree_.node(child)) {
        after->baseline_cache = BaselineCache{wk, hk, static_cast<std::uint8_t>(answer ? 1 : 0),
                                              answer.value_or(0.0)};
    }
    return answer;
}

Size LayoutContext::set_content_size(double width, double height) {
    width_ = width;
    height_ = height;
    Node* n = tree_.node(node_);
    if (!n) return Size{width, height};
    bool reveal = false;
    if (right_to_left_ && n->frame) {
        const double fw = n->frame->width;
        if (fw > 0 && width > fw + 0.5 && (!n->content_size || n->content_size->width <= fw + 0.5)) {
            reveal = true;
        }
    }
    n->content_size = Size{width, height};
    if (n->native_view) {
        ViewRef view = n->native_view;
        tree_.backend().set_outer_size_request(view, width, height);
        if (reveal) {
            tree_.backend().scroll_to_offset(view, Rect{std::max(width - 1, 0.0), 0, 1, 1}, false);
        }
    }
    return Size{width, height};
}

void layout_node(Tree& tree, NodeId node, Frame rect, bool is_root, double origin_x,
                 double origin_y) {
    place_node(tree, node, rect, is_root, origin_x, origin_y, std::nullopt);
}

namespace {

void place_node(Tree& tree, NodeId node, Frame rect, bool is_root, double origin_x, double origin_y,
                std::optional<Placer> placer) {
    Node* n = tree.node(node);
    if (!n) return;
    const double ax = origin_x + rect.x;
    const double ay = origin_y + rect.y;
    const double w = rect.width;
    const double h = rect.height;
    std::shared_ptr<LayoutBehaviour> behaviour = n->behaviour;
    const std::vector<NodeId> children = n->children;
    const bool has_view = n->native_view != nullptr;
    const double child_x = has_view ? 0 : ax;
    const double child_y = has_view ? 0 : ay;
    const Frame placed{ax, ay, w, h};

    // A change within a quarter pixel of the last frame is not sent; nor one
    // within a quarter pixel of what the widget shows, which a window
    // resized a pixel at a time, each step moving a node a fraction of one,
    // would otherwise leave behind by as much as it grew.
    if (has_view && !is_root && n->kind != "vesk.cover" &&
        (frame_changed(n->frame, placed) || (n->sent_frame && frame_changed(n->sent_frame, placed)))) {
        AnimationRef animation = tree.effective_animation(node);
        ViewRef view = n->native_view;
        const std::string kind = n->kind;
        n->sent_frame = placed;
        tree.backend().place_view(view, placed, animation);
        if (auto hook = size_hook_for(node)) {
            std::optional<std::any> update = (*hook)(w, h);
            if (update && tree.node(node)) tree.backend().update_view(view, kind, *update, animation);
        }
        if (tree.node(node) && kind == "vesk.canvas") {
            post_event(node, NodeEvent(event::Resized{w, h}));
        }
    }

    n = tree.node(node);
    if (!n) return;
    // A list whose size changed re-measures its materialised rows: their
    // width follows the list's, and an empty-state row its height too.
    bool remeasure_rows = false;
    if (n->kind == "vesk.list") {
        auto host = tree.list_hosts().find(node);
        if (host != tree.list_hosts().end() && host->second) {
            const bool empty_row = host->second->has_empty_state_row();
            if (!n->frame) {
                remeasure_rows = empty_row;
            } else {
                const bool width_changed = !(std::fabs(n->frame->width - w) <= kGeometryEpsilon);
                const bool height_changed = !(std::fabs(n->frame->height - h) <= kGeometryEpsilon);
                remeasure_rows = height_changed ? (empty_row || width_changed) : width_changed;
            }
        }
    }
    n->frame = placed;
    n->needs_layout = 0;
    if (remeasure_rows) {
        std::vector<ViewRef> handles;
        if (auto host = tree.list_hosts().find(node); host != tree.list_hosts().end() && host->second) {
            for (const CellHost::Cell& cell : host->second->cells()) {
                if (cell.handle) handles.push_back(cell.handle);
            }
        }
        for (const ViewRef& handle : handles) tree.remeasure_list_cell(node, handle);
        n = tree.node(node);
        if (!n) return;
    }

    bool right_to_left;
    if (tree.direction_overrides().empty() && tree.applied_directions().empty()) {
        right_to_left = is_rtl();
    } else {
        right_to_left = placer ? tree.effective_direction_below(node, placer->node, placer->right_to_left)
                               : tree.effective_direction(node);
        tree.apply_direction(node, right_to_left);
    }
    if (!behaviour) return;
    LayoutContext context(tree, node, child_x, child_y, w, h, right_to_left, true);
    vesk_process::with_stack_room(kLayoutStackRoom, [&] { behaviour->place(context, children, Frame{0, 0, w, h}); });
}

}  // namespace

void layout_pass(Tree& tree) {
    if (!tree.needs_layout_) return;
    // Entries of another tree are of one replaced on this thread: dropped.
    for (const LateInvalidation& late : std::exchange(t_invalidated_while_measuring, {})) {
        if (late.tree == &tree) tree.invalidate_layout(late.node);
    }
    tree.needs_layout_ = false;
    for (std::size_t i = 0; i < tree.roots_.size(); ++i) {
        RootEntry entry = tree.roots_[i];
        if (!tree.node(entry.root)) continue;  // a dead root entry is skipped, not laid out
        if (entry.anchor) {
            const Size size = tree.popover_content_size(*entry.anchor, entry.root);
            if (i < tree.roots_.size() &&
                (size.width != entry.width || size.height != entry.height)) {
                tree.roots_[i].width = size.width;
                tree.roots_[i].height = size.height;
                entry.width = size.width;
                entry.height = size.height;
                if (const Node* r = tree.node(entry.root); r && r->native_view) {
                    ViewRef view = r->native_view;
                    tree.backend().set_size_request(view, size.width, size.height);
                }
            }
        }
        measure_cached(tree, entry.root, SizeProposal{entry.width, entry.height});
        layout_node(tree, entry.root, Frame{0, 0, entry.width, entry.height}, true, 0, 0);
    }
    // Rows whose cells were invalidated: cells hang under no root, so the
    // native lists' rows are measured again here. Everything is collected
    // before anything is handled; tree lists go first.
    std::vector<std::pair<NodeId, ViewRef>> tree_rows;
    std::vector<std::pair<NodeId, ViewRef>> list_rows;
    for (const auto& [list, host] : tree.tree_list_hosts()) {
        if (!host) continue;
        for (const CellHost::Cell& cell : host->cells()) {
            const Node* c = tree.node(cell.root);
            if (c && c->needs_layout && cell.handle) tree_rows.emplace_back(list, cell.handle);
        }
    }
    for (const auto& [list, host] : tree.list_hosts()) {
        if (!host) continue;
        for (const CellHost::Cell& cell : host->cells()) {
            const Node* c = tree.node(cell.root);
            if (cell.bound && c && c->needs_layout && cell.handle) list_rows.emplace_back(list, cell.handle);
        }
    }
    for (const auto& [list, handle] : tree_rows) tree.relayout_tree_cell(list, handle);
    for (const auto& [list, handle] : list_rows) tree.remeasure_list_cell(list, handle);

    // Widgets of removed nodes are torn down here, once per pass, so that
    // removing a large subtree costs no native work per node.
    std::vector<Tree::RetiredView> retired;
    retired.swap(tree.retired_views_);
    for (auto& entry : retired) {
        tree.backend().teardown_custom_view(entry.kind, entry.view);
        tree.backend().remove_view(entry.view);
    }
    retired.clear();
}

// --- Tree's layout operations -------------------------------------------------

void Tree::invalidate_layout(NodeId node) {
    if (nodes_.contains(node)) {
        mark_dirty_upward(node);
    } else {
        needs_layout_ = true;
    }
}

void Tree::request_layout() { needs_layout_ = true; }

void Tree::invalidate_all() {
    nodes_.for_each([](NodeId, Node& n) {
        n.needs_measure = 1;
        n.needs_layout = 1;
        n.measure_cache.clear();
    });
    // List cells get the cell layout a new cell of their row kind would get
    // now (an environment change may have changed it).
    std::vector<std::pair<NodeId, ListCellProps>> relaid;
    for (const auto& [list, host] : lists_) {
        if (!host) continue;
        for (const CellHost::Cell& cell : host->cells()) {
            if (auto props = host->cell_props(cell.row_kind)) relaid.emplace_back(cell.root, *props);
        }
    }
    for (const auto& [cell, props] : relaid) {
        if (Node* n = nodes_.get(cell)) n->behaviour = std::make_shared<ListCellLayout>(props);
    }
    for (const auto& [tree_list, host] : tree_lists_) {
        if (host) host->forget_measured_heights();
    }
    needs_layout_ = true;
}

void Tree::layout() { layout_pass(*this); }

void Tree::set_root_size(double width, double height) {
    if (roots_.empty()) vesk_process::fatal("vesk: the tree has no window roots");
    RootEntry& entry = roots_[0];
    if (entry.width == width && entry.height == height) return;
    entry.width = width;
    entry.height = height;
    invalidate_layout(entry.root);
}

}  // namespace vesk_core
