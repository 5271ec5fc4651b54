#pragma once
// What input enablement offers the other widget code beside the gesture
// records of input/gestures.h: the button menus.

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

// Opens the menu of a button whose click shows a menu (its provider's
// entries, below the button); false when the button has no provider.
bool open_button_menu(GtkWidget* button);

}  // namespace vesk_toolkit_gtk
