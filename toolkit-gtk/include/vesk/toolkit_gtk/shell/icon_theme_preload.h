#pragma once
// The display's icon theme read ahead on a worker thread. GTK reads its
// theme files on the first lookup after the theme last changed, and the
// last change at start-up comes late, from the application's start-up
// (the resource paths libadwaita adds, the program's own icon folder): the
// first window's header then waits 15 to 20 ms on its first icon. Started
// right after those changes, the read runs beside the building of the first
// window, whose first lookup takes the theme's own lock and so finds the
// read done or waits for its end.
//
// Only lookups run on the worker; GTK guards the theme with its own lock
// and reads it on its own threads the same way. Every change Vesk makes to
// the display's theme, and every lookup of its own, goes through
// display_icon_theme, which waits for the read to end first, so none of
// them meets a read under way. All three calls belong to the main thread.

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

// Starts the read of `display`'s theme on a worker; nothing when a read is
// already under way or no thread can be started (the first lookup then
// reads the theme as before).
void start_icon_theme_preload(GdkDisplay* display);

// Waits for a read under way to end; nothing when none is.
void finish_icon_theme_preload();

// `display`'s icon theme once no read of it is under way; null without a
// display.
GtkIconTheme* display_icon_theme(GdkDisplay* display);

}  // namespace vesk_toolkit_gtk
