// Windows through the tree over the mock toolkit.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/window_functions.h"

namespace vesk_core::testing {
namespace {

// Opens, removes, resizes and hides windows directly through the tree, without the window
// registry, and checks the tree's list of root entries together with the calls the mock toolkit
// recorded. Entry 0 is the main root and further windows are appended behind it. Removing a window
// and forgetting it differ: the first destroys the node, the second drops the entries and keeps
// the node. Layout is pulled, so the tests read needs_layout_flag() to see whether a change asked
// for one.
class WindowTest : public TreeTest {
protected:
    // For windows that are expected to open fully. Tests of the other outcomes call open_window
    // themselves after setting the mock's result code.
    NodeId open(double w = 300, double h = 200) {
        AppConfig config;
        config.width = w;
        config.height = h;
        const OpenWindowOutcome out = tree().open_window(config, 0);
        EXPECT_EQ(out.kind, OpenWindowOutcomeKind::Opened);
        return out.node;
    }
};

// The platform hears of the application menu through the tree, which keeps
// nothing of it; a tree for a platform with a menu bar takes the model.
TEST_F(WindowTest, TheMenuModelReachesTheInstalledTree) {
    MenuItem::Submenu file;
    file.title = "File";
    // Two default entries are enough, as the test looks at their number and not at their content.
    file.entries.resize(2);
    MenuItem::Item help;
    help.label = "Help";
    tree_set_menu_model({MenuItem{file}, MenuItem{help}});
    EXPECT_TRUE(mock().calls().empty());

    struct MenuBarTree final : Tree {
        using Tree::Tree;
        // Writes each menu as "title:entries", with 0 for a plain item. A null submenu() tells the
        // two kinds apart.
        void set_menu_model(const std::vector<MenuItem>& menus) override {
            for (const MenuItem& m : menus) {
                if (const auto* sub = m.submenu()) {
                    received.push_back(sub->title + ":" + std::to_string(sub->entries.size()));
                } else {
                    received.push_back(m.item()->label + ":0");
                }
            }
        }
        std::vector<std::string> received;
    };
    reset_core_state();
    auto toolkit = std::make_unique<MockToolkit>();
    ViewRef window = toolkit->create_window_root();
    auto owned = std::make_unique<MenuBarTree>(std::move(toolkit), window, 400, 300);
    // The tree is handed over in the next step, so the pointer for reading received has to be
    // taken here.
    MenuBarTree* menu_bar = owned.get();
    install_tree(std::move(owned));
    tree_set_menu_model({MenuItem{file}, MenuItem{help}});
    EXPECT_EQ(menu_bar->received, (std::vector<std::string>{"File:2", "Help:0"}));
}

TEST_F(WindowTest, OpeningAppendsARootEntry) {
    const NodeId w = open(300, 200);
    ASSERT_EQ(tree().roots().size(), 2u);
    EXPECT_EQ(tree().roots()[1].root, w);
    EXPECT_EQ(tree().roots()[1].width, 300);
    EXPECT_TRUE(tree().native_view(w));
    EXPECT_EQ(tree().kind(w), "vesk.container");

    const std::size_t nodes = tree().node_count();
    mock().set_open_window_code(2);
    const OpenWindowOutcome none = tree().open_window(AppConfig{}, 0);
    EXPECT_EQ(none.kind, OpenWindowOutcomeKind::Unavailable);
    // A refused window leaves nothing behind: the node made for it, if any, is gone again.
    EXPECT_EQ(tree().node_count(), nodes);
    mock().set_open_window_code(1);
    const OpenWindowOutcome bare = tree().open_window(AppConfig{}, 0);
    EXPECT_EQ(bare.kind, OpenWindowOutcomeKind::OpenedWithoutView);
    EXPECT_TRUE(tree().contains(bare.node));
    // A window without a view keeps its node but gets no root entry, so the count is still the
    // main window plus the first one opened.
    EXPECT_EQ(tree().roots().size(), 2u);
}

TEST_F(WindowTest, RemovingWindowsKeepsTheLastEntry) {
    const NodeId main = root();
    const NodeId second = open();
    // The main window goes while another exists: the second becomes entry 0.
    EXPECT_EQ(tree().remove_window(main), WindowRemoval::Removed);
    EXPECT_EQ(tree().main_root(), second);
    EXPECT_FALSE(tree().contains(main));
    // The only window: its entry stays, its node goes.
    EXPECT_EQ(tree().remove_window(second), WindowRemoval::LastWindowKept);
    // The remaining entry names a dead node, so code that starts from main_root() has to check
    // that the node exists.
    EXPECT_EQ(tree().roots().size(), 1u);
    EXPECT_FALSE(tree().contains(second));
    EXPECT_TRUE(tree().needs_layout_flag());
    // What follows the main root skips the dead entry instead of failing.
    tree().layout();
    // The handler sits on the removed node. An event for the application target goes by way of the
    // main root and must not reach it.
    tree_add_handler(second, handler([](const NodeEvent&) { FAIL(); }));
    post_event(kAppTarget, NodeEvent(event::Custom{"y", "x", 0}));
    EXPECT_FALSE(tree().find_by_element_id("anything"));
}

TEST_F(WindowTest, RemovingAWindowDropsItsSizeHook) {
    const NodeId second = open();
    register_size_hook(second, [](double, double) { return std::optional<std::any>(); });
    // The main window is still there, so this is a full removal and not the kept last entry.
    tree().remove_window(second);
    EXPECT_FALSE(size_hook_for(second));
}

TEST_F(WindowTest, AddForgetAdoptAndResize) {
    const NodeId n = native("vesk.box");
    tree().add_window(n, 10, 20);
    tree().add_window(n, 30, 40);
    ASSERT_EQ(tree().roots().size(), 2u);
    // Adding a node that is already listed changes nothing: the width stays 10 and does not become
    // 30.
    EXPECT_EQ(tree().roots()[1].width, 10);
    tree().forget_window(n);
    EXPECT_EQ(tree().roots().size(), 1u);
    EXPECT_TRUE(tree().contains(n));

    EXPECT_TRUE(tree().set_native_view(n, mock().create_view("window", {}, n.packed()), 5, 5));
    EXPECT_TRUE(tree().set_native_view(n, mock().create_view("window", {}, n.packed()), 5, 5));
    // Unlike add_window, set_native_view appends an entry on each successful call, so one entry
    // plus two calls gives three.
    EXPECT_EQ(tree().roots().size(), 3u);
    EXPECT_FALSE(tree().set_native_view(NodeId{99, 1}, nullptr, 1, 1));

    layout_now();
    ASSERT_FALSE(tree().needs_layout_flag());
    tree().window_resized(root(), 400, 300);  // unchanged
    EXPECT_FALSE(tree().needs_layout_flag());
    // NaN compares unequal to everything, so this size cannot pass as unchanged and a layout is
    // requested.
    tree().window_resized(root(), std::nan(""), 300);
    EXPECT_TRUE(tree().needs_layout_flag());
    tree().set_window_size(n, 50, 60);
    // The node has two entries here, yet the toolkit is asked once.
    EXPECT_EQ(mock().count("set_window_size"), 1u);
    EXPECT_EQ(tree().roots()[1].width, 50);

    tree().forget_window(root());
    tree().forget_window(n);
    // Forgetting the node drops both of its entries in one call, which leaves the list empty.
    EXPECT_TRUE(tree().roots().empty());
}

TEST_F(WindowTest, VisibilityReachesTheNearestNativeViews) {
    const NodeId top = wrapper();
    const NodeId a = label("a"), b = label("b");
    const NodeId inner = wrapper();
    const NodeId c = label("c");
    tree().append_child(root(), top);
    tree().append_child(top, a);
    tree().append_child(top, b);
    tree().append_child(top, inner);
    tree().append_child(inner, c);
    tree().set_visible(top, false);
    // The wrappers have no native view, so the change passes through top and inner to the labels
    // a, b and c: three calls.
    EXPECT_EQ(mock().count("set_visible"), 3u);
    EXPECT_FALSE(mock().widget(tree().native_view(c))->visible);
}

TEST_F(WindowTest, LifecyclePhasesAndMonitorFallback) {
    const std::vector<std::pair<std::uint8_t, bool>> phases = {{0, true},  {1, true},  {2, true},
                                                               {3, true},  {4, false}, {5, false},
                                                               {6, false}, {7, true},  {8, true}};
    // The phase is cast for the message because a uint8_t would print as a character.
    for (auto [phase, delivered] : phases) EXPECT_EQ(tree_lifecycle_supported(phase), delivered) << int(phase);
    layout_now();
    const auto monitors = monitors_or_fallback();
    ASSERT_FALSE(monitors.empty());
    // The fallback is checked when the toolkit lists no monitors. It is a single primary monitor
    // of the main window's size, 400 by 300, placed at the origin.
    if (tree_monitors().empty()) {
        EXPECT_EQ(monitors[0].id, "0");
        EXPECT_EQ(monitors[0].frame, (Rect{0, 0, 400, 300}));
        EXPECT_TRUE(monitors[0].primary);
    }
    // A label is no pane container, so the toggle reports that nothing was done.
    EXPECT_FALSE(tree_toggle_pane(label("x")));
}

}  // namespace
}  // namespace vesk_core::testing
