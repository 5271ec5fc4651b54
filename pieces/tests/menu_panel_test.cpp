// The context-menu panel over the mock toolkit: rows, ids, taps and the
// panel's place.

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/tree/props.h"
#include "vesk/pieces/menus/menu_panel.h"
#include "vesk/pieces/nav_stack/nav_stack.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::MenuItem;

// Opens the context-menu panel on the mock toolkit and reads back what it shows. A test fills
// entries_, attach hooks the panel to the target, and request emits the event whose first point
// goes to the entries function and whose second point places the panel. texts and label_x then
// read the built tree, and tap finds a row by its element id. Rows come from item, whose checked
// byte decides the label's prefix: 1 gives a check mark, 0 gives blank space in its place, and the
// default 2 gives no prefix.
MenuItem item(std::string label, std::uint64_t action, std::uint8_t checked = 2, bool enabled = true,
              std::optional<std::string> id = std::nullopt) {
    MenuItem::Item i;
    i.label = std::move(label);
    i.action = action;
    i.checked = checked;
    i.enabled = enabled;
    i.id = std::move(id);
    return MenuItem(std::move(i));
}

class MenuPanel : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        // Target and panel host side by side over the whole window.
        stage_ = vesk_core::add_layout_node(root(), std::make_shared<StackPagesLayout>(), {}, false);
        target_ = SizedPiece(50, 20).build(stage_);
    }
    NodeId attach() {
        // The function captures the fixture and reads entries_ when a request comes, so a test can
        // change the entries between requests without attaching again.
        host_ = attach_menu_panel(stage_, target_, std::make_shared<const std::function<std::vector<MenuItem>(double, double)>>(
                                                       [this](double x, double y) {
                                                           asked_.push_back({x, y});
                                                           return entries_;
                                                       }));
        return host_;
    }
    void request(double x, double y, double px, double py) {
        vesk_core::event::Kind21 e;
        // The event carries plain 64-bit words, so the coordinates travel as the bit patterns of
        // doubles and keep their exact values, fractions and signs included.
        e.values = {std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(px),
                    std::bit_cast<std::uint64_t>(py)};
        mock().emit(target_.packed(), vesk_core::NodeEvent(e));
        vesk_reactive::Runtime::run_turn();
        // Frames are read after a request, so the layout has to be brought up to date once the
        // turn has built the rows.
        vesk_core::tree_relayout();
    }
    // The host node itself stays in the tree while the panel is closed; its children are the
    // panel.
    bool open() { return !children(host_).empty(); }
    // Every label text under the host, in tree order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        collect(host_, out);
        return out;
    }
    void collect(NodeId n, std::vector<std::string>& out) {
        const vesk_core::Node* node = tree().node(n);
        if (node->kind == "vesk.label") {
            out.push_back(std::any_cast<vesk_core::LabelProps>(&mock().widget(node->native_view)->props)->text);
        }
        if (node->kind == "vesk.divider") out.push_back("---");
        for (NodeId c : node->children) collect(c, out);
    }
    // The label's x in the host's window, found by its text.
    double label_x(std::string_view text) {
        std::optional<NodeId> found;
        find_label(host_, text, found);
        EXPECT_TRUE(found.has_value()) << text;
        // A missing label is recorded as a failure above, and -1 lets the test run on without
        // dereferencing an empty optional.
        return found ? vesk_core::tree_frame_in_root(*found)->x : -1;
    }
    // The walk goes on after a match, so with equal labels the last one in tree order wins; texts
    // a test looks up should be unique.
    void find_label(NodeId n, std::string_view text, std::optional<NodeId>& found) {
        const vesk_core::Node* node = tree().node(n);
        if (node->kind == "vesk.label" &&
            std::any_cast<vesk_core::LabelProps>(&mock().widget(node->native_view)->props)->text == text) {
            found = n;
        }
        for (NodeId c : node->children) find_label(c, text, found);
    }
    // A failed ASSERT in a helper returns from the helper alone; the test goes on with no tap
    // sent.
    void tap(std::string_view id) {
        const std::optional<NodeId> n = vesk_core::tree_find_by_element_id(id);
        ASSERT_TRUE(n.has_value()) << id;
        mock().emit(n->packed(), vesk_core::NodeEvent(vesk_core::event::Tap{1, 1}));
        vesk_reactive::Runtime::run_turn();
    }

    NodeId stage_;
    NodeId target_;
    NodeId host_;
    std::vector<MenuItem> entries_;
    std::vector<std::pair<double, double>> asked_;
};

TEST_F(MenuPanel, RowsShowChecksDividersHeadingsAndInsets) {
    MenuItem::Submenu sub;
    sub.title = "B";
    sub.entries.push_back(item("C", 0));
    entries_ = {item("A", 0, 1), MenuItem(MenuItem::Separator{}), MenuItem(std::move(sub)), item("D", 0, 0)};
    attach();
    request(3, 4, 10, 10);
    EXPECT_EQ(asked_, (std::vector<std::pair<double, double>>{{3, 4}}));
    ASSERT_TRUE(open());
    EXPECT_EQ(texts(), (std::vector<std::string>{"\u2713\u2002A", "---", "B", "C", "\u2002\u2002D"}));
    // C sits one inset further in than A.
    EXPECT_EQ(label_x("C") - label_x("\u2713\u2002A"), kMenuRowInset);
    EXPECT_EQ(label_x("\u2713\u2002A"), 10 + kMenuRowInset);  // the panel sits at the request's second point
    // A is 0, C is 1 and D is 2; the divider takes no number either.
    EXPECT_TRUE(vesk_core::tree_find_by_element_id("vesk_menu_item:2").has_value());  // D: headings take no number
}

TEST_F(MenuPanel, OwnIdsAreKeptAndEveryItemTakesANumber) {
    entries_ = {item("A", 0, 2, true, "open"), item("B", 0)};
    attach();
    request(0, 0, 0, 0);
    EXPECT_TRUE(vesk_core::tree_find_by_element_id("open").has_value());
    // A keeps its own id but still uses up number 0, so B is 1 and no row answers to 0.
    EXPECT_TRUE(vesk_core::tree_find_by_element_id("vesk_menu_item:1").has_value());
    EXPECT_FALSE(vesk_core::tree_find_by_element_id("vesk_menu_item:0").has_value());
}

TEST_F(MenuPanel, TapsDispatchEnabledActionsAndCloseThePanel) {
    std::vector<std::string> ran;
    const std::uint64_t go = vesk_core::register_menu_action([&] { ran.push_back("go"); });
    const std::uint64_t off = vesk_core::register_menu_action([&] { ran.push_back("off"); });
    entries_ = {item("Go", go), item("Off", off, 2, false)};
    attach();

    request(0, 0, 0, 0);
    tap("vesk_menu_item:1");  // disabled: nothing, the panel stays
    EXPECT_TRUE(open());
    tap("vesk_menu_item:0");
    EXPECT_FALSE(open());
    EXPECT_EQ(ran, std::vector<std::string>{"go"});

    request(0, 0, 0, 0);
    ASSERT_TRUE(open());
    // The backdrop is the floating layout's first child.
    const NodeId backdrop = children(children(host_).at(0)).at(0);
    mock().emit(backdrop.packed(), vesk_core::NodeEvent(vesk_core::event::Tap{1, 1}));
    vesk_reactive::Runtime::run_turn();
    EXPECT_FALSE(open());
    // Closing through the backdrop runs no action, so the list still holds the one entry from the
    // first opening.
    EXPECT_EQ(ran, std::vector<std::string>{"go"});
}

// A request while the panel is open (the menu key pressed again, over
// another row) shows the new answer at its own place, not the panel of the
// first request.
TEST_F(MenuPanel, ARequestWhileOpenShowsItsOwnEntriesAtItsOwnPlace) {
    entries_ = {item("A", 0)};
    attach();
    request(1, 1, 10, 10);
    ASSERT_TRUE(open());
    entries_ = {item("B", 0), item("C", 0)};
    request(2, 2, 60, 40);
    ASSERT_TRUE(open());
    EXPECT_EQ(texts(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(label_x("B"), 60 + kMenuRowInset);
}

TEST_F(MenuPanel, APanelNearTheEdgeMovesInsideAndAnEmptyAnswerNeitherOpensNorMovesIt) {
    entries_ = {item("A", 0)};
    attach();
    // A panel starting at (390, 290) would cross both edges; it is shifted until its right and
    // bottom edges lie exactly on 400 and 300.
    request(0, 0, 390, 290);  // the stage is 400 × 300
    const NodeId layout = children(host_).at(0);
    vesk_core::tree_relayout();
    // Child 0 of the floating layout is the backdrop and child 1 the panel.
    const vesk_core::Frame first = *vesk_core::tree_frame(children(layout).at(1));
    EXPECT_EQ(first.x + first.width, 400);
    EXPECT_EQ(first.y + first.height, 300);
    tap("vesk_menu_item:0");  // no action: stays open
    entries_.clear();
    request(0, 0, 90, 90);
    ASSERT_TRUE(open());
    // Looks the panel up again from the host, so the check does not rely on the earlier nodes
    // surviving the second request.
    const vesk_core::Frame again = *vesk_core::tree_frame(children(children(host_).at(0)).at(1));
    EXPECT_EQ(again.x, first.x);
    EXPECT_EQ(again.y, first.y);
}

}  // namespace
}  // namespace vesk_pieces::testing
