// Gestures and context menus on a layout-only node (a dynamic region's)
// through the element tree: once its replaced content is carried, real
// clicks on it reach the node and right-clicks open its menu.
#include <memory>

#include "synthetic_input.h"
#include "tree_support.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/service_functions.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

class RegionGestures : public ElementTreeTest {
protected:
    std::size_t taps_of(NodeId node) const {
        std::size_t count = 0;
        for (const Recorded& r : seen_) count += r.node == node.packed() && r.event.get_if<event::Tap>() != nullptr;
        return count;
    }
};

TEST_F(RegionGestures, AClickOnReplacedContentReachesTheRegion) {
    const NodeId region = add_layout_node(root_, std::make_shared<DefaultLayout>(), {}, false);
    register_event_handler(region, [this, region](const NodeEvent& e) { seen_.push_back({region.packed(), e}); });
    const auto content = [&] {
        return add_node(region, "vesk.container", std::any(ContainerProps{}), std::make_shared<FixedSizeLayout>(120, 60),
                        {}, false);
    };
    NodeId shown = content();
    tree_add_gesture(region, GestureKind::Tap);
    GtkWidget* root_widget = widget(root_);
    GtkWindow* window = show_in_window(root_widget);
    ASSERT_NE(window, nullptr);
    // The first content, then two that replaced it: each click is one tap.
    for (std::size_t step = 1; step <= 3; ++step) {
        if (step > 1) {
            tree_remove_node(shown);
            shown = content();
            tree_carry_gestures_down(region);
        }
        tree_relayout();
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget(shown)) == 120; })) << step;
        settle();
        ASSERT_TRUE(click(widget(shown), 1, 30, 30)) << step;
        ASSERT_TRUE(iterate_until([&] { return taps_of(region) >= step; })) << step;
        settle();
        EXPECT_EQ(taps_of(region), step) << step;
    }
    close_window(window);
}

TEST_F(RegionGestures, ARightClickOnReplacedContentOpensTheRegionsMenu) {
    const NodeId region = add_layout_node(root_, std::make_shared<DefaultLayout>(), {}, false);
    const auto content = [&] {
        return add_node(region, "vesk.container", std::any(ContainerProps{}), std::make_shared<FixedSizeLayout>(120, 60),
                        {}, false);
    };
    NodeId shown = content();
    std::size_t opened = 0;
    tree_context_menu_fn(region, [&opened](Point) {
        ++opened;
        MenuItem::Item entry;
        entry.label = "Open";
        entry.action = 5;
        return std::vector<MenuItem>{MenuItem{entry}};
    });
    GtkWidget* root_widget = widget(root_);
    GtkWindow* window = show_in_window(root_widget);
    ASSERT_NE(window, nullptr);
    // The first content, then two that replaced it: each right-click builds
    // the menu once (the open one closes as its content leaves).
    for (std::size_t step = 1; step <= 3; ++step) {
        if (step > 1) {
            tree_remove_node(shown);
            shown = content();
            tree_carry_menus_down(region);
        }
        tree_relayout();
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget(shown)) == 120; })) << step;
        settle();
        ASSERT_TRUE(click(widget(shown), 3, 30, 30)) << step;
        ASSERT_TRUE(iterate_until([&] { return opened >= step; })) << step;
        settle();
        EXPECT_EQ(opened, step) << step;
    }
    close_window(window);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
