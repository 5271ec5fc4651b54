#pragma once
// Style classes "vesk-role-0" .. "vesk-role-15" that colour a widget's text
// with a palette role, so a widget can take a role's colour from the theme.

namespace vesk_toolkit_gtk {

// Adds the classes' style sheet to the default display, once per thread;
// nothing without a display.
void install_role_style_classes();

}  // namespace vesk_toolkit_gtk
