// The sheet scaffold: host, scrim and card, the scrim's dismiss tap and the
// card's centred size.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/present/sheet_scaffold.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core::testing {
namespace {

class SheetScaffold : public TreeTest {
protected:
    // The cast throws when the widget holds props of another type, so a child of the wrong kind
    // fails the test here.
    const ContainerProps& props(NodeId n) {
        return std::any_cast<const ContainerProps&>(mock().widget(tree().node(n)->native_view)->props);
    }
};

TEST_F(SheetScaffold, HostScrimAndCardWithTheContentInTheCard) {
    int dismissed = 0;
    NodeId built_in;
    SheetRequest request;
    request.content = [&](NodeId card) { built_in = card; };
    request.dismiss = std::make_shared<const std::function<void()>>([&] { ++dismissed; });
    const NodeId host = build_sheet_scaffold(root(), std::move(request));
    // The order of the children matters: the scrim comes first and the card second, and the
    // content callback is handed the card.
    const auto kids = tree().node(host)->children;
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(built_in, kids[1]);
    EXPECT_EQ(props(kids[0]).surface, 2);
    EXPECT_EQ(props(kids[0]).background, Paint::solid(ThemeColor::fixed({0, 0, 0, 0.32})));
    EXPECT_EQ(props(kids[1]).surface, 1);
    EXPECT_EQ(props(kids[1]).corner_radius, 12);
    EXPECT_EQ(tree().node(kids[1])->layout_params.fills_height, 1);
    // Only the tap dismisses. The toggle goes to the same scrim and must leave the count at 1.
    post_event(kids[0], NodeEvent(event::Tap{}));
    post_event(kids[0], NodeEvent(event::Toggled{true}));
    EXPECT_EQ(dismissed, 1);

    // The card's frame is read after this layout pass. Its width of 360 leaves 40 of the window's
    // 400, so centring puts x at 40 ÷ 2 = 20, while the height fills all 300.
    tree_relayout();
    const Frame card = *tree_frame(kids[1]);  // 400 × 300 window: min(cap, max(min, inset))
    EXPECT_EQ(card.width, 360);
    EXPECT_EQ(card.height, 300);
    EXPECT_EQ(card.x, 20);
}

// With no dismiss callback the scrim gets no handler at all, rather than one that does nothing.
TEST_F(SheetScaffold, WithoutDismissTheScrimTakesNoTap) {
    SheetRequest request;
    request.content = [](NodeId) {};
    const NodeId host = build_sheet_scaffold(root(), std::move(request));
    EXPECT_TRUE(tree().handlers(tree().node(host)->children[0]).empty());
}

}  // namespace
}  // namespace vesk_core::testing
