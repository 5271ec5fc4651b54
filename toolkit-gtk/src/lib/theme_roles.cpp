/*
 * Turns a palette role number into a colour, either as a CSS expression that GTK resolves against
 * the running theme or as a fixed light or dark value. Both paths read one constant table through
 * a checked lookup, so a number outside it ends in a fatal error. The expression has two
 * spellings, and the libadwaita version in use picks one unless the caller names the form. The
 * returned views point at string literals and stay valid for the whole run.
 */
#include "vesk/toolkit_gtk/theme_roles.h"

#include <adwaita.h>

#include <array>
#include <string>

#include "vesk/process/fatal.h"

namespace vesk_toolkit_gtk {
namespace {

// The two strings spell the same colour for the two forms, so change them together.
struct RoleRow {
    std::string_view named;
    std::string_view variable;
    std::uint32_t light_rgb;
    double light_alpha;
    std::uint32_t dark_rgb;
    double dark_alpha;
};

// A row's position is its role number, so rows must not be reordered. A missing row would still
// compile, as empty strings and zeros at the end.
constexpr std::array<RoleRow, vesk_core::kPaletteRoles> kRoles{{
    {"@accent_bg_color", "var(--accent-bg-color)", 0x0A66FF, 1, 0x3F83FF, 1},
    {"@window_fg_color", "var(--window-fg-color)", 0x1D1D1F, 1, 0xF5F5F7, 1},
    {"alpha(@window_fg_color, 0.55)", "alpha(var(--window-fg-color), 0.55)", 0x6E6E73, 1, 0x98989D, 1},
    {"@window_bg_color", "var(--window-bg-color)", 0xFFFFFF, 1, 0x1E1E20, 1},
    {"@view_bg_color", "var(--view-bg-color)", 0xF3F2F7, 1, 0x2C2C2E, 1},
    {"alpha(@window_fg_color, 0.35)", "alpha(var(--window-fg-color), 0.35)", 0x3C3C43, 0.3, 0xEBEBF5, 0.3},
    {"alpha(@view_fg_color, 0.5)", "alpha(var(--view-fg-color), 0.5)", 0x3C3C43, 0.3, 0xEBEBF5, 0.3},
    {"@accent_color", "var(--accent-color)", 0x0066CC, 1, 0x4DA3FF, 1},
    {"alpha(@window_fg_color, 0.15)", "alpha(var(--window-fg-color), 0.15)", 0x3C3C43, 0.29, 0x545458, 0.6},
    {"alpha(@window_fg_color, 0.1)", "alpha(var(--window-fg-color), 0.1)", 0x787880, 0.2, 0x787880, 0.36},
    {"@window_bg_color", "var(--window-bg-color)", 0xF2F2F7, 1, 0x161618, 1},
    {"@popover_bg_color", "var(--popover-bg-color)", 0xFFFFFF, 1, 0x3A3A3C, 1},
    {"alpha(@accent_bg_color, 0.3)", "alpha(var(--accent-bg-color), 0.3)", 0x0A66FF, 0.25, 0x3F83FF, 0.35},
    {"@destructive_color", "var(--destructive-color)", 0xFF3B30, 1, 0xFF453A, 1},
    {"@success_color", "var(--success-color)", 0x34C759, 1, 0x30D158, 1},
    {"@warning_color", "var(--warning-color)", 0xFF9500, 1, 0xFF9F0A, 1},
}};

const RoleRow& row(std::uint8_t role) {
    if (role >= kRoles.size()) {
        vesk_process::fatal("theme role " + std::to_string(role) + " is outside 0..15");
    }
    return kRoles[role];
}

// Splits 0xRRGGBB into channels of 0 to 1: 0x0A66FF gives 10/255, 102/255 and 255/255, about 0.04,
// 0.4 and 1.
vesk_core::Color from_rgb(std::uint32_t rgb, double alpha) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

}  // namespace

// Versions 1.6 and 2.0 give Variable, 1.5 gives Named. The major number is tested by itself so
// that 2.0 does not fail on its minor 0.
RoleColorForm role_color_form_for(unsigned major, unsigned minor) {
    return major > 1 || (major == 1 && minor >= 6) ? RoleColorForm::Variable : RoleColorForm::Named;
}

// Asks the loaded library, not the header's macros, since the program may run with another version
// than it was built with.
RoleColorForm running_role_color_form() { return role_color_form_for(adw_get_major_version(), adw_get_minor_version()); }

std::string_view role_expression(std::uint8_t role, RoleColorForm form) {
    const RoleRow& r = row(role);
    return form == RoleColorForm::Variable ? r.variable : r.named;
}

std::string_view role_expression(std::uint8_t role) {
    return role_expression(role, running_role_color_form());
}

vesk_core::Color role_fallback(std::uint8_t role, bool dark) {
    const RoleRow& r = row(role);
    return dark ? from_rgb(r.dark_rgb, r.dark_alpha) : from_rgb(r.light_rgb, r.light_alpha);
}

}  // namespace vesk_toolkit_gtk
