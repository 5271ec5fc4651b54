// Drags that a person does not finish: while the pointer is still moving,
// a popup takes the pointer or the view leaves the screen. Real XTest
// input through the element tree, so the release velocity read is the
// one a view flinging at the drag's end (the map) would use.
#include <functional>
#include <memory>

#include "synthetic_input.h"
#include "tree_support.h"
#include "vesk/core/gesture/gesture_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

class CutDrags : public ElementTreeTest {};

// A drag cut while it moves at some 200 pixels a second ends where it was
// cut and leaves no release velocity: the hand never let go with that
// speed, and a map flung by it slid on under the popup, or while its page
// was away.
TEST_F(CutDrags, ADragCutWhileMovingLeavesNoReleaseVelocity) {
    struct Case {
        const char* name;
        std::function<void(GtkWidget*)> cut;
    };
    GtkWidget* popover = nullptr;
    const Case cases[] = {
        {"a popup takes the pointer",
         [&popover](GtkWidget* view) {
             popover = gtk_popover_new();
             gtk_popover_set_child(GTK_POPOVER(popover), gtk_label_new("Saved"));
             gtk_widget_set_parent(popover, view);
             gtk_popover_popup(GTK_POPOVER(popover));
         }},
        {"the view leaves the screen", [](GtkWidget* view) { gtk_widget_set_visible(view, false); }},
    };
    GtkWindow* window = show_in_window(widget(root_));
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId pad = add_node(root_, "vesk.container", std::any(ContainerProps{}),
                                    std::make_shared<FixedSizeLayout>(300, 200), {}, false);
        tree_add_gesture(pad, GestureKind::Drag);
        bool cut = false;
        std::vector<event::Drag> drags;
        register_event_handler(pad, [&, pad](const NodeEvent& e) {
            const auto* drag = e.get_if<event::Drag>();
            if (drag == nullptr) return;
            drags.push_back(*drag);
            // Cut as soon as the drag has gone 40 px, in the same turn of
            // the main loop, so that its last moves are still recent.
            if (drag->phase == 1 && drag->dx >= 40 && !std::exchange(cut, true)) {
                post_idle(G_PRIORITY_HIGH, [&c, pad] { c.cut(widget(pad)); });
            }
        });
        tree_relayout();
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget(pad)) == 300; }));
        settle();
        // 160 px in steps of 10, 50 ms apart: 200 px a second.
        ASSERT_TRUE(drag(widget(pad), 20, 100, widget(pad), 180, 100));
        settle();
        ASSERT_TRUE(cut);
        ASSERT_GE(drags.size(), 3u);
        EXPECT_EQ(drags.back().phase, 2) << "the drag ended";
        EXPECT_LT(drags.back().dx, 80) << "where it was cut, not at the release";
        const Point v = gesture_velocity(pad, GestureKind::Drag);
        EXPECT_EQ(v.x, 0);
        EXPECT_EQ(v.y, 0);
        if (popover != nullptr) {
            gtk_popover_popdown(GTK_POPOVER(popover));
            gtk_widget_unparent(std::exchange(popover, nullptr));
        }
        tree_remove_node(pad);
        settle();
    }
    close_window(window);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
