#pragma once
// The layouts a navigation view uses where no native split widget draws
// it: two panes side by side (a sidebar of a chosen width at the leading
// edge, the content after a gap), and a content pane with a floating panel
// that is kept inside the frame.
//
// The two-pane split follows the node's alignment record
// (vesk/core/layout/node_alignment.h) when the record applies and leaves at
// least 200 points to both panes; otherwise it uses its own widths.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/layout/node_alignment.h"
#include "vesk/pieces/decorators/decorated.h"

namespace vesk_pieces {

inline constexpr double kTwoPaneDefaultSidebar = 300.0;
inline constexpr double kTwoPaneMinimumPane = 200.0;
inline constexpr double kFloatingPanelWidth = 220.0;

// A negative sidebar or gap counts as 0, as does a NaN gap; a NaN sidebar
// as none given.
struct TwoPaneState {
    std::optional<double> sidebar_width;
    double gap = 0.0;
};

// The sidebar's width and where the content starts.
struct TwoPaneSplit {
    double sidebar = 0.0;
    double content_start = 0.0;
};

// The split for an available width `width` from the configuration alone.
TwoPaneSplit plain_two_pane_split(const TwoPaneState& state, double width);

// The split with the node's alignment record taken into account: `origin`
// is the node's horizontal origin within the window, when known.
TwoPaneSplit two_pane_split(const TwoPaneState& state, double width, const vesk_core::NodeAlignment& alignment,
                            std::optional<double> origin, bool right_to_left);

class TwoPaneLayout final : public vesk_core::LayoutBehaviour {
public:
    explicit TwoPaneLayout(TwoPaneState state) : state_(state) {}
    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override;
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override;

private:
    TwoPaneSplit split(vesk_core::LayoutContext& context, double width) const;
    TwoPaneState state_;
};

class TwoPane : public Decoratable<TwoPane> {
public:
    TwoPane(BoxedPiece sidebar, BoxedPiece content, std::optional<double> sidebar_width, double gap)
        : sidebar_(std::move(sidebar)), content_(std::move(content)), state_{sidebar_width, gap} {}
    // The layout node; its sidebar and content are built into it in that
    // order, and an effect lays it out again when its alignment changes.
    NodeId build(NodeId parent) &&;

private:
    BoxedPiece sidebar_;
    BoxedPiece content_;
    TwoPaneState state_;
};

// The floating panel's stored position, shared with whoever moves it.
struct PanelPosition {
    double x = 0.0;
    double y = 0.0;
};

class FloatingPanelLayout final : public vesk_core::LayoutBehaviour {
public:
    explicit FloatingPanelLayout(std::shared_ptr<PanelPosition> position) : position_(std::move(position)) {}
    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override;
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override;

private:
    std::shared_ptr<PanelPosition> position_;
};

// Where a panel of size (w, h) goes in a frame of (width, height): the
// stored position, moved inside the frame when the frame is larger than one
// point both ways.
PanelPosition floating_panel_origin(PanelPosition stored, double panel_width, double panel_height, double width,
                                    double height);

class FloatingPanel : public Decoratable<FloatingPanel> {
public:
    FloatingPanel(BoxedPiece content, BoxedPiece panel, std::shared_ptr<PanelPosition> position)
        : content_(std::move(content)), panel_(std::move(panel)), position_(std::move(position)) {}
    NodeId build(NodeId parent) &&;

private:
    BoxedPiece content_;
    BoxedPiece panel_;
    std::shared_ptr<PanelPosition> position_;
};

}  // namespace vesk_pieces
