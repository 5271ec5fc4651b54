#pragma once
// Windows of a fixed size for the container tests: a widget laid out at a
// chosen size, the loop iterated until GTK allocated it.

#include <string>

#include "display_support.h"

namespace vesk_toolkit_gtk::testing {

// An undecorated window whose only child is `child`, presented at
// width × height; destroyed with the object.
class SizedWindow {
public:
    SizedWindow(GtkWidget* child, int width, int height) {
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_decorated(window_, false);
        gtk_window_set_default_size(window_, width, height);
        gtk_window_set_child(window_, child);
        gtk_window_present(window_);
        settle(child, width, height);
    }
    ~SizedWindow() { gtk_window_destroy(window_); }
    SizedWindow(const SizedWindow&) = delete;
    SizedWindow& operator=(const SizedWindow&) = delete;

    // Resizes the window and waits until `child` has the size.
    void resize(GtkWidget* child, int width, int height) {
        gtk_window_set_default_size(window_, width, height);
        settle(child, width, height);
    }
    GtkWindow* window() const { return window_; }

private:
    static void settle(GtkWidget* child, int width, int height) {
        EXPECT_TRUE(iterate_until([&] {
            return gtk_widget_get_width(child) == width && gtk_widget_get_height(child) == height;
        })) << "not allocated at " << width << " x " << height << " but " << gtk_widget_get_width(child)
            << " x " << gtk_widget_get_height(child);
        // Idle work the allocation scheduled (divider corrections) runs too.
        iterate_for(std::chrono::milliseconds(50));
    }
    GtkWindow* window_ = nullptr;
};

// Iterates until nothing is pending.
inline void drain_loop() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace vesk_toolkit_gtk::testing
