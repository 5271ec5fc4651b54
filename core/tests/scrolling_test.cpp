// Scrolling through the tree: targets and reveal.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/tree/scroll_target.h"
#include "vesk/reactive/owner.h"

namespace vesk_core::testing {
namespace {

// Frames and content sizes are written straight onto the nodes, so each test picks its own
// geometry without a layout pass and reads the outcome from the calls the mock recorded.
class ScrollTest : public TreeTest {
protected:
    NodeId scroll_node(Rect frame, std::optional<Size> content) {
        const NodeId s = native("vesk.scroll");
        tree().append_child(root(), s);
        Node* n = tree().node(s);
        n->frame = frame;
        n->content_size = content;
        return s;
    }
    // The detail reads as x, y, width and height of the requested rectangle. With no call recorded
    // the result is empty, so a scroll that never reached the mock fails the comparison instead of
    // reading past an empty list.
    std::string last_offset() {
        auto calls = mock().calls_named("scroll_to_offset");
        return calls.empty() ? "" : calls.back().detail;
    }
};

TEST_F(ScrollTest, ScrollContainerTargets) {
    struct Case {
        const char* name;
        ScrollTarget target;
        bool rtl;
        const char* expected;
    };
    // An edge target asks for a 1 × 1 rectangle inside the content. With content of 600 × 1000,
    // the bottom is y = 1000 − 1 = 999 and the far right is x = 600 − 1 = 599. Right to left swaps
    // leading and trailing. A point instead asks for a rectangle of the viewport's size, 200 ×
    // 100.
    const std::vector<Case> cases = {
        {"top", {ScrollTarget::Top{}}, false, "0 0 1 1"},
        {"bottom", {ScrollTarget::Bottom{}}, false, "0 999 1 1"},
        {"leading ltr", {ScrollTarget::Leading{}}, false, "0 0 1 1"},
        {"leading rtl", {ScrollTarget::Leading{}}, true, "599 0 1 1"},
        {"trailing rtl", {ScrollTarget::Trailing{}}, true, "0 0 1 1"},
        {"trailing ltr", {ScrollTarget::Trailing{}}, false, "599 0 1 1"},
        {"point", {ScrollTarget::Point{5, 7}}, false, "5 7 200 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_tree();
        const NodeId s = scroll_node(Rect{0, 0, 200, 100}, Size{600, 1000});
        if (c.rtl) tree().set_direction_override(s, 1);
        EXPECT_TRUE(tree().scroll_to(s, c.target, false));
        EXPECT_EQ(last_offset(), c.expected);
    }
    fresh_tree();
    // Without a content size the frame's own size takes its place, so the bottom is 100 − 1 = 99.
    const NodeId bare = scroll_node(Rect{0, 0, 200, 100}, std::nullopt);
    EXPECT_TRUE(tree().scroll_to(bare, ScrollTarget{ScrollTarget::Bottom{}}, false));
    EXPECT_EQ(last_offset(), "0 99 1 1");
    // A label is no scroll container and the second id names no node; both calls report false.
    EXPECT_FALSE(tree().scroll_to(label("x"), ScrollTarget{ScrollTarget::Top{}}, false));
    EXPECT_FALSE(tree().scroll_to(NodeId{77, 1}, ScrollTarget{ScrollTarget::Top{}}, false));
}

TEST_F(ScrollTest, AScrollAskedForWhileTheTreeIsTakenRunsWhenTheAccessEnds) {
    const NodeId s = scroll_node(Rect{0, 0, 200, 100}, Size{200, 1000});
    with_tree([&](ElementTree&) {
        // Inside with_tree the request is only kept, which the zero count shows. It runs once the
        // callback has returned, so the offset can be checked only after that.
        tree_scroll_to_later(s, ScrollTarget{ScrollTarget::Bottom{}}, false);
        EXPECT_EQ(mock().count("scroll_to_offset"), 0u);
    });
    EXPECT_EQ(last_offset(), "0 999 1 1");
}

TEST_F(ScrollTest, ListsScrollToTheirVerticalEdgesAndToOffsets) {
    const NodeId list = native("vesk.list");
    tree().append_child(root(), list);
    std::uint64_t count = 0;
    ListConfig c;
    // The count is captured by reference, so raising it later changes the registered list without
    // registering it again.
    c.row_count = [&] { return count; };
    c.item_key = [](std::uint64_t i) { return i; };
    list_register(list, std::move(c));
    // An empty list accepts the target but sends nothing to the widget. Leading is refused,
    // because a list answers to its vertical edges only.
    EXPECT_TRUE(tree().scroll_to(list, ScrollTarget{ScrollTarget::Top{}}, false));
    EXPECT_EQ(mock().count("scroll_list"), 0u);
    EXPECT_FALSE(tree().scroll_to(list, ScrollTarget{ScrollTarget::Leading{}}, false));
    count = 5;
    EXPECT_TRUE(tree().scroll_to(list, ScrollTarget{ScrollTarget::Bottom{}}, false));
    EXPECT_EQ(mock().calls_named("scroll_list").back().detail, "mode 0 anchor 0");
    // An offset scrolls the list's view there, a viewport's size from it.
    tree().node(list)->frame = Rect{0, 0, 300, 120};
    EXPECT_TRUE(tree().scroll_to(list, ScrollTarget{ScrollTarget::Point{0, 240}}, false));
    EXPECT_EQ(last_offset(), "0 240 300 120");
}

TEST_F(ScrollTest, RevealAddsNativeOriginsUpToTheScrollContainer) {
    const NodeId s = scroll_node(Rect{0, 0, 200, 100}, Size{200, 1000});
    const NodeId outer = native("vesk.box");
    const NodeId inner = native("vesk.box");
    const NodeId leaf = label("x");
    tree().append_child(s, outer);
    tree().append_child(outer, inner);
    tree().append_child(inner, leaf);
    tree().node(outer)->frame = Rect{0, 300, 200, 400};
    tree().node(inner)->frame = Rect{10, 20, 100, 100};
    tree().node(leaf)->frame = Rect{1, 2, 30, 16};
    tree().set_element_id(leaf, "leaf");
    // The leaf's origin is summed with those of its ancestors below the container: x = 1 + 10 + 0
    // = 11 and y = 2 + 20 + 300 = 322. The size stays the leaf's own, 30 × 16. An id that is not
    // found gives false.
    EXPECT_TRUE(tree().scroll_to(s, ScrollTarget{ScrollTarget::ElementId{"leaf"}}, false));
    EXPECT_EQ(last_offset(), "11 322 30 16");
    EXPECT_FALSE(tree().scroll_to(s, ScrollTarget{ScrollTarget::ElementId{"missing"}}, false));

    // This node has the scroll kind but is made by create_node directly, not by the native helper.
    // The kind alone is not enough for a reveal, which returns false.
    const NodeId viewless = tree().create_node("vesk.scroll", {}, std::make_shared<DefaultLayout>(), {}, false, false, {});
    const NodeId child = label("y");
    tree().append_child(root(), viewless);
    tree().append_child(viewless, child);
    tree().node(child)->frame = Rect{0, 0, 1, 1};
    EXPECT_FALSE(tree().scroll_reveal(child, false));
}

}  // namespace
}  // namespace vesk_core::testing
