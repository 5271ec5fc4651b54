// Popovers: a node's content view shown in a GtkPopover pointing at another
// view. Closing by the user only hides it and reports NodeEvent 59; the
// element tree takes it down with dismiss_popover, which reports nothing.
#include <cmath>
#include <limits>

#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk {

namespace {

const char* const kClosedHandler = "vesk-popover-closed";

// Rounded up, saturated to 32 bits, NaN as 0.
int size_request(double value) {
    if (std::isnan(value)) return 0;
    const double up = std::ceil(value);
    if (up >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (up <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(up);
}

GtkPopover* popover_around(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    if (GTK_IS_POPOVER(widget)) return GTK_POPOVER(widget);
    GtkWidget* ancestor = gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER);
    return ancestor ? GTK_POPOVER(ancestor) : nullptr;
}

// The mark of the popovers shown here, and of the anchors that watch them.
const GQuark kContentPopover = g_quark_from_static_string("vesk-content-popover");
const GQuark kWatchedAnchor = g_quark_from_static_string("vesk-content-popover-anchor");

}  // namespace

bool GtkToolkit::show_popover(const vesk_core::ViewRef& anchor, const vesk_core::ViewRef& content,
                              std::uint64_t content_node, double width, double height) {
    GtkWidget* anchor_widget = widget_of(anchor);
    GtkWidget* content_widget = widget_of(content);
    if (anchor_widget == nullptr || content_widget == nullptr) return true;
    GtkWidget* popover = GTK_WIDGET(g_object_ref_sink(gtk_popover_new()));
    gtk_popover_set_autohide(GTK_POPOVER(popover), TRUE);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_widget_set_size_request(content_widget, size_request(width), size_request(height));
    gtk_popover_set_child(GTK_POPOVER(popover), content_widget);
    gtk_widget_set_parent(popover, anchor_widget);
    g_object_set_qdata(G_OBJECT(popover), kContentPopover, GINT_TO_POINTER(1));
    // An open popover whose anchor leaves the window (its row or page
    // removed) would keep its pointer grab: it closes first, reported as a
    // close like the one GTK makes when the anchor is hidden.
    close_marked_popovers_with(anchor_widget, kContentPopover, kWatchedAnchor);
    const gulong handler = connect_signal<GtkPopover*>(
        popover, "closed", [content_node](GtkPopover*) { emit_node_event(content_node, vesk_core::event::PopoverClosed{}); });
    g_object_set_data_full(G_OBJECT(popover), kClosedHandler, new gulong(handler),
                           +[](gpointer cell) { delete static_cast<gulong*>(cell); });
    gtk_popover_popup(GTK_POPOVER(popover));
    g_object_unref(popover);
    return true;
}

void GtkToolkit::dismiss_popover(const vesk_core::ViewRef& view_in_popover) {
    GtkPopover* popover = popover_around(widget_of(view_in_popover));
    if (popover == nullptr) return;
    // Stolen, so the later popdown finds no handler to report through.
    if (auto* cell = static_cast<gulong*>(g_object_steal_data(G_OBJECT(popover), kClosedHandler))) {
        g_signal_handler_disconnect(popover, *cell);
        delete cell;
    }
    g_object_ref(popover);
    gtk_popover_popdown(popover);
    gtk_popover_set_child(popover, nullptr);
    if (gtk_widget_get_parent(GTK_WIDGET(popover)) != nullptr) gtk_widget_unparent(GTK_WIDGET(popover));
    g_object_unref(popover);
}

}  // namespace vesk_toolkit_gtk
