// The header-items teardown: the boxes leave the header bar at once, and
// the boxes and item widgets are finalized only after the current
// main-loop iteration.
#include "display_support.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/toolkit_gtk/header_items.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::HeaderOp;
using vesk_core::ToolbarItem;

// The test follows four widgets from installation to finalization while holding them only weakly,
// so its own references can't decide how long they live. It installs two items and notes the two
// boxes and the two item widgets. It then looks twice: straight after the removal, when all four
// must still exist, and once the main loop has run, when all four must be gone.
TEST_F(BackendTest, HeaderItemWidgetsOutliveTheirTeardownByOneIteration) {
    GtkWindow* window = GTK_WINDOW(adw_window_new());
    GtkWidget* header_bar = adw_header_bar_new();
    build_window_frame(window, header_bar, gtk_fixed_new(), vesk_core::AppConfig{});
    const vesk_core::ViewRef view = GtkView::retain(content_area_of(window));
    std::vector<HeaderOp> ops;
    for (auto [id, placement] : {std::pair{"lead", 1}, std::pair{"end", 0}}) {
        ToolbarItem item;
        item.id = id;
        item.label = id;
        item.placement = static_cast<std::uint8_t>(placement);
        ops.push_back(HeaderOp{HeaderOp::Put{item, 0}});
    }
    ASSERT_TRUE(toolkit_->set_header_items(view, ops));
    auto record = header_items_of(header_bar);
    ASSERT_TRUE(record);
    GWeakRef weak[4];
    GtkWidget* watched[4] = {record->start_box, record->end_box, record->widget("lead"), record->widget("end")};
    for (int i = 0; i < 4; ++i) g_weak_ref_init(&weak[i], watched[i]);
    // Dropped before the teardown, so that nothing the test holds can prolong what the record
    // refers to.
    record.reset();

    remove_header_items(header_bar);
    EXPECT_FALSE(header_items_of(header_bar));
    for (int i = 0; i < 4; ++i) {
        // g_weak_ref_get returns a strong reference, or null once the object is gone. Each
        // reference must be given back below, or the test itself would keep the widget alive and
        // the wait would never end.
        GObject* live = G_OBJECT(g_weak_ref_get(&weak[i]));
        ASSERT_NE(live, nullptr) << "widget " << i << " went inside the teardown";
        // Indices 0 and 1 are the boxes, 2 and 3 the item widgets.
        if (i < 2) {
            EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(live)), nullptr) << "the boxes leave the bar at once";
        }
        g_object_unref(live);
    }
    ASSERT_TRUE(iterate_until([&] {
        for (GWeakRef& ref : weak) {
            GObject* live = G_OBJECT(g_weak_ref_get(&ref));
            if (live != nullptr) {
                g_object_unref(live);
                return false;
            }
        }
        return true;
    })) << "the boxes and item widgets are released after the iteration";
    for (GWeakRef& ref : weak) g_weak_ref_clear(&ref);
    gtk_window_destroy(window);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
