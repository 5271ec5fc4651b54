#pragma once
// Style classes "vesk-role-0" .. "vesk-role-15" that colour a widget's text
// with a palette role, so a widget can take a role's colour from the theme.

#include <string>

#include "vesk/toolkit_gtk/theme_roles.h"

namespace vesk_toolkit_gtk {

// The sixteen rules "label.vesk-role-{} { color: {}; }", each followed by a
// line break, in the colour form given.
std::string role_style_sheet(RoleColorForm form);

// Adds the classes' style sheet to the default display, once per thread;
// nothing without a display.
void install_role_style_classes();

}  // namespace vesk_toolkit_gtk
