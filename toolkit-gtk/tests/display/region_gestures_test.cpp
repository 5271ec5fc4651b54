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

    NodeId add_content(NodeId region) {
        return add_node(region, "vesk.container", std::any(ContainerProps{}), std::make_shared<FixedSizeLayout>(120, 60),
                        {}, false);
    }

    // Decorates the region once its first content is there (as a decoration
    // follows its piece's build), then clicks with `button` on that content
    // and on two that replaced it, each handed the region's decorations by
    // `carry`; each click must count exactly one more in `reached()`.
    template <typename Decorate, typename Carry, typename Reached>
    void click_through_replacements(NodeId region, int button, Decorate decorate, Carry carry, Reached reached) {
        NodeId shown = add_content(region);
        decorate();
        GtkWindow* window = show_in_window(widget(root_));
        ASSERT_NE(window, nullptr);
        for (std::size_t step = 1; step <= 3; ++step) {
            if (step > 1) {
                tree_remove_node(shown);
                shown = add_content(region);
                carry(region);
            }
            tree_relayout();
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget(shown)) == 120; })) << step;
            settle();
            ASSERT_TRUE(click(widget(shown), button, 30, 30)) << step;
            ASSERT_TRUE(iterate_until([&] { return reached() >= step; })) << step;
            settle();
            EXPECT_EQ(reached(), step) << step;
        }
        close_window(window);
    }
};

TEST_F(RegionGestures, AClickOnReplacedContentReachesTheRegion) {
    const NodeId region = add_layout_node(root_, std::make_shared<DefaultLayout>(), {}, false);
    register_event_handler(region, [this, region](const NodeEvent& e) { seen_.push_back({region.packed(), e}); });
    click_through_replacements(
        region, 1, [&] { tree_add_gesture(region, GestureKind::Tap); }, tree_carry_gestures_down,
        [&] { return taps_of(region); });
}

TEST_F(RegionGestures, ARightClickOnReplacedContentOpensTheRegionsMenu) {
    const NodeId region = add_layout_node(root_, std::make_shared<DefaultLayout>(), {}, false);
    // Each right-click builds the menu once (the open one closes as its
    // content leaves).
    std::size_t opened = 0;
    const auto decorate = [&] {
        tree_context_menu_fn(region, [&opened](Point) {
            ++opened;
            MenuItem::Item entry;
            entry.label = "Open";
            entry.action = 5;
            return std::vector<MenuItem>{MenuItem{entry}};
        });
    };
    click_through_replacements(region, 3, decorate, tree_carry_menus_down, [&] { return opened; });
}

}  // namespace
}  // namespace vesk_toolkit_gtk
