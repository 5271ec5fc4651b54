#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tree_test_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/window_functions.h"

namespace vesk_core::testing {
namespace {

// Answers a fixed size and counts its measurements.
class Counting final : public LayoutBehaviour {
public:
    explicit Counting(Size size) : size_(size) {}
    int measures = 0;
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override {
        ++measures;
        return size_;
    }
    void place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) override {
        for (NodeId child : children) c.place_child(child, Frame{10, 0, 30, b.height});
    }

private:
    Size size_;
};

using LayoutEngine = TreeTest;

TEST(Quantise, TenthsRoundedHalfAwayFromZeroAndClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> in;
        std::uint64_t key;
    };
    const Case cases[] = {
        {100.04, 1000}, {100.0, 1000}, {100.05, 1001}, {0.05, 1}, {-3.0, 0}, {nan, 0},
        {std::nullopt, std::numeric_limits<std::uint64_t>::max()},
        {1e30, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(quantise(c.in), c.key);
}

TEST_F(LayoutEngine, MeasureCacheHitsWithinATenthOfAPixel) {
    auto counting = std::make_shared<Counting>(Size{10, 10});
    const NodeId n = layout_node_of(counting);
    measure_cached(tree(), n, {100.04, std::nullopt});
    measure_cached(tree(), n, {100.0, std::nullopt});
    EXPECT_EQ(counting->measures, 1);
    measure_cached(tree(), n, {100.05, std::nullopt});
    EXPECT_EQ(counting->measures, 2);
    // Negative and NaN share the key of 0; absent never matches a present one.
    measure_cached(tree(), n, {0.0, std::nullopt});
    measure_cached(tree(), n, {-5.0, std::nullopt});
    measure_cached(tree(), n, {std::nan(""), std::nullopt});
    EXPECT_EQ(counting->measures, 3);
    measure_cached(tree(), n, {std::nullopt, std::nullopt});
    EXPECT_EQ(counting->measures, 4);
    EXPECT_EQ(tree().node(n)->measure_cache.size(), 4u);
    measure_cached(tree(), n, {7.0, 7.0});  // a fifth proposal starts over
    EXPECT_EQ(tree().node(n)->measure_cache.size(), 1u);
    EXPECT_EQ(counting->measures, 5);
}

TEST_F(LayoutEngine, InvalidationEmptiesTheCache) {
    auto counting = std::make_shared<Counting>(Size{10, 10});
    const NodeId n = layout_node_of(counting);
    tree().append_child(root(), n);
    measure_cached(tree(), n, {50.0, 50.0});
    measure_cached(tree(), n, {50.0, 50.0});
    EXPECT_EQ(counting->measures, 1);
    tree().invalidate_layout(n);
    measure_cached(tree(), n, {50.0, 50.0});
    EXPECT_EQ(counting->measures, 2);
    EXPECT_EQ(measure_cached(tree(), NodeId{88, 1}, {1.0, 1.0}), (Size{0, 0}));
}

TEST_F(LayoutEngine, PlaceChildMirrorsInARightToLeftContext) {
    const NodeId a = label("a");
    const NodeId b = label("b");
    LayoutContext rtl(tree(), root(), 0, 0, 200, 100, true);
    rtl.place_child(a, Frame{10, 0, 30, 20});
    rtl.place_child_unmirrored(b, Frame{10, 0, 30, 20});
    EXPECT_EQ(tree().frame(a)->x, 160);
    EXPECT_EQ(tree().frame(b)->x, 10);
}

TEST_F(LayoutEngine, NativeGeometryIsSentOnlyForChangesAboveAQuarterPixel) {
    const NodeId n = label("n");
    layout_node(tree(), n, Frame{10, 10, 50, 20}, false, 0, 0);
    EXPECT_EQ(mock().count("place_view"), 1u);
    layout_node(tree(), n, Frame{10.2, 10.2, 50.2, 20.2}, false, 0, 0);
    EXPECT_EQ(mock().count("place_view"), 1u);
    EXPECT_EQ(tree().frame(n)->x, 10.2);
    layout_node(tree(), n, Frame{10.5, 10.2, 50.2, 20.2}, false, 0, 0);
    EXPECT_EQ(mock().count("place_view"), 2u);
    EXPECT_EQ(mock().widget(tree().native_view(n))->geometry, (Rect{10.5, 10.2, 50.2, 20.2}));
    // Window roots are sized by their windows.
    mock().clear_calls();
    layout_now();
    EXPECT_EQ(mock().calls_named("place_view").size(), 0u);
}

// Takes the width it is offered.
class OfferedWidth final : public LayoutBehaviour {
public:
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal p) override {
        return Size{p.width.value_or(0), 20};
    }
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override {}
};

// A window dragged slowly grows a pixel at a time, and each of six columns
// sharing its width a sixth of one: no single step passes the quarter pixel,
// but the widgets must still end where the layout puts them.
TEST_F(LayoutEngine, NativeGeometryFollowsAWindowResizedAPixelAtATime) {
    const NodeId row = layout_node_of(std::make_shared<StackLayout>(0, StackAlignment::Start, StackAxis::Horizontal),
                                      fills_width());
    tree().append_child(root(), row);
    std::vector<NodeId> columns;
    for (const char* kind : {"vesk.box", "vesk.box", "vesk.box", "vesk.box", "vesk.box", "vesk.canvas"}) {
        columns.push_back(
            tree().create_node(kind, {}, std::make_shared<OfferedWidth>(), fills_width(1), true, false, OwnerKey{}));
        tree().append_child(row, columns.back());
    }
    const NodeId canvas = columns.back();
    std::vector<NodeEvent> canvas_sizes;
    tree().add_handler(canvas, handler([&](const NodeEvent& e) { canvas_sizes.push_back(e); }));
    tree_relayout();
    for (int width = 401; width <= 430; ++width) {
        tree_window_resized(root(), width, 300);
        tree_relayout();
    }
    for (NodeId column : columns) {
        const Frame frame = *tree().frame(column);
        const std::optional<Rect> shown = mock().widget(tree().native_view(column))->geometry;
        ASSERT_TRUE(shown.has_value());
        EXPECT_NEAR(shown->x, frame.x, 0.25);
        EXPECT_NEAR(shown->width, frame.width, 0.25);
    }
    EXPECT_NEAR(tree().frame(columns.back())->width, 430.0 / 6, 1e-9);
    ASSERT_FALSE(canvas_sizes.empty());
    const auto* last = canvas_sizes.back().get_if<event::Resized>();
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->width, tree().frame(canvas)->width, 0.25);
}

TEST_F(LayoutEngine, CanvasGetsTheSizeEventOnlyWhenItsGeometryWasSent) {
    NodeId canvas;
    std::vector<NodeEvent> seen;
    with_tree([&](ElementTree& t) {
        canvas = t.create_node("vesk.canvas", {}, std::make_shared<FixedSizeLayout>(80.0, 40.0), {},
                               true, false, OwnerKey{});
        t.append_child(t.main_root(), canvas);
        t.add_handler(canvas, handler([&](const NodeEvent& e) { seen.push_back(e); }));
    });
    tree_relayout();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], NodeEvent(event::Resized{80, 40}));
    tree_relayout_from(canvas);  // same frame: nothing sent, no event
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(LayoutEngine, PassRunsOnlyWhenRequested) {
    const NodeId a = label("a");
    tree().append_child(root(), a);
    layout_now();
    mock().clear_calls();
    tree().node(a)->needs_layout = 1;
    tree().layout();
    EXPECT_EQ(mock().calls().size(), 0u);
    tree().set_root_size(400, 300);
    EXPECT_FALSE(tree().needs_layout_flag());
    tree().set_root_size(500, 300);
    EXPECT_TRUE(tree().needs_layout_flag());
    tree().layout();
    EXPECT_EQ(tree().frame(root()), (Frame{0, 0, 500, 300}));
}

TEST_F(LayoutEngine, FramesAreRelativeToTheNearestNativeAncestor) {
    const NodeId inset = layout_node_of(std::make_shared<InsetLayout>(Insets{5, 7, 0, 0}));
    const NodeId box = native("vesk.container");
    tree().node(box)->behaviour = std::make_shared<InsetLayout>(Insets{3, 2, 0, 0});
    const NodeId leaf = label("leaf");
    tree().append_child(root(), inset);
    tree().append_child(inset, box);
    tree().append_child(box, leaf);
    layout_now();
    EXPECT_EQ(tree().frame(box)->x, 7);
    EXPECT_EQ(tree().frame(box)->y, 5);
    EXPECT_EQ(tree().frame(leaf)->x, 2);  // in the box's own coordinates
    EXPECT_EQ(tree().frame(leaf)->y, 3);
    EXPECT_EQ(tree().offset_in(leaf, root()), (Point{9, 8}));
}

TEST_F(LayoutEngine, OffsetInALayoutAncestorIsMeasuredFromThatAncestor) {
    // Frames under a layout node are in its native ancestor's coordinates,
    // so the layout node's own origin is not part of the offset within it.
    const NodeId outer = layout_node_of(std::make_shared<InsetLayout>(Insets{5, 7, 0, 0}));
    const NodeId middle = layout_node_of(std::make_shared<InsetLayout>(Insets{3, 2, 0, 0}));
    const NodeId leaf = label("leaf");
    tree().append_child(root(), outer);
    tree().append_child(outer, middle);
    tree().append_child(middle, leaf);
    layout_now();
    ASSERT_EQ(tree().frame(middle)->x, 7);
    ASSERT_EQ(tree().frame(leaf)->x, 9);
    EXPECT_EQ(tree().offset_in(leaf, middle), (Point{2, 3}));
    EXPECT_EQ(tree().offset_in(leaf, outer), (Point{9, 8}));
    EXPECT_EQ(tree().offset_in(leaf, root()), (Point{9, 8}));
    EXPECT_EQ(tree().offset_in(middle, outer), (Point{7, 5}));
}

// Boxes in boxes as deep as a user's data goes: each column holds a leaf
// and the next column. Ten thousand levels overflowed the default 8 MiB
// stack; every leaf is now placed, each below the one before.
TEST_F(LayoutEngine, ColumnsNestedTenThousandDeepAreLaidOutToTheLastLeaf) {
    constexpr int kLevels = 10000;
    std::vector<NodeId> leaves;
    NodeId at = root();
    for (int i = 0; i < kLevels; ++i) {
        const NodeId column =
            layout_node_of(std::make_shared<StackLayout>(4.0, StackAlignment::Start, StackAxis::Vertical));
        tree().append_child(at, column);
        leaves.push_back(sized(5, 5));
        tree().append_child(column, leaves.back());
        at = column;
    }
    layout_now();
    EXPECT_EQ(tree().frame(leaves.front()), (Frame{0, 0, 5, 5}));
    EXPECT_EQ(tree().frame(leaves[5000]), (Frame{0, 5000 * 9.0, 5, 5}));
    EXPECT_EQ(tree().frame(leaves.back()), (Frame{0, (kLevels - 1) * 9.0, 5, 5}));
}

TEST_F(LayoutEngine, PopoverRootsAreSizedFromTheirWindow) {
    const NodeId anchor = label("a");
    tree().append_child(root(), anchor);
    const NodeId content = native("vesk.container");
    tree().node(content)->behaviour = std::make_shared<FixedSizeLayout>(2000.0, 2000.0);
    tree().roots().push_back(RootEntry{content, anchor, 0, 0});
    layout_now();
    EXPECT_EQ(tree().roots()[1].width, 320);
    EXPECT_EQ(tree().roots()[1].height, 276);
    EXPECT_EQ(mock().widget(tree().native_view(content))->size_request, (Size{320, 276}));
    tree().node(content)->behaviour = std::make_shared<FixedSizeLayout>(0.0, 0.0);
    tree().invalidate_layout(content);
    tree().layout();
    EXPECT_EQ(tree().roots()[1].width, 1);
    EXPECT_EQ(tree().roots()[1].height, 1);
}

TEST_F(LayoutEngine, RightToLeftScrollRevealsTheTrailingEdgeOnce) {
    set_rtl(true);
    const NodeId scroll = native("vesk.scroll");
    tree().node(scroll)->behaviour = std::make_shared<ScrollLayout>(Insets{}, ScrollAxis::Horizontal);
    tree().append_child(root(), scroll);
    const NodeId content = sized(300, 20);
    tree().append_child(scroll, content);
    layout_now();  // narrower than the 400 px viewport: nothing to reveal
    EXPECT_EQ(mock().count("scroll_to_offset"), 0u);
    mock().set_natural_size(tree().native_view(content), Size{500, 20});
    tree().invalidate_layout(content);
    layout_now();
    EXPECT_EQ(mock().count("scroll_to_offset"), 1u);
    EXPECT_EQ(mock().calls_named("scroll_to_offset")[0].detail, "499 0 1 1");
    mock().set_natural_size(tree().native_view(content), Size{600, 20});
    tree().invalidate_layout(content);
    layout_now();
    EXPECT_EQ(mock().count("scroll_to_offset"), 1u);  // already wider: no second reveal
    EXPECT_EQ(mock().widget(tree().native_view(scroll))->outer_size_request, (Size{600, 300}));
}

TEST_F(LayoutEngine, InvalidateAllRemeasuresEveryNode) {
    auto counting = std::make_shared<Counting>(Size{10, 10});
    const NodeId n = layout_node_of(counting);
    tree().append_child(root(), n);
    layout_now();
    const int before = counting->measures;
    tree().invalidate_all();
    tree().layout();
    EXPECT_GT(counting->measures, before);
}

TEST_F(LayoutEngine, SizeHookUpdatesTheWidgetWhenItsGeometryIsSent) {
    const NodeId box = native("vesk.container");
    tree().node(box)->behaviour = std::make_shared<FixedSizeLayout>(30.0, 30.0);
    std::vector<Size> seen;
    register_size_hook(box, [&](double w, double h) -> std::optional<std::any> {
        seen.push_back({w, h});
        return std::any(std::string("resize"));
    });
    tree().append_child(root(), box);
    tree().node(root())->behaviour = std::make_shared<FillLayout>(true, true);
    layout_now();
    EXPECT_EQ(seen, (std::vector<Size>{{400, 300}}));
    EXPECT_EQ(mock().widget(tree().native_view(box))->updates, 1u);
    remove_size_hook(box);
}

TEST_F(LayoutEngine, ChildBaselineIsCachedAndAskedOfLeavesNatively) {
    const NodeId l = label("text");
    LayoutContext c(tree(), root(), 0, 0, 0, 0, false);
    measure_cached(tree(), l, {});
    EXPECT_EQ(c.child_baseline(l, 32, 16), 12.0);
    EXPECT_EQ(c.child_baseline(l, 32, 16), 12.0);
    EXPECT_EQ(mock().count("measure_view"), 1u);
    const NodeId box = native("vesk.box");
    measure_cached(tree(), box, {});
    EXPECT_FALSE(c.child_baseline(box, 10, 10));
    EXPECT_FALSE(c.child_baseline(box, 10, 10));
    EXPECT_EQ(mock().count("measure_view"), 2u);  // "no baseline" is cached too
}

// Answers a size whose sides may be no number, as padding computed from an
// unknown size does.
class Answers final : public LayoutBehaviour {
public:
    explicit Answers(Size size) : size_(size) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override { return size_; }
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override {}

private:
    Size size_;
};

// A child whose measured size is not a number used to carry it into its
// stack: every later sibling then stood at a NaN or infinite position, which
// the widgets show at 0, on top of the first child.
TEST_F(LayoutEngine, ASizeThatIsNoNumberLaysOutAsZeroAndKeepsTheSiblingsApart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        for (const StackAxis axis : {StackAxis::Vertical, StackAxis::Horizontal}) {
            SCOPED_TRACE(::testing::Message() << "side " << bad << ", axis " << static_cast<int>(axis));
            fresh_tree();
            const NodeId stack = layout_node_of(std::make_shared<StackLayout>(4.0, StackAlignment::Start, axis));
            tree().append_child(root(), stack);
            const NodeId first = sized(20, 10);
            const NodeId odd = layout_node_of(std::make_shared<Answers>(Size{bad, bad}));
            const NodeId last = sized(20, 10);
            for (NodeId child : {first, odd, last}) tree().append_child(stack, child);
            EXPECT_EQ(measure_cached(tree(), odd, {100.0, 100.0}), (Size{0, 0}));
            layout_now();
            const bool row = axis == StackAxis::Horizontal;
            EXPECT_EQ(tree().frame(odd), row ? (Frame{24, 0, 0, 0}) : (Frame{0, 14, 0, 0}));
            EXPECT_EQ(tree().frame(last), row ? (Frame{28, 0, 20, 10}) : (Frame{0, 18, 20, 10}));
            EXPECT_EQ(tree().frame(stack), row ? (Frame{0, 0, 48, 10}) : (Frame{0, 0, 20, 28}));
        }
    }
}

// Finds its content changed while measuring it (a size it depends on, read
// as it measures), says so, and answers the new size from then on.
class ChangesWhileMeasured final : public LayoutBehaviour {
public:
    explicit ChangesWhileMeasured(bool every_time) : every_time_(every_time) {}
    int measures = 0;
    Size measure(LayoutContext& c, const std::vector<NodeId>&, SizeProposal) override {
        ++measures;
        const Size answer{width_, 10};
        if (every_time_ || measures == 1) {
            width_ = 50;
            c.tree().invalidate_layout(c.node());
        }
        return answer;
    }
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override {}

private:
    bool every_time_;
    double width_ = 10;
};

// An invalidation made while the node was being measured was wiped out
// when its answer was stored: the pass it asked for found the old size
// cached, and the node kept it until something else changed.
TEST_F(LayoutEngine, ANodeInvalidatedWhileMeasuredIsMeasuredAgainByTheNextPass) {
    auto changing = std::make_shared<ChangesWhileMeasured>(false);
    const NodeId n = layout_node_of(changing);
    tree().append_child(root(), n);
    layout_now();
    EXPECT_EQ(tree().frame(n)->width, 10);
    EXPECT_TRUE(tree().needs_layout_flag());
    tree().layout();
    EXPECT_EQ(tree().frame(n)->width, 50);
    EXPECT_EQ(changing->measures, 2);
    EXPECT_FALSE(tree().needs_layout_flag());

    // One that says so on every measure is still measured once per proposal
    // within a pass, however deep it sits: its ancestors keep their answers.
    fresh_tree();
    auto restless = std::make_shared<ChangesWhileMeasured>(true);
    NodeId at = root();
    for (int i = 0; i < 30; ++i) {
        const NodeId column =
            layout_node_of(std::make_shared<StackLayout>(2.0, StackAlignment::Center, StackAxis::Vertical));
        tree().append_child(at, column);
        tree().append_child(column, sized(5, 5));
        at = column;
    }
    const NodeId leaf = layout_node_of(restless);
    tree().append_child(at, leaf);
    layout_now();
    EXPECT_LE(restless->measures, 4);
    EXPECT_EQ(tree().frame(leaf)->width, 50);
}

}  // namespace
}  // namespace vesk_core::testing
