// The single-child and multi-child layout behaviours on small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tree_test_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/layout/container_layouts.h"

namespace vesk_core::testing {
namespace {

// Shared steps of the cases below: with() builds a container around its children, place() lays it
// out at the origin, and at() and measure() read the result. A container from with() is not
// attached to the root, so each one is laid out on its own.
class Behaviours : public TreeTest {
protected:
    // Children are appended in list order, which matters to the behaviours that treat the first
    // child differently or place one after another.
    NodeId with(std::shared_ptr<LayoutBehaviour> b, std::initializer_list<NodeId> children) {
        const NodeId n = layout_node_of(std::move(b));
        for (NodeId c : children) tree().append_child(n, c);
        return n;
    }
    void place(NodeId node, double w, double h) { layout_node(tree(), node, Frame{0, 0, w, h}, true, 0, 0); }
    // A node that was never laid out has no frame; the all -1 frame stands in for it, so a
    // comparison fails visibly instead of reading an empty optional.
    Frame at(NodeId node) { return tree().frame(node).value_or(Frame{-1, -1, -1, -1}); }
    // Goes through the measure cache, as layout does. An axis given as nullopt carries no
    // proposal, so the behaviour falls back to the child's own size or to its own rule.
    Size measure(NodeId node, std::optional<double> w, std::optional<double> h) {
        return measure_cached(tree(), node, {w, h});
    }
};

TEST_F(Behaviours, DefaultPlacesTheChildTopLeadingAtItsOwnSize) {
    const NodeId c = sized(40, 20);
    const NodeId n = with(std::make_shared<DefaultLayout>(), {c});
    place(n, 100, 100);
    EXPECT_EQ(at(c), (Frame{0, 0, 40, 20}));
    // Without a child the size is zero, not the proposed 5 by 5.
    EXPECT_EQ(measure(with(std::make_shared<DefaultLayout>(), {}), 5.0, 5.0), (Size{0, 0}));
}

TEST_F(Behaviours, AlignPlacesByFactorsWithoutNegativeOffsets) {
    struct Case {
        Alignment a;
        Size child;
        Frame expected;
    };
    // The offset is the free room times the factor: centred, (100 - 40) / 2 = 30 and (100 - 20) /
    // 2 = 40. In the last case the child is 20 wider than the room, so x stops at 0 instead of -20
    // while y still gets 80.
    const Case cases[] = {
        {Alignment::BottomTrailing, {40, 20}, {60, 80, 40, 20}},
        {Alignment::Center, {40, 20}, {30, 40, 40, 20}},
        {Alignment::TopLeading, {40, 20}, {0, 0, 40, 20}},
        {Alignment::BottomTrailing, {120, 20}, {0, 80, 120, 20}},
    };
    for (const Case& c : cases) {
        const NodeId child = sized(c.child.width, c.child.height);
        const NodeId n = with(std::make_shared<AlignLayout>(c.a), {child});
        place(n, 100, 100);
        EXPECT_EQ(at(child), c.expected);
    }
}

TEST_F(Behaviours, InsetAddsItsInsets) {
    const NodeId child = sized(50, 20);
    const NodeId n = with(std::make_shared<InsetLayout>(Insets{8, 16, 8, 16}), {child});
    // The second and fourth insets add to the width, 50 + 16 + 16 = 82, the first and third to the
    // height, 20 + 8 + 8 = 36.
    EXPECT_EQ(measure(n, std::nullopt, std::nullopt), (Size{82, 36}));
    place(n, 20, 10);  // smaller than its insets
    EXPECT_EQ(at(child), (Frame{16, 8, 50, 20}));
    // 20 - 32 would propose a negative width; the last cache entry shows that the child was asked
    // with 0 instead. Its frame above still keeps its own 50 by 20.
    EXPECT_EQ(tree().node(child)->measure_cache.back().width_key, quantise(0.0));
    EXPECT_EQ(measure(with(std::make_shared<InsetLayout>(Insets{1, 2, 3, 4}), {}), {}, {}), (Size{6, 4}));
}

TEST_F(Behaviours, FillTakesTheProposalOnItsAxes) {
    const NodeId child = sized(30, 20);
    const NodeId n = with(std::make_shared<FillLayout>(true, false), {child});
    EXPECT_EQ(measure(n, 100.0, 100.0), (Size{100, 20}));
    // With no width proposed there is nothing to fill, so the child's 30 is used.
    EXPECT_EQ(measure(n, std::nullopt, 100.0), (Size{30, 20}));
    place(n, 100, 100);
    EXPECT_EQ(at(child), (Frame{0, 0, 100, 20}));
}

TEST_F(Behaviours, FixedSizeWins) {
    const NodeId child = sized(70, 25);
    const NodeId both = with(std::make_shared<FixedSizeLayout>(20.0, 20.0), {child});
    EXPECT_EQ(measure(both, 500.0, 500.0), (Size{20, 20}));
    const NodeId label_child = label(std::string(50, 'x'));  // 400 px on one line
    const NodeId width_only = with(std::make_shared<FixedSizeLayout>(300.0, std::nullopt), {label_child});
    // At 8 px a character 37 fit in 300, so 50 characters need two lines of 16 px. The fixed width
    // has to reach the child as its proposal, or the height would come out as 16.
    EXPECT_EQ(measure(width_only, std::nullopt, std::nullopt), (Size{300, 32}));  // wrapped at 300
}

TEST_F(Behaviours, ListCellInsetsAndEdgeToEdge) {
    const ListCellProps props{8, 12, 8, 12, 44};
    const NodeId content = layout_node_of(std::make_shared<FixedSizeLayout>(10.0, 17.0));
    const NodeId cell = with(std::make_shared<ListCellLayout>(props), {content});
    // Content and insets need only 17 + 16 = 33, so the minimum of 44 applies.
    EXPECT_EQ(measure(cell, 200.0, std::nullopt).height, 44);
    place(cell, 200, 44);
    // The content spans the cell less its side insets, 200 - 24 = 176, whatever its own fixed
    // width of 10. It is centred between the vertical insets: 8 + (44 - 16 - 17) / 2 = 13.5.
    EXPECT_EQ(at(content), (Frame{12, 13.5, 176, 17}));

    // The flag sits on a grandchild, behind a plain wrapper, and still reaches the cell: both the
    // insets and the minimum height drop out, leaving the bare 17.
    LayoutParams edge;
    edge.edge_to_edge = 1;
    const NodeId deep = layout_node_of(std::make_shared<FixedSizeLayout>(10.0, 17.0), edge);
    const NodeId middle = wrapper();
    tree().append_child(middle, deep);
    const NodeId cell2 = with(std::make_shared<ListCellLayout>(props), {middle});
    EXPECT_EQ(measure(cell2, 200.0, std::nullopt).height, 17);
}

TEST_F(Behaviours, AspectKeepsItsRatio) {
    const NodeId n = native("vesk.image");
    tree().node(n)->behaviour = std::make_shared<AspectLayout>(2.0);
    mock().set_natural_size(tree().native_view(n), Size{64, 48});
    EXPECT_EQ(measure(n, 100.0, 100.0), (Size{100, 50}));
    // The tighter axis decides: a width of 100 would need a height of 50, so the height of 20
    // rules and gives 40.
    EXPECT_EQ(measure(n, 100.0, 20.0), (Size{40, 20}));
    EXPECT_EQ(measure(n, 100.0, std::nullopt), (Size{100, 50}));
    EXPECT_EQ(measure(n, std::nullopt, 10.0), (Size{20, 10}));
    // With neither axis proposed the natural size is returned as it is, even though 64 by 48 does
    // not have the ratio of 2.
    EXPECT_EQ(measure(n, std::nullopt, std::nullopt), (Size{64, 48}));
}

TEST_F(Behaviours, LayerGivesOnlyTheFirstChildRoom) {
    const NodeId a = sized(10, 10);
    const NodeId b = sized(10, 10);
    const NodeId c = sized(10, 10);
    const NodeId n = with(std::make_shared<LayerLayout>(), {a, b, c});
    place(n, 50, 40);
    EXPECT_EQ(at(a), (Frame{0, 0, 50, 40}));
    EXPECT_EQ(at(b), (Frame{0, 0, 0, 0}));
    EXPECT_EQ(at(c), (Frame{0, 0, 0, 0}));
}

TEST_F(Behaviours, CoverTakesNoRoomAndPlacesOnlyWithASize) {
    // The cell is shared with the layout, so a size written to it later is seen by the next
    // placement without rebuilding the node.
    auto cell = std::make_shared<std::optional<Size>>();
    const NodeId child = sized(10, 10);
    const NodeId n = with(std::make_shared<CoverLayout>(cell), {child});
    EXPECT_EQ(measure(n, 100.0, 100.0), (Size{0, 0}));
    place(n, 100, 100);
    EXPECT_FALSE(tree().frame(child));
    *cell = Size{300, 200};
    set_rtl(true);  // unmirrored even right to left
    place(n, 100, 100);
    // The size comes from the cell, not from the 100 by 100 given to the node. Mirroring within
    // that width would have put x at 100 - 300 = -200.
    EXPECT_EQ(at(child), (Frame{0, 0, 300, 200}));
}

TEST_F(Behaviours, CenteredRowCentresVertically) {
    const NodeId child = sized(30, 10);
    const NodeId n = with(std::make_shared<CenteredRowLayout>(), {child});
    place(n, 100, 40);
    // Only y is centred, (40 - 10) / 2 = 15; x stays at the start and the width stays the child's
    // own.
    EXPECT_EQ(at(child), (Frame{0, 15, 30, 10}));
}

TEST_F(Behaviours, ZStackOverlaysAndOverhangs) {
    const NodeId a = sized(40, 10);
    const NodeId b = sized(20, 30);
    const NodeId n = with(std::make_shared<ZStackLayout>(ZStackLayout::Sizing::LargestChild, Alignment::Center), {a, b});
    // Each axis takes its own maximum: the width comes from a, the height from b.
    EXPECT_EQ(measure(n, std::nullopt, std::nullopt), (Size{40, 30}));
    place(n, 30, 30);
    // Unlike AlignLayout, a child larger than the stack keeps its negative offset, (30 - 40) / 2 =
    // -5, and so overhangs evenly on both sides.
    EXPECT_EQ(at(a), (Frame{-5, 10, 40, 10}));
    const NodeId first = with(std::make_shared<ZStackLayout>(ZStackLayout::Sizing::FirstChild, Alignment::Center),
                              {sized(5, 5), sized(50, 50)});
    EXPECT_EQ(measure(first, std::nullopt, std::nullopt), (Size{5, 5}));
}

TEST_F(Behaviours, FlowWrapsAtTheWidthWithHalfAPixelSlack) {
    struct Case {
        double width;
        std::size_t first_line;
    };
    // Two items and their gap take 40 + 10 + 40 = 90, so 100 and 90.4 hold both, while 89 sends
    // the second to the next line.
    const Case cases[] = {{100, 2}, {90.4, 2}, {89, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<NodeId> items{sized(40, 10), sized(40, 10), sized(40, 10)};
        const NodeId n = layout_node_of(std::make_shared<FlowLayout>(10, 5, 0, FlowMode::Wrap));
        for (NodeId i : items) tree().append_child(n, i);
        LayoutContext ctx(tree(), n, 0, 0, 0, 0, false);
        const FlowResult r = flow_lines(FlowMode::Wrap, ctx, items, 10, c.width);
        // A line is a range of item indices with its end excluded, so the difference is the number
        // of items on it.
        EXPECT_EQ(r.lines.front().end - r.lines.front().start, c.first_line);
    }
    const NodeId n = with(std::make_shared<FlowLayout>(10, 5, 0, FlowMode::Wrap),
                          {sized(40, 10), sized(40, 20), sized(40, 10)});
    // With no width proposed nothing wraps: 3 * 40 + 2 * 10 = 140, as high as the tallest item.
    EXPECT_EQ(measure(n, std::nullopt, std::nullopt), (Size{140, 20}));
    EXPECT_EQ(measure(n, 100.0, std::nullopt), (Size{100, 35}));  // lines 20 + 10, gap 5
}

// A text longer than the line (the mock: 8 px a code point, 16 px a line)
// gets a line of its own at the line's width, where it wraps.
TEST_F(Behaviours, FlowAsksAnItemWiderThanTheLineAgainAtItsWidth) {
    const NodeId before = sized(40, 10);
    const NodeId text = label("twenty-five characters ok");  // 200 px on one line
    const NodeId after = sized(40, 10);
    const NodeId n = with(std::make_shared<FlowLayout>(10, 5, 0, FlowMode::Wrap), {before, text, after});
    EXPECT_EQ(measure(n, 120.0, std::nullopt), (Size{120, 10 + 5 + 32 + 5 + 10}));  // 15 a line: 2 lines
    place(n, 120, 62);
    EXPECT_EQ(at(before), (Frame{0, 0, 40, 10}));
    // The text starts below the first line and its gap, 10 + 5, and gets the line's 120 instead of
    // the 200 it first asked for. The item after it follows at 15 + 32 + 5 = 52.
    EXPECT_EQ(at(text), (Frame{0, 15, 120, 32}));
    EXPECT_EQ(at(after), (Frame{0, 52, 40, 10}));
}

// Right to left every line starts at the right edge.
TEST_F(Behaviours, FlowLinesStartAtTheTrailingEdgeRightToLeft) {
    set_rtl(true);
    const NodeId a = sized(40, 10);
    const NodeId b = sized(30, 10);
    const NodeId c = sized(40, 10);
    const NodeId n = with(std::make_shared<FlowLayout>(10, 5, 0, FlowMode::Wrap), {a, b, c});
    place(n, 100, 25);
    // Positions count down from the right edge: 100 - 40 = 60, then 60 - 10 - 30 = 20. The third
    // item would bring the line to 130, so it starts again at 60 on the next.
    EXPECT_EQ(at(a), (Frame{60, 0, 40, 10}));
    EXPECT_EQ(at(b), (Frame{20, 0, 30, 10}));
    EXPECT_EQ(at(c), (Frame{60, 15, 40, 10}));
}

// NaN spacings lay out as no gap, as a stack's: the items still wrap at
// the width and follow one another along and down the lines, instead of
// all sharing one line and the origin.
TEST_F(Behaviours, FlowWithNaNSpacingsWrapsAsWithNoGap) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double h_spacing;
        double v_spacing;
        double second_x;  // the second item of each line
        double line_y;    // the second line
    };
    // A NaN gap counts as 0 on its own axis only: the second item then stands at 40 instead of 50,
    // the second line at 10 instead of 15.
    const Case cases[] = {
        {"between items", nan, 5, 40, 15},
        {"between lines", 10, nan, 50, 10},
        {"both", nan, nan, 40, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId a = sized(40, 10);
        const NodeId b = sized(40, 10);
        const NodeId d = sized(40, 10);
        const NodeId e = sized(40, 10);
        const NodeId n = with(std::make_shared<FlowLayout>(c.h_spacing, c.v_spacing, 0, FlowMode::Wrap), {a, b, d, e});
        // 90 wide: two items a line with a gap of 10, and also with none.
        EXPECT_EQ(measure(n, 90.0, std::nullopt), (Size{90, c.line_y + 10}));
        place(n, 90, 25);
        EXPECT_EQ(at(a), (Frame{0, 0, 40, 10}));
        EXPECT_EQ(at(b), (Frame{c.second_x, 0, 40, 10}));
        EXPECT_EQ(at(d), (Frame{0, c.line_y, 40, 10}));
        EXPECT_EQ(at(e), (Frame{c.second_x, c.line_y, 40, 10}));
    }
}

TEST_F(Behaviours, FlowColumnsShareTheWidth) {
    std::vector<NodeId> items{sized(30, 10), sized(20, 10), sized(25, 10)};
    const NodeId n = layout_node_of(std::make_shared<FlowLayout>(10, 0, 0, FlowMode::Columns));
    for (NodeId i : items) tree().append_child(n, i);
    LayoutContext ctx(tree(), n, 0, 0, 0, 0, false);
    FlowResult r = flow_lines(FlowMode::Columns, ctx, items, 10, 100.0);
    ASSERT_EQ(r.lines.size(), 2u);  // k = floor(110 / 40) = 2
    EXPECT_EQ(r.sizes[0].width, 30);
    tree().node(items[1])->layout_params.fills_width = 1;
    r = flow_lines(FlowMode::Columns, ctx, items, 10, 100.0);
    // One filling item is enough to stretch the columns over the whole width: (100 - 10) / 2 = 45,
    // here seen on the first item, which does not fill itself.
    EXPECT_EQ(r.sizes[0].width, 45);
}

TEST_F(Behaviours, FlowGivesFillingItemsTheFreeWidthOfTheirLine) {
    const NodeId fixed = sized(40, 10);
    const NodeId grow = layout_node_of(std::make_shared<FillLayout>(true, false), fills_width());
    tree().append_child(grow, sized(20, 10));
    const NodeId n = with(std::make_shared<FlowLayout>(10, 0, 0, FlowMode::Wrap), {fixed, grow});
    place(n, 100, 10);
    EXPECT_EQ(at(grow).width, 50);  // 20 + (100 − 70)
    EXPECT_EQ(at(grow).x, 50);

    // An infinite weight takes the free width; weight × free ÷ total was NaN
    // for both, and the item after them stood at a NaN position.
    const NodeId greedy =
        layout_node_of(std::make_shared<FillLayout>(true, false), fills_width(std::numeric_limits<double>::infinity()));
    const NodeId modest = layout_node_of(std::make_shared<FillLayout>(true, false), fills_width(1));
    const NodeId last = sized(20, 10);
    const NodeId line = with(std::make_shared<FlowLayout>(10, 0, 0, FlowMode::Wrap), {greedy, modest, last});
    place(line, 100, 10);
    // The last item and two gaps take 20 + 20, which leaves 60. The infinite weight gets all of it
    // and the finite one 0, yet the gap on each side of the empty item remains, so the last stands
    // at 60 + 10 + 0 + 10 = 80.
    EXPECT_EQ(at(greedy), (Frame{0, 0, 60, 0}));
    EXPECT_EQ(at(modest), (Frame{70, 0, 0, 0}));
    EXPECT_EQ(at(last), (Frame{80, 0, 20, 10}));
}

TEST_F(Behaviours, ScrollGivesTheContentItsLength) {
    const NodeId content = layout_node_of(std::make_shared<FixedSizeLayout>(std::nullopt, 500.0));
    const NodeId scroll = native("vesk.scroll");
    tree().node(scroll)->behaviour = std::make_shared<ScrollLayout>(Insets{}, ScrollAxis::Vertical);
    tree().append_child(root(), scroll);
    tree().append_child(scroll, content);
    // The scroll node itself takes what it is offered; the 500 of its content must not show in its
    // own size.
    EXPECT_EQ(measure(scroll, 300.0, 200.0), (Size{300, 200}));
    layout_node(tree(), scroll, Frame{0, 0, 300, 200}, false, 0, 0);
    EXPECT_EQ(tree().node(scroll)->content_size, (Size{300, 500}));
    EXPECT_EQ(at(content), (Frame{0, 0, 300, 500}));
    // The native widget is told the content's size, not the 300 by 200 of the visible area.
    EXPECT_EQ(mock().widget(tree().native_view(scroll))->outer_size_request, (Size{300, 500}));
}

// Replaces only the measuring, by echoing the proposal with 0 for an open axis, so the placing of
// the panes under test is the inherited one.
class TestNavSplit final : public NavSplitLayout {
public:
    using NavSplitLayout::NavSplitLayout;
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal p) override {
        return {p.width.value_or(0), p.height.value_or(0)};
    }
};

TEST_F(Behaviours, NavSplitSizesItsPanes) {
    auto pages = std::make_shared<std::map<NodeId, Size>>();
    // The state holds cells shared with every layout built from it. Mode, sidebar, inspector and
    // reported page sizes can therefore be filled in or changed after the layout exists.
    NavSplitState state = nav_stack_layout_state(pages);
    *state.mode = 0;
    const NodeId side = sized(1, 1);
    const NodeId page = sized(1, 1);
    const NodeId inspector = sized(1, 1);
    const NodeId stored = sized(1, 1);
    *state.sidebar = side;
    *state.inspector = inspector;
    (*pages)[stored] = Size{11, 22};
    auto split = std::make_shared<TestNavSplit>(state);
    const NodeId n = with(split, {side, page, inspector, stored});
    place(n, 1000, 600);
    EXPECT_EQ(at(side).width, 240);
    EXPECT_EQ(at(inspector).width, 300);
    // What the side panes leave: 1000 - 240 - 300, less one more pixel that goes with the sidebar.
    EXPECT_EQ(at(page).width, 459);
    // A page with an entry in the map takes that size as it is, and nothing is worked out from the
    // panes.
    EXPECT_EQ(at(stored), (Frame{0, 0, 11, 22}));

    NavSplitState collapsing = state;
    collapsing.collapse_width = 1200.0;
    const NodeId page2 = sized(1, 1);
    place(with(std::make_shared<TestNavSplit>(collapsing), {page2}), 1000, 600);
    // 1000 is below the collapse width of 1200, so the sidebar and its pixel are not taken off but
    // the inspector's 300 still are. Neither pane is a child of this node; the room comes from the
    // state alone.
    EXPECT_EQ(at(page2).width, 700);

    *state.mode = 1;
    // The mode was changed through its cell, which the tree does not see, and the frame below is
    // the same as before; the old layout has to be marked stale first.
    tree().invalidate_layout(n);
    place(n, 1000, 600);
    // In this mode the panes no longer share the width: sidebar and page each get all of it.
    EXPECT_EQ(at(side).width, 1000);
    EXPECT_EQ(at(page).width, 1000);
}

// Side by side, around the width below which the sidebar reserves no room
// (only a view that asks for it has one): a page the backend reported
// keeps the reported size on either side of that width, and so does a
// page beside a sidebar the backend hid.
TEST_F(Behaviours, NavSplitAroundItsCollapseWidth) {
    struct Case {
        std::optional<double> collapse_width;
        double width;
        double guessed;  // a page without a reported size
    };
    // The collapse width itself still counts as side by side: 839 gives the page everything, 840
    // gives 840 - 240 - 1 = 599. Without a collapse width the sidebar is taken off however narrow
    // the split is, and at 200 the result stops at 0 instead of -41.
    const std::vector<Case> cases = {
        {840.0, 839, 839}, {840.0, 840, 599}, {840.0, 841, 600},
        {std::nullopt, 839, 598}, {std::nullopt, 320, 79}, {std::nullopt, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto pages = std::make_shared<std::map<NodeId, Size>>();
        NavSplitState state = nav_stack_layout_state(pages);
        state.collapse_width = c.collapse_width;
        *state.mode = 0;
        const NodeId side = sized(1, 1);
        const NodeId guessed = sized(1, 1);
        const NodeId reported = sized(1, 1);
        *state.sidebar = side;
        (*pages)[reported] = Size{c.width, 600};
        place(with(std::make_shared<TestNavSplit>(state), {side, guessed, reported}), c.width, 600);
        // The sidebar keeps its 240 in each case, even where it reserves no room or is wider than
        // the split.
        EXPECT_EQ(at(side).width, 240);
        EXPECT_EQ(at(guessed), (Frame{0, 0, c.guessed, 600}));
        // The reported width equals the whole split, so taking the sidebar off it by mistake would
        // show here.
        EXPECT_EQ(at(reported), (Frame{0, 0, c.width, 600}));
    }
}

}  // namespace
}  // namespace vesk_core::testing
