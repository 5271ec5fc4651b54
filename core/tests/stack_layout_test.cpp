/*
 * Exercises StackLayout through real trees of fixed-size boxes, spacers and filling children. A
 * test builds its nodes, gathers them with the stack helper, then either measures the stack under
 * an offered size or places it in an exact frame and reads the children's frames back. Between
 * them the tests cover sharing of free space, squeezing on overflow, alignment, direction and
 * flattening, along with weights and spacings that ordinary arithmetic cannot handle. Measuring
 * and placing are checked apart because an offer may leave an axis open, while a frame never does.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tree_test_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/layout/stack_layout.h"

namespace vesk_core::testing {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

class Stacks : public TreeTest {
protected:
    // Children are appended in the order given, which is the order they are laid out along the
    // axis.
    NodeId stack(double spacing, StackAlignment alignment, StackAxis axis,
                 std::initializer_list<NodeId> children) {
        const NodeId s = layout_node_of(std::make_shared<StackLayout>(spacing, alignment, axis));
        for (NodeId c : children) tree().append_child(s, c);
        return s;
    }
    void place(NodeId node, double w, double h) { layout_node(tree(), node, Frame{0, 0, w, h}, true, 0, 0); }
    // The frame is an optional read without a check, so the node must have been placed first. A
    // flattened group, for one, never gets a frame.
    Frame at(NodeId node) { return *tree().frame(node); }
};

TEST_F(Stacks, VerticalStackSqueezesOverflowFromTheEnd) {
    const NodeId a = sized(10, 20);
    const NodeId b = sized(30, 30);
    // With neither side fixed, this wrapper hands its offer on to the leaf, whose measure cache
    // then shows the height that was asked for.
    const NodeId c = layout_node_of(std::make_shared<FixedSizeLayout>(std::nullopt, std::nullopt));
    const NodeId c_leaf = sized(20, 40);
    tree().append_child(c, c_leaf);
    const NodeId s = stack(8, StackAlignment::Start, StackAxis::Vertical, {a, b, c});
    // With nothing offered, each child keeps its natural size: 20 + 30 + 40 plus two gaps of 8
    // makes 106, and the widest child gives 30.
    EXPECT_EQ(measure_cached(tree(), s, {}), (Size{30, 106}));
    // Offered 80: the third is asked again with 80 − 16 − 50 = 14.
    const auto sizes = [&] {
        LayoutContext ctx(tree(), s, 0, 0, 0, 0, false);
        return stack_measure_children(StackAxis::Vertical, ctx, {a, b, c}, 8, {std::nullopt, 80.0});
    }();
    EXPECT_EQ(sizes[0], (Size{10, 20}));
    EXPECT_EQ(sizes[1], (Size{30, 30}));
    // The unbounded measure above went through the same leaf, so the newest cache entry is the one
    // to read. Keys are stored quantised, hence the same conversion on the expected value.
    EXPECT_EQ(tree().node(c_leaf)->measure_cache.back().height_key, quantise(14.0));
}

TEST_F(Stacks, SpacerTakesTheFreeSpaceOfAHorizontalStack) {
    const NodeId a = sized(50, 10);
    const NodeId gap = wrapper(spacer());
    const NodeId b = sized(50, 10);
    const NodeId s = stack(0, StackAlignment::Start, StackAxis::Horizontal, {a, gap, b});
    // Offered 300, the spacer takes 300 − 50 − 50 = 200. With no width offered there is no free
    // space to hand out, so the spacer adds nothing and the stack is 100 wide.
    EXPECT_EQ(measure_cached(tree(), s, {300.0, std::nullopt}).width, 300);
    EXPECT_EQ(measure_cached(tree(), s, {}).width, 100);
    place(s, 300, 10);
    EXPECT_EQ(at(gap), (Frame{50, 0, 200, 0}));
    EXPECT_EQ(at(b).x, 250);
}

TEST_F(Stacks, FillingChildrenShareByWeight) {
    struct Case {
        const char* name;
        double w1;
        double w2;
        double expect1;
        double expect2;
    };
    // The free width is 200, so weights 1 and 3 give 200 × 1 ÷ 4 = 50 and 150. Two weights of
    // 1e308 already overflow when added. Two of 1e307 add up to a finite 2e307, but 1e307 × 200
    // does not fit in a double, so that case reaches a later step of the sum.
    const Case cases[] = {
        {"1 and 3", 1, 3, 50, 150},
        {"0 counts as 1", 0, 1, 100, 100},
        {"negative counts as 1", -2, 3, 50, 150},
        // Weights past the range of the arithmetic share as their sizes say,
        // where weight × free ÷ total would be NaN.
        {"an infinite weight takes it all", kInfinity, 1, 200, 0},
        {"infinite weights share equally", kInfinity, kInfinity, 100, 100},
        {"weights whose total overflows", 1e308, 1e308, 100, 100},
        {"weights whose share overflows", 1e307, 1e307, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId x = layout_node_of(std::make_shared<FillLayout>(true, false), fills_width(c.w1));
        const NodeId y = layout_node_of(std::make_shared<FillLayout>(true, false), fills_width(c.w2));
        const NodeId s = stack(0, StackAlignment::Start, StackAxis::Horizontal, {x, y});
        place(s, 200, 10);
        EXPECT_EQ(at(x).width, c.expect1);
        EXPECT_EQ(at(y).width, c.expect2);
    }
}

// Spacers are not measured: a NaN share was their width, and the children
// after them stood at a NaN position, which the widgets show at 0.
TEST_F(Stacks, SpacersWithWeightsPastTheArithmeticKeepTheRowInOrder) {
    struct Case {
        const char* name;
        double before;
        double after;
        double x;
    };
    // The box leaves 300 − 20 = 280 free. Its x is the width of the first spacer: all of it, none
    // of it, or half.
    const Case cases[] = {
        {"an infinite weight before", kInfinity, 1, 280},
        {"an infinite weight after", 1, kInfinity, 0},
        {"weights whose total overflows", 1e308, 1e308, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutParams before = spacer();
        before.flex_weight = c.before;
        LayoutParams after = spacer();
        after.flex_weight = c.after;
        const NodeId a = wrapper(before);
        const NodeId box = sized(20, 10);
        const NodeId b = wrapper(after);
        const NodeId s = stack(0, StackAlignment::Start, StackAxis::Horizontal, {a, box, b});
        place(s, 300, 10);
        EXPECT_EQ(at(box).x, c.x);
        // The last spacer must end exactly at the stack's edge. A NaN anywhere in the row would
        // fail here too, since NaN equals nothing.
        EXPECT_EQ(at(b).x + at(b).width, 300);
    }
}

TEST_F(Stacks, TransparentChildrenAreFlattened) {
    LayoutParams transparent;
    transparent.is_transparent = 1;
    const NodeId group = wrapper(transparent);
    const NodeId a = sized(10, 10);
    const NodeId b = sized(10, 10);
    const NodeId c = sized(10, 10);
    for (NodeId id : {a, b, c}) tree().append_child(group, id);
    // The stack has a single child, yet its spacing applies between the three boxes inside the
    // group, so the last one stands at 2 × (10 + 5) = 30.
    const NodeId s = stack(5, StackAlignment::Start, StackAxis::Vertical, {group});
    EXPECT_EQ(measure_cached(tree(), s, {}).height, 40);  // 3 × 10 + 2 × 5
    place(s, 10, 40);
    EXPECT_EQ(at(c).y, 30);
    EXPECT_FALSE(tree().frame(group));  // neither measured nor placed
    EXPECT_TRUE(tree().node(group)->measure_cache.empty());
}

TEST_F(Stacks, AlignmentAcrossTheAxis) {
    struct Case {
        const char* name;
        StackAlignment alignment;
        StackAxis axis;
        double offset;
    };
    // A box of 10 in 100 leaves 90 across the axis: 0 at the start, 45 in the centre, 90 at the
    // end. Baseline falls back to the centre when the stack is vertical or no child has a
    // baseline.
    const Case cases[] = {
        {"vertical start", StackAlignment::Start, StackAxis::Vertical, 0},
        {"vertical center", StackAlignment::Center, StackAxis::Vertical, 45},
        {"vertical end", StackAlignment::End, StackAxis::Vertical, 90},
        {"vertical baseline centres", StackAlignment::Baseline, StackAxis::Vertical, 45},
        {"horizontal baseline without baselines centres", StackAlignment::Baseline,
         StackAxis::Horizontal, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId child = sized(10, 10);
        const NodeId s = stack(0, c.alignment, c.axis, {child});
        place(s, 100, 100);
        const Frame f = at(child);
        // The offset is read across the stack's axis, so x for a vertical stack and y for a
        // horizontal one.
        EXPECT_EQ(c.axis == StackAxis::Vertical ? f.x : f.y, c.offset);
    }
}

TEST_F(Stacks, BaselineAlignmentLinesUpTextBaselines) {
    const NodeId small = sized(10, 20);
    const NodeId big = sized(10, 40);
    mock().set_natural_baseline(tree().native_view(small), 15.0);
    mock().set_natural_baseline(tree().native_view(big), 30.0);
    const NodeId s = stack(0, StackAlignment::Baseline, StackAxis::Horizontal, {small, big});
    // The larger ascent is 30 and the larger descent is max(20 − 15, 40 − 30) = 10. The small box
    // moves down by 30 − 15 = 15 to meet the shared line.
    EXPECT_EQ(measure_cached(tree(), s, {}).height, 40);  // ascent 30 + descent 10
    place(s, 20, 40);
    EXPECT_EQ(at(small).y, 15);
    EXPECT_EQ(at(big).y, 0);
    LayoutContext ctx(tree(), root(), 0, 0, 0, 0, false);
    // The stack reports that line as its own baseline, so a stack around it can align to it.
    EXPECT_EQ(ctx.child_baseline(s, 20, 40), 30.0);
}

TEST_F(Stacks, RightToLeftRunsAHorizontalStackFromTheRight) {
    set_rtl(true);
    const NodeId a = sized(50, 10);
    const NodeId b = sized(20, 10);
    const NodeId s = stack(0, StackAlignment::Start, StackAxis::Horizontal, {a, b});
    // Positions count back from the right edge: 300 − 50 = 250, then 250 − 20 = 230.
    place(s, 300, 10);
    EXPECT_EQ(at(a).x, 250);
    EXPECT_EQ(at(b).x, 230);
}

TEST_F(Stacks, TakesRemainingHeightAfterTheFixedChildren) {
    LayoutParams rest;
    rest.takes_remaining_height = 1;
    const NodeId top = sized(10, 30);
    const NodeId fill = layout_node_of(std::make_shared<FillLayout>(false, true), rest);
    const NodeId s = stack(10, StackAlignment::Start, StackAxis::Vertical, {fill, top});
    // The filling child comes first in the stack, but its height depends on the fixed child after
    // it, which then starts at 60 + 10 = 70.
    place(s, 10, 100);
    EXPECT_EQ(at(fill).height, 60);  // 100 − 30 − 10
    EXPECT_EQ(at(top).y, 70);
}

TEST_F(Stacks, OverflowWithinHalfAPixelIsNotReported) {
    // report_overflow has no effect; the squeeze still keeps children inside.
    const NodeId a = sized(50, 10);
    // Together the boxes need 100.4 in a width of 100, an overflow of 0.4.
    const NodeId b = sized(50.4, 10);
    const NodeId s = stack(0, StackAlignment::Start, StackAxis::Horizontal, {a, b});
    place(s, 100, 10);
    EXPECT_EQ(at(b).x, 50);
}

// A spacing computed from an unknown size is NaN: it lays out as no gap,
// so the children still follow one another instead of all landing at the
// stack's origin, and the stack still has a size.
TEST_F(Stacks, ANaNSpacingLaysOutAsNoGap) {
    struct Case {
        const char* name;
        StackAxis axis;
        StackAlignment alignment;
    };
    const Case cases[] = {
        {"vertical", StackAxis::Vertical, StackAlignment::Start},
        {"horizontal", StackAxis::Horizontal, StackAlignment::Start},
        {"horizontal by baseline", StackAxis::Horizontal, StackAlignment::Baseline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId a = sized(10, 20);
        const NodeId b = sized(30, 30);
        const NodeId d = sized(5, 5);
        const NodeId s = stack(std::numeric_limits<double>::quiet_NaN(), c.alignment, c.axis, {a, b, d});
        const bool h = c.axis == StackAxis::Horizontal;
        // Without gaps the sizes simply add up along the axis: 10 + 30 + 5 = 45 across, or 20 + 30
        // + 5 = 55 down. The other side is the largest child, 30 in both cases.
        EXPECT_EQ(measure_cached(tree(), s, {}), h ? (Size{45, 30}) : (Size{30, 55}));
        place(s, 200, 200);
        EXPECT_EQ(h ? at(b).x : at(b).y, h ? 10 : 20);
        EXPECT_EQ(h ? at(d).x : at(d).y, h ? 40 : 50);
    }
}

}  // namespace
}  // namespace vesk_core::testing
