/*
 * Divides a width between a sidebar and a content pane, and lays a movable panel with its content.
 * The arithmetic sits in free functions that need no node tree; the layouts supply width,
 * alignment, window origin and direction. An aligned split replaces the plain one only if both
 * panes keep their minimum width. Both layouts tell their children apart by order alone, so the
 * builds must add them in that order.
 */
#include "vesk/pieces/layout/two_pane.h"

#include <algorithm>
#include <cmath>

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces {
namespace {

// std::min that keeps `configured` when `limit` is NaN.
double min_keeping(double configured, double limit) { return std::isnan(limit) ? configured : std::min(configured, limit); }

// A negative sidebar or gap would overlap the panes or push the content past
// the width: such sizes count as 0, as does a NaN gap, and a NaN sidebar as
// none given.
TwoPaneState honoured(const TwoPaneState& state) {
    TwoPaneState out{std::nullopt, state.gap > 0 ? state.gap : 0.0};
    if (state.sidebar_width && !std::isnan(*state.sidebar_width)) out.sidebar_width = std::max(*state.sidebar_width, 0.0);
    return out;
}

}  // namespace

// The gap is limited to the width first and the sidebar to what is left, so the content does not
// start past the width. With width 800, gap 10 and sidebar 250 the content starts at 260; with no
// sidebar given, it is 395 wide and the content starts at 405.
TwoPaneSplit plain_two_pane_split(const TwoPaneState& given, double width) {
    const TwoPaneState state = honoured(given);
    const double gap = min_keeping(state.gap, width);
    const double available = width - gap;
    const double sidebar = state.sidebar_width ? min_keeping(*state.sidebar_width, available) : available * 0.5;
    return TwoPaneSplit{sidebar, gap + sidebar};
}

TwoPaneSplit two_pane_split(const TwoPaneState& state, double width, const vesk_core::NodeAlignment& alignment,
                            std::optional<double> origin, bool right_to_left) {
    const TwoPaneSplit plain = plain_two_pane_split(state, width);
    if (!alignment.applies()) return plain;
    // These are window coordinates from the left. With offset 320, split width 24 and total 1000,
    // left to right gives a sidebar of 320 and content at 344; right to left mirrors that to 656
    // and 680.
    const double a = alignment.split_offset();
    const double b = alignment.split_width();
    const double c = alignment.total_width();
    double sidebar;
    double start;
    double inset;
    if (!right_to_left) {
        sidebar = a;
        start = a + b;
        // The inset is how far this layout starts from the window's leading edge. When the origin
        // is unknown, the layout is taken to end at the trailing edge, so all the missing width
        // lies before it.
        inset = origin ? *origin : c - width;
    } else {
        sidebar = c - (a + b);
        start = c - a;
        inset = origin ? c - (*origin + width) : c - width;
    }
    inset = std::max(inset, 0.0);
    // Moves both from window to local coordinates: with inset 20, a sidebar of 320 and a start of
    // 344 become 300 and 324.
    sidebar -= inset;
    start -= inset;
    const double remaining = width - start;
    // Comparisons written so that a NaN falls back to the plain split.
    if (!(sidebar >= kTwoPaneMinimumPane) || !(remaining >= kTwoPaneMinimumPane)) return plain;
    return TwoPaneSplit{sidebar, start};
}

TwoPaneSplit TwoPaneLayout::split(vesk_core::LayoutContext& context, double width) const {
    // Read untracked: layout is no effect; the build's alignment effect is
    // what follows the record.
    const vesk_core::NodeAlignment alignment =
        vesk_reactive::untrack([&] { return vesk_core::node_alignment_untracked(context.node()); });
    return two_pane_split(state_, width, alignment, context.window_origin_x(), context.is_right_to_left());
}

vesk_core::Size TwoPaneLayout::measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                                       vesk_core::SizeProposal proposal) {
    const TwoPaneState state = honoured(state_);
    // With no width proposed, asks for the sidebar, the gap and a content pane of minimum width.
    const double width = proposal.width.value_or(state.sidebar_width.value_or(kTwoPaneDefaultSidebar) + state.gap +
                                                 kTwoPaneMinimumPane);
    const TwoPaneSplit s = split(context, width);
    if (children.empty()) return {width, proposal.height.value_or(0.0)};
    const vesk_core::Size side = context.measure_child(children[0], vesk_core::SizeProposal{s.sidebar, proposal.height});
    double height = std::max(side.height, 0.0);
    if (children.size() > 1) {
        const vesk_core::Size content = context.measure_child(
            children[1], vesk_core::SizeProposal{std::max(width - s.content_start, 0.0), proposal.height});
        // A NaN content height is skipped, so the sidebar's height stands.
        if (!std::isnan(content.height)) height = std::max(height, std::max(content.height, 0.0));
    }
    return {width, proposal.height.value_or(height)};
}

void TwoPaneLayout::place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                          vesk_core::Frame bounds) {
    const TwoPaneSplit s = split(context, bounds.width);
    if (!children.empty()) context.place_child(children[0], vesk_core::Frame{0, 0, s.sidebar, bounds.height});
    if (children.size() > 1) {
        context.place_child(children[1], vesk_core::Frame{s.content_start, 0,
                                                          std::max(bounds.width - s.content_start, 0.0), bounds.height});
    }
}

NodeId TwoPane::build(NodeId parent) && {
    const NodeId node = vesk_core::add_layout_node(parent, std::make_shared<TwoPaneLayout>(state_), {}, false);
    // The sidebar must be added first: the layout takes child 0 as the sidebar and child 1 as the
    // content.
    build_boxed(std::move(sidebar_), node);
    build_boxed(std::move(content_), node);
    vesk_reactive::property_effect([node] { return vesk_core::node_alignment(node); },
                                   [node](const vesk_core::NodeAlignment&) {
                                       // The node may be gone by the time the effect runs.
                                       if (!vesk_core::tree_contains(node)) return;
                                       vesk_core::tree_invalidate_layout(node);
                                       vesk_core::tree_relayout();
                                   });
    return node;
}

// Keeps the panel inside the area without changing the stored position, so it returns there once
// there is room. Stored at 700, 50, a panel of 200 by 100 in 800 by 600 shows at 600, 50; one
// larger than the area starts at 0.
PanelPosition floating_panel_origin(PanelPosition stored, double panel_width, double panel_height, double width,
                                    double height) {
    // An area of at most 1 in either direction, or a NaN one, gives no usable limit.
    if (!(width > 1.0 && height > 1.0)) return stored;
    return PanelPosition{std::max(std::min(stored.x, width - panel_width), 0.0),
                         std::max(std::min(stored.y, height - panel_height), 0.0)};
}

vesk_core::Size FloatingPanelLayout::measure(vesk_core::LayoutContext&, const std::vector<NodeId>&,
                                             vesk_core::SizeProposal proposal) {
    // Takes what is proposed and does not ask the children; a missing side counts as 0.
    return {proposal.width.value_or(0.0), proposal.height.value_or(0.0)};
}

void FloatingPanelLayout::place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                                vesk_core::Frame bounds) {
    if (children.empty()) return;
    context.measure_child(children[0], vesk_core::SizeProposal{bounds.width, bounds.height});
    context.place_child(children[0], vesk_core::Frame{0, 0, bounds.width, bounds.height});
    if (children.size() < 2) return;
    const vesk_core::Size panel =
        context.measure_child(children[1], vesk_core::SizeProposal{kFloatingPanelWidth, std::nullopt});
    // The position is read through the pointer at each placement, so a moved panel shows at the
    // next layout pass.
    const PanelPosition at = floating_panel_origin(*position_, panel.width, panel.height, bounds.width, bounds.height);
    context.place_child(children[1], vesk_core::Frame{at.x, at.y, panel.width, panel.height});
}

NodeId FloatingPanel::build(NodeId parent) && {
    const NodeId node = vesk_core::add_layout_node(parent, std::make_shared<FloatingPanelLayout>(position_), {}, false);
    // Content first, panel second: the layout stretches child 0 over the bounds and places child 1
    // at the panel's position.
    build_boxed(std::move(content_), node);
    build_boxed(std::move(panel_), node);
    return node;
}

}  // namespace vesk_pieces
