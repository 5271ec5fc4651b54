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

// A fixed colour unchanged; a pair's dark member on a dark palette, else its
// light member; a role's red, green and blue with the override as alpha when
// given, else the role's own alpha. A role index outside 0..15 is a fatal
// error.
Color resolve_theme_color(const ThemeColor& color, const Palette& palette);

}  // namespace vesk_core
