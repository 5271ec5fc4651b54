#pragma once
// Measuring a widget as it would be without the size request placement
// gave it, and the longest side placement gives.

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::detail {

// The longest side a widget is given. Past a few million pixels the
// renderer draws nothing of a widget (its coordinates and Pango's text
// widths are fixed point), so a frame of 1e9 vanished, fill and text; at
// 2^20 the part on screen is drawn, and no screen shows more of it.
inline constexpr int kLongestWidgetSide = 1 << 20;

// Runs `measure` with the widget's size request cleared, then puts the
// request back. Placement sets each widget's request to the size the core
// gave it; measured with it, GTK answers at least that size (which would
// feed back into the next layout) and, with a height request, no baseline.
template <typename F>
auto without_size_request(GtkWidget* widget, F&& measure) {
    int width = -1;
    int height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    gtk_widget_set_size_request(widget, -1, -1);
    auto result = measure();
    gtk_widget_set_size_request(widget, width, height);
    return result;
}

}  // namespace vesk_toolkit_gtk::detail
