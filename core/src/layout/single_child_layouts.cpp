/*
 * Lays out containers whose size follows the first child in the list, a fixed rule or the native
 * view. Measuring turns a proposal, in which either side may be left open, into one for the child
 * and then turns the child's answer into the container's size. Placing mostly measures again with
 * the final bounds and then hands out a frame, while baseline carries the child's baseline back
 * up. The methods store no results between these passes, so an inset, offset or rule used in more
 * than one of them has to be changed in each.
 */
#include "vesk/core/layout/single_child_layouts.h"

#include <algorithm>
#include <cmath>

#include "layout/detail/nan_aware.h"

namespace vesk_core {
namespace {

using detail::max_num;
using detail::min_num;

// An empty list is ordinary input: callers test the result, and most then report a zero size or
// place nothing.
std::optional<NodeId> first(const std::vector<NodeId>& children) {
    if (children.empty()) return std::nullopt;
    return children.front();
}

// An open side stays open, since there is nothing to subtract from. A known side stops at zero: 10
// shrunk by 16 gives 0, not -6.
std::optional<double> shrink(std::optional<double> value, double by) {
    if (!value) return std::nullopt;
    return std::max(*value - by, 0.0);
}

}  // namespace

// The enumerators must stay in row order, three to a row, because the value itself encodes the
// position. Value 5 has remainder 2, so x is 1.0, the far edge.
double alignment_x(Alignment a) { return 0.5 * (static_cast<int>(a) % 3); }
// The division is between integers and must happen before the multiplication: value 5 gives row 1
// and so 0.5, the middle.
double alignment_y(Alignment a) { return 0.5 * (static_cast<int>(a) / 3); }

// DefaultLayout --------------------------------------------------------------

Size DefaultLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    auto child = first(children);
    return child ? c.measure_child(*child, p) : Size{};
}

void DefaultLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    auto child = first(children);
    if (!child) return;
    // The bounds are only an offer here. The child gets the size it answers with, at the top left
    // corner, even if that is smaller or larger than the bounds.
    const Size s = c.measure_child(*child, {b.width, b.height});
    c.place_child(*child, Frame{0, 0, s.width, s.height});
}

// NativeLayout -----------------------------------------------------------------

Size NativeLayout::measure(LayoutContext& c, const std::vector<NodeId>&, SizeProposal p) {
    // The children play no part in the size; the node's native measurement decides it.
    return c.measure_native(p);
}

// CenteredRowLayout ------------------------------------------------------------

Size CenteredRowLayout::measure(LayoutContext& c, const std::vector<NodeId>& children,
                                SizeProposal p) {
    auto child = first(children);
    return child ? c.measure_child(*child, p) : Size{};
}

void CenteredRowLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    auto child = first(children);
    if (!child) return;
    const Size s = c.measure_child(*child, {b.width, b.height});
    // A child of height 20 in bounds of 40 goes to y 10. One of height 60 would get a negative
    // offset, so it starts at 0 and its height is cut to 40. The width is left as measured.
    c.place_child(*child, Frame{0, std::max((b.height - s.height) * 0.5, 0.0), s.width,
                                min_num(s.height, b.height)});
}

std::optional<double> CenteredRowLayout::baseline(LayoutContext& c,
                                                  const std::vector<NodeId>& children, double w,
                                                  double h) {
    auto child = first(children);
    if (!child) return std::nullopt;
    const Size s = c.measure_child(*child, {w, h});
    return c.child_baseline(*child, s.width, s.height);
}

// ListCellLayout ---------------------------------------------------------------

ListCellProps ListCellLayout::effective(LayoutContext& c, const std::vector<NodeId>& children) const {
    // Walks down from the first child to see whether the content asks to run edge to edge. If so,
    // the leading and trailing insets stay and the top inset, bottom inset and minimum height
    // become zero. Measure and place both go through here, so they work with the same insets.
    auto current = first(children);
    // At most eight nodes are looked at, the first child included, which bounds the cost per pass.
    for (int looked = 0; current && looked < 8; ++looked) {
        if (c.child_layout_params(*current).edge_to_edge) {
            return ListCellProps{0, props_.leading, 0, props_.trailing, 0};
        }
        // Only a chain of single children is followed. With no child or several, no one node
        // stands for the whole content, so the cell's own props apply.
        const auto below = c.children(*current);
        if (below.size() != 1) break;
        current = below.front();
    }
    return props_;
}

Size ListCellLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    const ListCellProps e = effective(c, children);
    auto child = first(children);
    // The insets come off the proposal here and go back on below: with 16 on both sides, a width
    // of 320 offers the child 288, and an answer of 288 makes the cell 320 again.
    const SizeProposal inner{shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom)};
    const Size s = child ? c.measure_child(*child, inner) : Size{};
    // The minimum applies to the height with insets included, so a cell without a child still has
    // its insets and minimum height.
    return Size{s.width + e.leading + e.trailing, max_num(s.height + e.top + e.bottom, e.min_height)};
}

void ListCellLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    auto child = first(children);
    if (!child) return;
    const ListCellProps e = effective(c, children);
    const double inner_w = std::max(b.width - e.leading - e.trailing, 0.0);
    const double inner_h = std::max(b.height - e.top - e.bottom, 0.0);
    // The height is left open to learn what the child wants at this width. Offering inner_h
    // instead could hide that the content doesn't fit, which the branch below depends on.
    const double ch = c.measure_child(*child, {inner_w, std::nullopt}).height;
    double y;
    double height;
    if (inner_h >= ch) {
        // The child fits between the insets and is centred there. Bounds of 44 with insets of 8
        // leave 28, so a child of 20 goes to y 8 + 4 = 12.
        y = e.top + (inner_h - ch) * 0.5;
        height = ch;
    } else {
        // The child is taller than the space between the insets, so it may use them and is centred
        // in the whole cell. In bounds of 44 with insets of 8, a child of 36 goes to y 4, and one
        // of 60 is cut to 44 at y 0.
        height = min_num(ch, b.height);
        y = std::max((b.height - height) * 0.5, 0.0);
    }
    c.place_child(*child, Frame{e.leading, y, inner_w, height});
}

std::optional<double> ListCellLayout::baseline(LayoutContext& c, const std::vector<NodeId>& children,
                                               double w, double h) {
    auto child = first(children);
    if (!child) return std::nullopt;
    const Size s = c.measure_child(*child, {w, h});
    return c.child_baseline(*child, s.width, s.height);
}

// AlignLayout ------------------------------------------------------------------

Size AlignLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    auto child = first(children);
    // The answer is the child's own size, so there is room to align in only when the final bounds
    // turn out larger than this.
    return child ? c.measure_child(*child, p) : Size{};
}

void AlignLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    auto child = first(children);
    if (!child) return;
    const Size s = c.measure_child(*child, {b.width, b.height});
    // The alignment factor shares out the slack: a child 40 wide in bounds of 100 leaves 60, so
    // 0.5 puts it at x 30 and 1.0 at x 60. Slack stops at zero, so an oversized child starts at
    // the edge instead of before it.
    c.place_child(*child, Frame{std::max(b.width - s.width, 0.0) * alignment_x(alignment_),
                                std::max(b.height - s.height, 0.0) * alignment_y(alignment_),
                                s.width, s.height});
}

std::optional<double> AlignLayout::baseline(LayoutContext& c, const std::vector<NodeId>& children,
                                            double w, double h) {
    auto child = first(children);
    if (!child) return std::nullopt;
    const Size s = c.measure_child(*child, {w, h});
    auto b = c.child_baseline(*child, s.width, s.height);
    if (!b) return std::nullopt;
    // Adds the same vertical offset that place gives the child. The two formulas must stay equal,
    // or the reported baseline would miss the placed child.
    return *b + std::max(h - s.height, 0.0) * alignment_y(alignment_);
}

// InsetLayout ------------------------------------------------------------------

Size InsetLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    const double ih = insets_.leading + insets_.trailing;
    const double iv = insets_.top + insets_.bottom;
    auto child = first(children);
    // Without a child the insets alone still take up space.
    if (!child) return Size{ih, iv};
    // An open side is passed on as open, so the child can choose its natural size there.
    const Size s = c.measure_child(*child, {shrink(p.width, ih), shrink(p.height, iv)});
    return Size{s.width + ih, s.height + iv};
}

void InsetLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    auto child = first(children);
    if (!child) return;
    const Size s = c.measure_child(
        *child, {std::max(b.width - insets_.leading - insets_.trailing, 0.0),
                 std::max(b.height - insets_.top - insets_.bottom, 0.0)});
    c.place_child(*child, Frame{b.x + insets_.leading, b.y + insets_.top, s.width, s.height});
}

std::optional<double> InsetLayout::baseline(LayoutContext& c, const std::vector<NodeId>& children,
                                            double w, double h) {
    auto child = first(children);
    if (!child) return std::nullopt;
    // Insets larger than the box leave the child a zero side, not a negative one.
    auto b = c.child_baseline(*child, std::max(w - insets_.leading - insets_.trailing, 0.0),
                              std::max(h - insets_.top - insets_.bottom, 0.0));
    if (!b) return std::nullopt;
    // The child's baseline counts from its own top, so the top inset moves it into the container's
    // coordinates: 14 under an inset of 8 gives 22.
    return insets_.top + *b;
}

// FillLayout -------------------------------------------------------------------

Size FillLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    auto child = first(children);
    const Size s = child ? c.measure_child(*child, p) : Size{};
    // A filled side takes the proposal but doesn't go below the child: offered 300, a child of 120
    // gives 300 and one of 340 gives 340. With an open proposal there is nothing to fill, so the
    // child's size is used.
    const double w = fill_width_ && p.width ? max_num(*p.width, s.width) : s.width;
    const double h = fill_height_ && p.height ? max_num(*p.height, s.height) : s.height;
    return Size{w, h};
}

void FillLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    auto child = first(children);
    if (!child) return;
    const Size s = c.measure_child(*child, {b.width, b.height});
    // A filled side stretches the child itself to the bounds, while the other side keeps the
    // measured size.
    c.place_child(*child, Frame{0, 0, fill_width_ ? b.width : s.width, fill_height_ ? b.height : s.height});
}

std::optional<double> FillLayout::baseline(LayoutContext& c, const std::vector<NodeId>& children,
                                           double w, double h) {
    auto child = first(children);
    if (!child) return std::nullopt;
    const Size s = c.measure_child(*child, {w, h});
    return c.child_baseline(*child, s.width, s.height);
}

// FixedSizeLayout --------------------------------------------------------------

Size FixedSizeLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    auto child = first(children);
    // A fixed side replaces whatever the parent proposed, so the child adapts to the size it will
    // really get, for instance by wrapping at that width.
    const SizeProposal inner{width_ ? width_ : p.width, height_ ? height_ : p.height};
    const Size s = child ? c.measure_child(*child, inner) : Size{};
    // The fixed side also wins over the child's answer: with a width of 80, a child that reports
    // 100 still gives 80. A side that isn't fixed follows the child, or is zero without one.
    return Size{width_.value_or(s.width), height_.value_or(s.height)};
}

void FixedSizeLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    if (auto child = first(children)) c.place_child(*child, b);
}

std::optional<double> FixedSizeLayout::baseline(LayoutContext& c,
                                                const std::vector<NodeId>& children, double w,
                                                double h) {
    auto child = first(children);
    // The child is given the full box when placed, so its baseline needs neither a new measurement
    // nor an offset.
    return child ? c.child_baseline(*child, w, h) : std::nullopt;
}

// LayerLayout ------------------------------------------------------------------

Size LayerLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    auto child = first(children);
    // Only the first child decides the size; further ones don't enlarge it.
    return child ? c.measure_child(*child, p) : Size{};
}

void LayerLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    for (std::size_t i = 0; i < children.size(); ++i) {
        // The first child covers the bounds. The others still receive a frame, an empty one, so
        // they take up no room.
        c.place_child(children[i], i == 0 ? Frame{0, 0, b.width, b.height} : Frame{0, 0, 0, 0});
    }
}

std::optional<double> LayerLayout::baseline(LayoutContext& c, const std::vector<NodeId>& children,
                                            double w, double h) {
    auto child = first(children);
    return child ? c.child_baseline(*child, w, h) : std::nullopt;
}

// StyledLayout -----------------------------------------------------------------

Size StyledLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    auto child = first(children);
    return child ? c.measure_child(*child, p) : Size{};
}

void StyledLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    // The child is stretched over the whole box without measuring it again, which is why baseline
    // can pass w and h straight on.
    if (auto child = first(children)) c.place_child(*child, Frame{0, 0, b.width, b.height});
}

std::optional<double> StyledLayout::baseline(LayoutContext& c, const std::vector<NodeId>& children,
                                             double w, double h) {
    auto child = first(children);
    return child ? c.child_baseline(*child, w, h) : std::nullopt;
}

// AspectLayout -----------------------------------------------------------------

Size AspectLayout::measure(LayoutContext& c, const std::vector<NodeId>&, SizeProposal p) {
    if (p.width && p.height) {
        // The ratio is width over height, and the result is the largest such box inside the
        // proposal. With a ratio of 2, an offer of 300 by 100 is too wide and gives 200 by 100,
        // while 100 by 100 gives 100 by 50. A proposed height of zero gives a zero size in either
        // branch.
        if (*p.width / *p.height > ratio_) return Size{ratio_ * *p.height, *p.height};
        return Size{*p.width, *p.width / ratio_};
    }
    // With one side known, the other follows from the ratio. With neither, the native measurement
    // decides.
    if (p.width) return Size{*p.width, *p.width / ratio_};
    if (p.height) return Size{ratio_ * *p.height, *p.height};
    return c.measure_native(p);
}

void AspectLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    // Children take the box as it comes and have no say in its ratio.
    for (NodeId child : children) c.place_child(child, Frame{0, 0, b.width, b.height});
}

std::optional<double> AspectLayout::baseline(LayoutContext& c, const std::vector<NodeId>& children,
                                             double w, double h) {
    auto child = first(children);
    return child ? c.child_baseline(*child, w, h) : std::nullopt;
}

// CoverLayout ------------------------------------------------------------------

void CoverLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame) {
    // Both the cell and the size inside it may be absent. Until a size is there, the children are
    // not placed at all.
    if (!cell_ || !*cell_) return;
    const Size size = **cell_;
    // The size comes from the cell, not from the bounds passed in, and the frame goes through the
    // unmirrored call.
    for (NodeId child : children) c.place_child_unmirrored(child, Frame{0, 0, size.width, size.height});
}

}  // namespace vesk_core
