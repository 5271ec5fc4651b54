#pragma once
// Behaviours that arrange several children other than in a stack:
// overlays, flowing lines and grids, scroll content and the panes of the
// navigation split view.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/layout/single_child_layouts.h"

namespace vesk_core {

// Children overlaid at a common alignment; a child larger than the
// container overhangs (it is not clamped).
class ZStackLayout final : public LayoutBehaviour {
public:
    enum class Sizing : std::uint8_t { LargestChild = 0, FirstChild = 1 };
    ZStackLayout(Sizing sizing, Alignment alignment) : sizing_(sizing), alignment_(alignment) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;

private:
    Sizing sizing_;
    Alignment alignment_;
};

struct FlowLine {
    std::size_t start = 0;
    std::size_t end = 0;  // one past the last child
    double height = 0;
};

struct FlowResult {
    std::vector<Size> sizes;
    std::vector<FlowLine> lines;
};

enum class FlowMode : std::uint8_t { Wrap = 0, Columns = 1 };

FlowResult flow_lines(FlowMode mode, LayoutContext& context, const std::vector<NodeId>& children,
                      double h_spacing, std::optional<double> width);

// Line alignment: 0 top, 1 center, 2 bottom.
class FlowLayout final : public LayoutBehaviour {
public:
    FlowLayout(double h_spacing, double v_spacing, std::uint8_t line_alignment, FlowMode mode)
        : h_spacing_(h_spacing), v_spacing_(v_spacing), line_alignment_(line_alignment), mode_(mode) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;

private:
    double h_spacing_;
    double v_spacing_;
    std::uint8_t line_alignment_;
    FlowMode mode_;
};

enum class ScrollAxis : std::uint8_t { Vertical = 0, Horizontal = 1 };

// One content child given the room it wants along the scrolling axis; the
// content size goes to the native scroll container.
class ScrollLayout final : public LayoutBehaviour {
public:
    ScrollLayout(Insets insets, ScrollAxis axis) : insets_(insets), axis_(axis) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;

private:
    Insets insets_;
    ScrollAxis axis_;
};

// The panes of the navigation split view and of the navigation stack. The
// shared cells are written by the navigation piece, never while layout
// runs; mode 0 shares the width side by side, 1 gives every pane the full
// width, 2 and above give the sidebar its fixed width and the others the
// full width. Measurement belongs to the navigation pieces.
struct NavSplitState {
    // Under this width the sidebar takes no room beside the other panes.
    std::optional<double> collapse_width;
    // The sidebar's width beside the content (one more for its divider).
    double sidebar_width = 240.0;
    std::shared_ptr<std::map<NodeId, Size>> page_sizes;
    std::shared_ptr<std::uint8_t> mode;
    std::shared_ptr<std::optional<NodeId>> sidebar;
    std::shared_ptr<std::optional<NodeId>> inspector;
    std::shared_ptr<bool> inspector_visible;
    double inspector_width = 300.0;
};

// The state of a navigation stack without a sidebar: mode 1, no panes,
// the inspector visible and 300 wide; each cell a new one.
NavSplitState nav_stack_layout_state(std::shared_ptr<std::map<NodeId, Size>> page_sizes);

// Abstract: the navigation pieces derive from it and give the measure.
class NavSplitLayout : public LayoutBehaviour {
public:
    explicit NavSplitLayout(NavSplitState state) : state_(std::move(state)) {}
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    const NavSplitState& state() const { return state_; }

private:
    NavSplitState state_;
};

}  // namespace vesk_core
