#pragma once
// Keeps a GtkPaned's divider from taking presses while it is not shown.

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::detail {

// GTK 4.8's GtkPaned hides its handle while one of its children is hidden,
// but its drag gestures go on claiming every press inside the place the
// handle had when both children were last shown. A folded sidebar, or a
// page whose neighbour pane is hidden, then takes no click in a strip where
// nothing is drawn. Call this once both children are set (they stay for the
// paned's life): its drag gestures then listen only while both are visible.
void drag_divider_only_while_shown(GtkWidget* paned);

}  // namespace vesk_toolkit_gtk::detail
