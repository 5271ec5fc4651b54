#pragma once
// The layout behaviour every node carries, and the context through which a
// behaviour reaches the tree.
//
// Layout is two-phase: `measure` answers how big the node would be for a
// proposal; `place` receives the final size (bounds always at 0, 0) and
// places every child, which recursively measures and places its subtree.
// Behaviours are immutable once built and may be shared between nodes.
// They must reach the tree only through the context: they run inside a
// tree access and must not start another one.

#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/core/tree/node.h"

namespace vesk_core {

class Tree;

// Offsets and minimum height that form-row containers lay rows out with.
struct RowMetrics {
    double top = 6.0;
    double leading = 16.0;
    double bottom = 6.0;
    double trailing = 16.0;
    double min_row_height = 44.0;
};

class LayoutContext {
public:
    // `placing`: the context is the one the layout pass places the node's
    // children through, its direction the node's own; a child placed through
    // it then looks its direction up only as far as this node. Contexts made
    // to measure carry the interface's direction and are not placing.
    LayoutContext(Tree& tree, NodeId node, double origin_x, double origin_y, double width,
                  double height, bool right_to_left, bool placing = false)
        : tree_(tree), node_(node), origin_x_(origin_x), origin_y_(origin_y), width_(width),
          height_(height), right_to_left_(right_to_left), placing_(placing) {}
    LayoutContext(const LayoutContext&) = delete;
    LayoutContext& operator=(const LayoutContext&) = delete;

    Tree& tree() { return tree_; }
    NodeId node() const { return node_; }
    double width() const { return width_; }
    double height() const { return height_; }
    bool is_right_to_left() const { return right_to_left_; }

    RowMetrics metrics() const { return RowMetrics{}; }
    // Looks at the node's native view; no observable effect.
    void native_view_probe() const {}
    Size measure_child(NodeId child, SizeProposal proposal);
    // Mirrors x against the context's width in a right-to-left context.
    void place_child(NodeId child, Frame frame);
    void place_child_unmirrored(NodeId child, Frame frame);
    // The neutral record for a dead child.
    LayoutParams child_layout_params(NodeId child) const;
    std::vector<NodeId> children(NodeId node) const;
    // The context node's own widget measured by the backend; (0, 0) when
    // it has none.
    Size measure_native(SizeProposal proposal);
    std::optional<double> child_baseline(NodeId child, double width, double height);
    // Records the content size of a scrolling node, sizes its native
    // content and, in a right-to-left context, reveals the trailing edge
    // once when the content first becomes wider than the viewport.
    // Later place_child calls mirror against the content width.
    Size set_content_size(double width, double height);
    double scrollbar_thickness(bool /*vertical*/) const { return 0.0; }
    void report_overflow(double /*content*/, double /*available*/) const {}
    std::optional<NodeId> wrapper_root() const { return std::nullopt; }
    // Split alignment: the node's horizontal origin within its window, from
    // the frames placed so far (its own and its native ancestors'); none
    // before the node has a frame (node_alignment.cpp).
    std::optional<double> window_origin_x() const;

private:
    Tree& tree_;
    NodeId node_;
    double origin_x_;
    double origin_y_;
    double width_;
    double height_;
    bool right_to_left_;
    bool placing_;
};

class LayoutBehaviour {
public:
    virtual ~LayoutBehaviour() = default;
    virtual Size measure(LayoutContext& context, const std::vector<NodeId>& children,
                         SizeProposal proposal) = 0;
    virtual void place(LayoutContext& context, const std::vector<NodeId>& children,
                       Frame bounds) = 0;
    // The distance from the node's top to its first text baseline at that
    // size; none by default.
    virtual std::optional<double> baseline(LayoutContext& context,
                                           const std::vector<NodeId>& children, double width,
                                           double height);
};

}  // namespace vesk_core
