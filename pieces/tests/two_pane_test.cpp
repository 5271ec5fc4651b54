// The two-pane and floating-panel layouts: their split and clamp rules, and
// both laid out in a tree over the mock toolkit.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "piece_test_support.h"
#include "vesk/core/layout/node_alignment.h"
#include "vesk/pieces/layout/two_pane.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::NodeAlignment;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

NodeAlignment active_alignment(double offset, double width, double total) {
    NodeAlignment a;
    a.values = {offset, 0, width, 0, total, 0};
    a.active = 1;
    a.state = 1;
    return a;
}

TEST(TwoPaneSplit, PlainSplitFollowsWidthGapAndConfiguredSidebar) {
    struct Case {
        std::optional<double> sidebar;
        double gap;
        double width;
        double want_sidebar;
        double want_start;
    };
    const Case cases[] = {
        {std::nullopt, 0, 1000, 500, 500},  // half of what is left
        {300.0, 1, 250, 249, 250},          // the sidebar gives way, the content is 0 wide
        {300.0, 8, 1000, 300, 308},
        {std::nullopt, 20, 10, 0, 10},      // the gap is at most the width
        {300.0, 8, kNaN, 300, 308},         // a NaN width keeps the configured values
        // A configuration no split can honour still gives panes of no
        // negative width that add up to the width: a NaN sidebar is taken
        // as none given, negative sizes and a NaN gap as 0.
        {-50.0, 8, 320, 0, 8},
        {-50.0, 8, 0, 0, 0},
        {kNaN, 8, 328, 160, 168},
        {kNaN, 8, 1, 0, 1},
        {300.0, -20, 1000, 300, 300},
        {std::nullopt, -20, 360, 180, 180},
        {std::nullopt, kNaN, 320, 160, 160},
    };
    for (const Case& c : cases) {
        const TwoPaneSplit s = plain_two_pane_split(TwoPaneState{c.sidebar, c.gap}, c.width);
        EXPECT_EQ(s.sidebar, c.want_sidebar) << c.width << " " << c.gap;
        EXPECT_EQ(s.content_start, c.want_start) << c.width << " " << c.gap;
    }
}

TEST(TwoPaneSplit, AnAlignmentIsFollowedOnlyWhenItAppliesAndLeavesRoomForBothPanes) {
    const TwoPaneState state{std::nullopt, 0};
    struct Case {
        const char* name;
        NodeAlignment alignment;
        std::optional<double> origin;
        bool rtl;
        double want_sidebar;
        double want_start;
    };
    NodeAlignment unset = active_alignment(300, 1, 1000);
    unset.state = NodeAlignment::kUnset;
    NodeAlignment no_common_bit = active_alignment(300, 1, 1000);
    no_common_bit.state = 2 | 4;
    no_common_bit.active = 1;
    const Case cases[] = {
        {"follows", active_alignment(300, 1, 1000), 0.0, false, 300, 301},
        {"origin inset", active_alignment(300, 1, 1000), 50.0, false, 250, 251},
        {"unknown origin", active_alignment(300, 1, 1000), std::nullopt, false, 300, 301},
        {"unknown origin, wider window", active_alignment(300, 1, 1200), std::nullopt, false, 500, 500},
        {"too narrow sidebar", active_alignment(150, 1, 1000), 0.0, false, 500, 500},
        {"too narrow content", active_alignment(850, 1, 1000), 0.0, false, 500, 500},
        {"unset", unset, 0.0, false, 500, 500},
        {"no common bit", no_common_bit, 0.0, false, 500, 500},
        {"right to left", active_alignment(300, 1, 1000), 0.0, true, 699, 700},
    };
    for (const Case& c : cases) {
        const TwoPaneSplit s = two_pane_split(state, 1000, c.alignment, c.origin, c.rtl);
        EXPECT_EQ(s.sidebar, c.want_sidebar) << c.name;
        EXPECT_EQ(s.content_start, c.want_start) << c.name;
    }
}

TEST(FloatingPanelOrigin, StaysInsideFramesLargerThanOnePoint) {
    struct Case {
        PanelPosition stored;
        double width;
        double height;
        PanelPosition want;
    };
    const Case cases[] = {
        {{10, 10}, 400, 300, {10, 10}},
        {{390, 10}, 400, 300, {180, 10}},    // right edge touches the frame
        {{10, 290}, 400, 300, {10, 200}},    // bottom edge too
        {{-5, -5}, 400, 300, {0, 0}},
        {{390, 290}, 1, 300, {390, 290}},    // a frame of width 1 keeps the position
        {{10, 10}, 100, 50, {0, 0}},         // a panel larger than the frame sits at 0
    };
    for (const Case& c : cases) {
        const PanelPosition at = floating_panel_origin(c.stored, 220, 100, c.width, c.height);
        EXPECT_EQ(at.x, c.want.x) << c.stored.x << "," << c.stored.y << " in " << c.width;
        EXPECT_EQ(at.y, c.want.y) << c.stored.x << "," << c.stored.y << " in " << c.width;
    }
}

class LayoutTree : public PieceTest {
protected:
    vesk_core::Frame frame(NodeId n) {
        const std::optional<vesk_core::Frame> f = vesk_core::tree_frame(n);
        EXPECT_TRUE(f.has_value());
        return f.value_or(vesk_core::Frame{});
    }
};

TEST_F(LayoutTree, TwoPanePlacesItsPanesAndFollowsItsAlignmentRecord) {
    vesk_core::tree_set_root_size(1000, 300);
    const NodeId pane = TwoPane(box_piece(SizedPiece(10, 40)), box_piece(SizedPiece(10, 60)), std::nullopt, 0).build(root());
    vesk_core::tree_relayout();
    const std::vector<NodeId> panes = children(pane);
    ASSERT_EQ(panes.size(), 2u);
    const double width = frame(pane).width;
    EXPECT_EQ(frame(panes[0]).width, width * 0.5);
    EXPECT_EQ(frame(panes[1]).x, width * 0.5);

    // A window-level split the node's record names: the panes line up with it.
    vesk_core::set_node_alignment(pane, active_alignment(220, 1, width));
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(frame(panes[0]).width, 220);
    EXPECT_EQ(frame(panes[1]).x, 221);
    EXPECT_EQ(frame(panes[1]).width, width - 221);
}

// A pane that goes takes its alignment record along: panes built and
// removed again and again (a content-list page opened, left and opened
// again, or rebuilt as the window crosses its width) leave no record and
// no live signal behind.
TEST_F(LayoutTree, ARemovedTwoPaneLeavesNoAlignmentRecord) {
    auto records = [] {
        const std::shared_ptr<vesk_core::AlignmentRecords>& all = vesk_core::core_state().alignments;
        return all ? all->records.borrow()->size() : std::size_t{0};
    };
    for (int round = 0; round < 3; ++round) {
        const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
        const NodeId pane = vesk_reactive::with_owner(owner, [&] {
            return TwoPane(box_piece(SizedPiece(10, 40)), box_piece(SizedPiece(10, 60)), std::nullopt, 0).build(root());
        });
        vesk_core::tree_relayout();
        ASSERT_EQ(records(), 1u) << round;
        const vesk_reactive::Signal<NodeAlignment> signal =
            vesk_core::core_state().alignments->records.borrow()->at(pane).signal;
        // Its owner goes first, as a replaced region's does, or last.
        if (round != 1) vesk_reactive::Owner::dispose(owner);
        vesk_core::tree_remove_node(pane);
        vesk_reactive::Runtime::run_turn();
        if (round == 1) vesk_reactive::Owner::dispose(owner);
        EXPECT_EQ(records(), 0u) << round;
        EXPECT_FALSE(signal.try_get().has_value()) << round;
    }
}

TEST_F(LayoutTree, UnproposedTwoPaneMeasuresItsDefaultWidth) {
    const NodeId pane = TwoPane(box_piece(SizedPiece(10, 40)), box_piece(SizedPiece(10, 60)), std::nullopt, 0).build(root());
    TwoPaneLayout layout(TwoPaneState{std::nullopt, 0});
    const vesk_core::Size size = vesk_core::with_tree([&](vesk_core::ElementTree& t) {
        vesk_core::LayoutContext context(static_cast<vesk_core::Tree&>(t), pane, 0, 0, 0, 0, false);
        return layout.measure(context, children(pane), vesk_core::SizeProposal{});
    });
    EXPECT_EQ(size.width, 500);  // 300 + 0 + 200
    EXPECT_EQ(size.height, 60);  // the taller pane
}

TEST_F(LayoutTree, UnproposedTwoPaneWithAnIllFormedConfigurationMeasuresAWidth) {
    struct Case {
        std::optional<double> sidebar;
        double gap;
        double width;
    };
    const Case cases[] = {
        {kNaN, 0, 500},              // as though no sidebar were given
        {-50.0, 8, 208},             // no sidebar width, the gap and the content's 200
        {std::nullopt, kNaN, 500},
    };
    for (const Case& c : cases) {
        const NodeId pane =
            TwoPane(box_piece(SizedPiece(10, 40)), box_piece(SizedPiece(10, 60)), c.sidebar, c.gap).build(root());
        TwoPaneLayout layout(TwoPaneState{c.sidebar, c.gap});
        const vesk_core::Size size = vesk_core::with_tree([&](vesk_core::ElementTree& t) {
            vesk_core::LayoutContext context(static_cast<vesk_core::Tree&>(t), pane, 0, 0, 0, 0, false);
            return layout.measure(context, children(pane), vesk_core::SizeProposal{});
        });
        EXPECT_EQ(size.width, c.width) << c.gap;
    }
}

TEST_F(LayoutTree, FloatingPanelFillsWithTheContentAndClampsThePanel) {
    auto position = std::make_shared<PanelPosition>(PanelPosition{1000, 5});
    const NodeId host = FloatingPanel(box_piece(SizedPiece(10, 10)), box_piece(SizedPiece(120, 30)), position)
                            .frame(400, 300)
                            .build(root());
    vesk_core::tree_relayout();
    const NodeId layout = children(host).at(0);
    const std::vector<NodeId> parts = children(layout);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(frame(parts[0]).width, 400);
    EXPECT_EQ(frame(parts[0]).height, 300);
    EXPECT_EQ(frame(parts[1]).x, 400 - 120);
    EXPECT_EQ(frame(parts[1]).y, 5);
}

}  // namespace
}  // namespace vesk_pieces::testing
