#pragma once
// Navigation containers ("vesk.nav": tab view, three-pane split, view stack
// with its switcher, page stack), their pages ("vesk.nav_page") and the
// sidebar list of "vesk.nav_menu".
//
// libadwaita 1.2 has no navigation view: the page stack is an AdwLeaflet
// that never unfolds. Pushing appends the page and moves forward; popping
// moves back and drops the page once the transition ended. A back by the
// user (the back button of every later page's header, Alt+Left, the
// pointer's back button, a swipe) is reported to the "vesk.nav" node as a
// native dismissal.

#include <any>
#include <cstdint>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

// Props of the wrong type give the three-pane split with its defaults.
GtkWidget* build_nav(const std::any& props, std::uint64_t node);
// Props of the wrong type give an untitled page in the detail column.
GtkWidget* build_nav_page(const std::any& props, std::uint64_t node);
// Props of the wrong type answer null (the caller's placeholder label).
GtkWidget* build_nav_menu(const std::any& props, std::uint64_t node);

}  // namespace vesk_toolkit_gtk
