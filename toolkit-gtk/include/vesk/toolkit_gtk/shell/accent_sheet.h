#pragma once
// The application tint as libadwaita's accent colours: a style sheet in the
// thread's accent provider, which sits at application priority (600) on the
// default display and is rewritten whenever the appearance turns dark or
// light (libadwaita 1.2 has no accent notification of its own).

#include <string>

#include <gtk/gtk.h>

#include "vesk/geometry/color.h"
#include "vesk/toolkit_gtk/theme_roles.h"

namespace vesk_toolkit_gtk {

// The accent sheet for the tint's dark or light colour, in the form the
// given libadwaita understands. Before 1.6 the accent text colour is the
// tint raised to a contrast of 4.5 against the window background.
std::string accent_style_sheet(const vesk_geometry::AppTint& tint, bool dark, RoleColorForm form);

// The thread's accent provider, added to the default display on first use;
// nothing without a display.
GtkCssProvider* accent_style_provider();

// Loads the accent sheet into the accent provider, replacing its text;
// nothing without a display.
void apply_theme_css(const vesk_geometry::AppTint& tint, bool dark);

// Applies the sheet for the style manager's dark state now and again on
// every change of it.
void follow_accent_tint(const vesk_geometry::AppTint& tint);

}  // namespace vesk_toolkit_gtk
