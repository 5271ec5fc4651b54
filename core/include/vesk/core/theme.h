#pragma once
// Theme colours and the palette they resolve against.
//
// Pieces give colours as `ThemeColor`s that may name a palette role instead
// of a fixed colour, so drawing follows the light or dark appearance. The
// `Palette` holds the sixteen role colours; `theme_palette` is the calling
// thread's current one, read without reactive tracking (drawing-command
// writers, rich-text comparison, the backend).

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "vesk/geometry/color.h"

namespace vesk_core {

using vesk_geometry::Color;

struct ThemeColor {
    // A light and a dark colour, light first.
    struct Adaptive {
        Color light;
        Color dark;
        friend bool operator==(const Adaptive&, const Adaptive&) = default;
    };
    // A palette role 0..15; `opacity`, when given, replaces the alpha of the
    // role's colour.
    struct Role {
        std::uint8_t index = 0;
        std::optional<double> opacity;
        friend bool operator==(const Role&, const Role&) = default;
    };

    std::variant<Color, Adaptive, Role> value;

    static ThemeColor fixed(Color color) { return {color}; }
    static ThemeColor adaptive(Color light, Color dark) { return {Adaptive{light, dark}}; }
    static ThemeColor role(std::uint8_t index, std::optional<double> opacity = std::nullopt) {
        return {Role{index, opacity}};
    }

    // Same kind and every component equal (IEEE: NaN is unequal); roles
    // compare their index and opacity override.
    friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

inline constexpr std::size_t kPaletteRoles = 16;

struct Palette {
    std::array<Color, kPaletteRoles> roles{};
    bool dark = false;
    friend bool operator==(const Palette&, const Palette&) = default;
};

// The built-in tables that stand in for the backend's colours.
Palette builtin_light_palette();
Palette builtin_dark_palette();

// The dark table when VESK_THEME is exactly "dark", else the light table.
// Not cached: the variable is read on every call.
Palette builtin_palette_from_env();

// The palette last installed on the calling thread, or the built-in palette
// chosen by VESK_THEME when none has been.
Palette theme_palette();

// Makes `palette` the calling thread's current palette.
void install_theme_palette(const Palette& palette);

// The reactive theme values of the thread, each a signal under a detached
// root owner of its own so that no view disposal ends it.
//
// The palette, tracked. The first read creates the signal from the
// backend's palette, or from the built-in one without a tree, and makes it
// the thread's palette.
Palette current_palette();
// Whether the appearance is dark, tracked. The first read asks the tree
// (fatal without one).
bool is_dark();
// Re-reads the appearance from the backend: sets the dark-mode signal
// (creating it when needed), replaces the thread's palette and sets the
// palette signal when it exists; never creates it. Nothing without a tree.
void refresh_theme();
// What installing a tree does: refresh_theme, then the palette signal is
// read, so it exists from then on.
void refresh_theme_on_install();
// Asks the backend for a colour scheme (0 light, 1 dark, 2 follow the
// system), then refreshes.
void set_dark(std::uint8_t scheme);
// The backend's palette through the installed tree; none without a tree.
std::optional<Palette> backend_palette();
// VESK_APP_TINT parsed as an application tint; none when unset, not UTF-8
// or not a tint.
std::optional<vesk_geometry::AppTint> app_tint_from_env();

// A fixed colour unchanged; a pair's dark member on a dark palette, else its
// light member; a role's red, green and blue with the override as alpha when
// given, else the role's own alpha. A role index outside 0..15 is a fatal
// error.
Color resolve_theme_color(const ThemeColor& color, const Palette& palette);

}  // namespace vesk_core
