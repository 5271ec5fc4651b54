#pragma once
// The sixteen palette roles as libadwaita colours: the CSS expression a
// style sheet names a role by, and the colour a role has when there is no
// display to ask.

#include <cstdint>
#include <string_view>

#include "vesk/core/theme.h"

namespace vesk_toolkit_gtk {

// libadwaita 1.6 replaced its named colours ("@accent_bg_color") by CSS
// variables ("var(--accent-bg-color)"); both forms name the same colours.
enum class RoleColorForm : std::uint8_t { Named, Variable };

// The form a libadwaita version understands: variables from 1.6 on.
RoleColorForm role_color_form_for(unsigned major, unsigned minor);
// The form the running libadwaita understands.
RoleColorForm running_role_color_form();

// A role's CSS colour expression in `form`; a role outside 0..15 is fatal.
std::string_view role_expression(std::uint8_t role, RoleColorForm form);
// The same in the running libadwaita's form.
std::string_view role_expression(std::uint8_t role);

// The colour of a role on the light or dark appearance without a display;
// a role outside 0..15 is fatal.
vesk_core::Color role_fallback(std::uint8_t role, bool dark);

}  // namespace vesk_toolkit_gtk
