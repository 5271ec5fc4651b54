#pragma once
// Keeps a GtkPaned's divider, while it is not shown, from taking presses and
// from holding the keyboard focus.

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::detail {

// GTK 4.8's GtkPaned hides its handle while one of its children is hidden,
// but its drag gestures go on claiming every press inside the place the
// handle had when both children were last shown. A folded sidebar, or a
// page whose neighbour pane is hidden, then takes no click in a strip where
// nothing is drawn. Call this once both children are set (they stay for the
// paned's life): its drag gestures then listen only while both are visible.
void drag_divider_only_while_shown(GtkWidget* paned);

// GTK hands a keyboard focus held inside a child it hides to the paned, that
// is to the divider, which goes with the child: no ring shows there, and the
// arrow keys move a divider nobody sees. Call this once both children are
// set: a focus inside a child being hidden, or on the divider then, goes on
// to the first control of the side still shown.
void focus_shown_side_when_hidden(GtkWidget* paned);

}  // namespace vesk_toolkit_gtk::detail
