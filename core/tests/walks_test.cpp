/*
 * Checks answers the tree finds by walking up or down from a node, such as writing direction, the
 * list that owns a cell, element ids, measurement marks and gesture targets. Direction takes up
 * the largest part: an override is resolved for what lies below the node, sent to the widgets
 * through the mock and remembered in applied_directions where it differs from the application's.
 * List cells have no parent, so their walks go through a cell host or the index filled by
 * note_cell_root. Frames and step counts are read after a layout pass or after the test wrote the
 * frames by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/layout/stack_layout.h"
#include "tree_test_support.h"

namespace vesk_core::testing {
namespace {

using Walks = TreeTest;

class Cells final : public CellHost {
public:
    std::vector<Cell> list;
    std::vector<Cell> cells() const override { return list; }
};

TEST_F(Walks, DirectionFollowsTheApplicationWithoutOverrides) {
    const NodeId a = label("a");
    tree().append_child(root(), a);
    EXPECT_FALSE(tree().node_is_rtl(a));
    set_rtl(true);
    EXPECT_TRUE(tree().node_is_rtl(a));
    EXPECT_TRUE(tree().node_is_rtl(root()));
}

// A list's cells hang under no parent: an override on the list (or above
// it) still reaches the widgets inside its rows, of a flat list and of a
// tree alike.
TEST_F(Walks, AnOverrideOnAListReachesItsCells) {
    for (const char* kind : {"vesk.list", "vesk.tree"}) {
        SCOPED_TRACE(kind);
        // SetUp runs once per test, so the second kind needs its own tree and mock; node ids from
        // the first round no longer apply.
        fresh_tree();
        const NodeId box = wrapper();
        tree().append_child(root(), box);
        const NodeId list = native(kind);
        tree().append_child(box, list);
        const NodeId cell = native("vesk.list_cell");
        const NodeId content = label("c");
        tree().append_child(cell, content);
        auto host = std::make_shared<Cells>();
        host->list = {{OwnerKey{}, cell, nullptr, false, 0}};
        if (std::string_view(kind) == "vesk.list") {
            tree().set_list_host(list, host);
        } else {
            tree().set_tree_list_host(list, host);
        }
        // The cell is not appended to the list; this entry and the host's table are its links to
        // it.
        tree().note_cell_root(list, cell);

        for (const NodeId forced : {list, box}) {
            tree().set_direction_override(forced, 1);
            EXPECT_TRUE(tree().node_is_rtl(content));
            EXPECT_TRUE(mock().widget(tree().native_view(content))->right_to_left);
            EXPECT_FALSE(tree().node_is_rtl(root()));
            // 2 lifts the override and does not force left to right. The list still holds 2 when
            // the turn comes to box, and the 1 on box gets through to the content.
            tree().set_direction_override(forced, 2);
            EXPECT_FALSE(tree().node_is_rtl(content));
            EXPECT_FALSE(mock().widget(tree().native_view(content))->right_to_left);
        }
    }
}

TEST_F(Walks, OwningListAnswersFromTheIndexAndFromTheTables) {
    const NodeId list = native("vesk.list");
    const NodeId tree_list = native("vesk.tree");
    const NodeId noted = native("vesk.list_cell");
    const NodeId unnoted = native("vesk.list_cell");
    auto host = std::make_shared<Cells>();
    tree().set_list_host(list, host);
    host->list = {{OwnerKey{}, noted, nullptr, false, 0}};
    tree().note_cell_root(list, noted);
    auto tree_host = std::make_shared<Cells>();
    tree_host->list = {{OwnerKey{}, unnoted, nullptr, false, 0}};
    tree().set_tree_list_host(tree_list, tree_host);
    tree().forget_cell_root(unnoted);  // only the table knows it now
    EXPECT_EQ(tree().owning_list(noted), list);
    // Found by searching the cells the hosts report, since the index has lost the entry.
    EXPECT_EQ(tree().owning_list(unnoted), tree_list);
    EXPECT_FALSE(tree().owning_list(list));
    // The host goes with its node: tree_host still names the cell, but the tree no longer asks it.
    tree().remove_node(tree_list);
    EXPECT_FALSE(tree().owning_list(unnoted));
}

TEST_F(Walks, ApplyDirectionCallsTheBackendOncePerChange) {
    const NodeId a = label("a");
    tree().apply_direction(a, true);
    tree().apply_direction(a, true);
    EXPECT_EQ(mock().count("set_direction"), 1u);
    EXPECT_EQ(tree().applied_directions().count(a), 1u);
    tree().apply_direction(a, false);  // the application's direction
    // The table holds nodes whose applied direction differs from the application's, so turning
    // back removes the entry, though the widget still has to be told.
    EXPECT_EQ(tree().applied_directions().count(a), 0u);
    EXPECT_EQ(mock().count("set_direction"), 2u);
}

// A page of boxes in boxes with one number field forced somewhere: turning
// a subtree, and every layout pass after, looks at each node a few times
// rather than walking from each one up to the window.
TEST_F(Walks, DirectionsOfADeepTreeCostStepsInProportionToItsNodes) {
    constexpr std::uint64_t kDepth = 2000;
    const NodeId top = wrapper();
    tree().append_child(root(), top);
    NodeId at = top;
    for (std::uint64_t i = 1; i < kDepth; ++i) {
        const NodeId inner = wrapper();
        tree().append_child(at, inner);
        at = inner;
    }
    const NodeId leaf = label("12 345");
    tree().append_child(at, leaf);
    layout_now();

    std::uint64_t before = tree().direction_steps();
    tree().set_direction_override(top, 1);
    // The chain has 2000 wrappers, so the limit is 8000 steps. Walking from each wrapper up to the
    // top would take 1 + 2 + ... + 2000, about two million.
    EXPECT_LE(tree().direction_steps() - before, 4 * kDepth) << "turning the subtree";
    EXPECT_TRUE(mock().widget(tree().native_view(leaf))->right_to_left);

    // 0 forces left to right, unlike 2, which would let the leaf follow the turned chain.
    tree().set_direction_override(leaf, 0);
    before = tree().direction_steps();
    layout_now();
    EXPECT_LE(tree().direction_steps() - before, 4 * kDepth) << "a layout pass";
    EXPECT_FALSE(mock().widget(tree().native_view(leaf))->right_to_left);
    EXPECT_EQ(tree().applied_directions().size(), kDepth) << "every wrapper turned, the field back";
}

// The layout pass takes a node's direction from the node that placed it;
// a node between the two that the placer sees through keeps its override.
TEST_F(Walks, ANodeSeenThroughKeepsItsOverrideForWhatItHolds) {
    LayoutParams transparent;
    transparent.is_transparent = 1;
    const NodeId row = layout_node_of(std::make_shared<StackLayout>(0, StackAlignment::Start, StackAxis::Horizontal));
    tree().append_child(root(), row);
    const NodeId group = wrapper(transparent);
    const NodeId grouped = sized(30, 10);
    const NodeId beside = sized(20, 10);
    tree().append_child(row, group);
    tree().append_child(group, grouped);
    tree().append_child(row, beside);
    tree().set_direction_override(row, 1);
    // grouped is placed by row, which is right to left; the 0 here has to win for it, while beside
    // keeps the row's direction.
    tree().set_direction_override(group, 0);
    layout_now();
    EXPECT_FALSE(mock().widget(tree().native_view(grouped))->right_to_left);
    EXPECT_TRUE(mock().widget(tree().native_view(beside))->right_to_left);
    // Placed by the row (50 wide), right to left: the group's child first,
    // from the right.
    EXPECT_EQ(tree().frame(grouped)->x, 20);
    // grouped takes 20 to 50 of the row, which leaves 0 to 20 for beside.
    EXPECT_EQ(tree().frame(beside)->x, 0);
}

TEST_F(Walks, IdAnchorsSkipScrollContentAndAddNativeOffsets) {
    const NodeId box = native("vesk.container");
    const NodeId scroll = native("vesk.scroll");
    const NodeId inside = label("hidden");
    const NodeId marked = label("m");
    tree().append_child(root(), box);
    tree().append_child(box, marked);
    tree().append_child(root(), scroll);
    tree().append_child(scroll, inside);
    tree().set_element_id(inside, "inside");
    tree().set_element_id(marked, "marked");
    // Frames are set by hand without a layout pass. A child's frame counts from its native parent,
    // so marked lies at 100 + 7 = 107.
    tree().node(box)->frame = Frame{0, 100, 50, 50};
    tree().node(marked)->frame = Frame{0, 7, 10, 10};
    tree().node(scroll)->frame = Frame{0, 0, 10, 10};
    tree().node(inside)->frame = Frame{0, 0, 10, 10};
    const auto anchors = tree().id_anchors(root());
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0].element_id, "marked");
    EXPECT_EQ(anchors[0].y, 107);
}

TEST_F(Walks, PopoverWidthLimitFollowsTheWindow) {
    struct Case {
        double window_width;
        double window_height;
        Size expected;
    };
    // Both limits are the window size less 24, at least 1, and the width also stops at 320. A
    // window 200 wide allows 176, or 22 glyphs a line, so 200 glyphs need 10 lines of 16, 160
    // high. At 1000 the cap gives 40 glyphs a line, 5 lines and 80. A window 20 high leaves no
    // room, hence the height 1.
    const Case cases[] = {
        // 200 glyphs of 8 px wrap at the width limit.
        {200, 300, {176, 160}},
        {1000, 300, {320, 80}},
        {100, 20, {72, 1}},  // limit 76: nine glyphs fit
        {std::nan(""), 300, {1, 276}},  // a NaN width limits like a NaN height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_width);
        tree().roots()[0].width = c.window_width;
        tree().roots()[0].height = c.window_height;
        const NodeId anchor = label("a");
        tree().append_child(root(), anchor);
        const NodeId content = label(std::string(200, 'x'));
        const Size size = tree().popover_content_size(anchor, content);
        EXPECT_EQ(size, c.expected);
    }
}

TEST_F(Walks, StashAndRestoreElementIds) {
    const NodeId top = wrapper();
    const NodeId a = label("a");
    const NodeId b = label("b");
    tree().append_child(top, a);
    tree().append_child(top, b);
    tree().set_element_id(top, "top");
    tree().set_element_id(a, "a");
    tree().stash_element_ids(top);
    EXPECT_FALSE(tree().element_id(top));
    EXPECT_FALSE(tree().find_by_element_id("a"));
    // Given while the old id is stashed, this one wins at the restore, and the stashed "a" is
    // discarded.
    tree().set_element_id(a, "fresh");
    tree().restore_element_ids(top);
    EXPECT_EQ(tree().element_id(top), "top");
    EXPECT_EQ(tree().element_id(a), "fresh");
    EXPECT_FALSE(tree().node(a)->stashed_element_id);
    EXPECT_FALSE(tree().element_id(b));
}

TEST_F(Walks, InvalidateMeasurementsTouchesOnlyTheSubtree) {
    const NodeId w = wrapper();
    const NodeId a = label("a");
    tree().append_child(root(), w);
    tree().append_child(w, a);
    layout_now();
    // Marks the node and what lies below it. Neither the root nor the layout flag is touched, so
    // the marks do not ask for a layout pass by themselves.
    tree().invalidate_measurements(w);
    EXPECT_TRUE(tree().node(w)->needs_measure);
    EXPECT_TRUE(tree().node(a)->needs_measure);
    EXPECT_FALSE(tree().node(root())->needs_measure);
    EXPECT_FALSE(tree().needs_layout_flag());
}

TEST_F(Walks, FirstWithGestureAndNativeTarget) {
    const NodeId outer = wrapper();
    const NodeId leaf = label("x");
    tree().append_child(root(), outer);
    tree().append_child(outer, leaf);
    tree().record_gesture(outer, GestureKind::Drag);
    // leaf comes first but has no Drag recorded, so the search goes on to outer.
    EXPECT_EQ(tree().first_with_gesture({leaf, outer}, GestureKind::Drag), outer);
    EXPECT_FALSE(tree().first_with_gesture({leaf, outer}, GestureKind::Tap));
    // outer is a layout node without a view, so the answer is the native node below it.
    const auto target = tree().native_target(outer);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->node, leaf);
    EXPECT_EQ(target->view, tree().native_view(leaf));
}

}  // namespace
}  // namespace vesk_core::testing
