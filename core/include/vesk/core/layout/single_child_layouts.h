#pragma once
// Layout behaviours that lay out at most one child in a fixed way: roots
// and plain wrappers, native leaves, list and tree-list cells, and the
// layout nodes of the decoration modifiers. The child is the first entry
// of the children list; further children are ignored unless a behaviour
// says otherwise; no child measures (0, 0) and places nothing. None of
// these sees through transparent children.

#include <cstdint>
#include <memory>
#include <optional>

#include "vesk/core/layout/layout_behaviour.h"

namespace vesk_core {

// Measures as its child; places it top leading at its own size.
class DefaultLayout final : public LayoutBehaviour {
public:
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
};

// The node's own widget measured by the backend; children are not placed.
class NativeLayout final : public LayoutBehaviour {
public:
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override {}
};

// Tree-list cells: the child centred vertically.
class CenteredRowLayout final : public LayoutBehaviour {
public:
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;
};

struct ListCellProps {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    double min_height = 0;
};

// List cells: insets and a minimum height, dropped (all but the leading
// and trailing insets) when the content asks to go edge to edge.
class ListCellLayout final : public LayoutBehaviour {
public:
    explicit ListCellLayout(ListCellProps props) : props_(props) {}
    const ListCellProps& props() const { return props_; }
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;

private:
    ListCellProps effective(LayoutContext& context, const std::vector<NodeId>& children) const;
    ListCellProps props_;
};

// Nine positions, row × 3 + column: rows top, center, bottom; columns
// leading, center, trailing.
enum class Alignment : std::uint8_t {
    TopLeading = 0, Top = 1, TopTrailing = 2,
    Leading = 3, Center = 4, Trailing = 5,
    BottomLeading = 6, Bottom = 7, BottomTrailing = 8,
};
double alignment_x(Alignment a);
double alignment_y(Alignment a);

class AlignLayout final : public LayoutBehaviour {
public:
    explicit AlignLayout(Alignment alignment) : alignment_(alignment) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;

private:
    Alignment alignment_;
};

class InsetLayout final : public LayoutBehaviour {
public:
    explicit InsetLayout(Insets insets) : insets_(insets) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;

private:
    Insets insets_;
};

enum class FillAxes : std::uint8_t { Width = 1, Height = 2, Both = 3 };

class FillLayout final : public LayoutBehaviour {
public:
    FillLayout(bool fill_width, bool fill_height) : fill_width_(fill_width), fill_height_(fill_height) {}
    explicit FillLayout(FillAxes axes)
        : FillLayout((static_cast<int>(axes) & 1) != 0, (static_cast<int>(axes) & 2) != 0) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;

private:
    bool fill_width_;
    bool fill_height_;
};

// A fixed size wins over what the child wants and over the proposal.
class FixedSizeLayout final : public LayoutBehaviour {
public:
    FixedSizeLayout(std::optional<double> width, std::optional<double> height)
        : width_(width), height_(height) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;

private:
    std::optional<double> width_;
    std::optional<double> height_;
};

// Only the first layer has room; further children get zero frames.
class LayerLayout final : public LayoutBehaviour {
public:
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;
};

// The child fills the styled container.
class StyledLayout final : public LayoutBehaviour {
public:
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;
};

// The largest size of the ratio (width ÷ height) inside the proposal.
class AspectLayout final : public LayoutBehaviour {
public:
    explicit AspectLayout(double ratio) : ratio_(ratio) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;

private:
    double ratio_;
};

// A cover takes no room; while its cell holds a size its children are
// placed unmirrored at that size. The cover piece writes the cell, never
// while layout runs.
class CoverLayout final : public LayoutBehaviour {
public:
    using SizeCell = std::shared_ptr<std::optional<Size>>;
    explicit CoverLayout(SizeCell cell) : cell_(std::move(cell)) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override { return {}; }
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;

private:
    SizeCell cell_;
};

}  // namespace vesk_core
