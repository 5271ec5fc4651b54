#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "vesk/core/theme.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

namespace {

constexpr Color rgb(std::uint32_t hex, double alpha = 1.0) {
    return {static_cast<double>((hex >> 16) & 0xff) / 255.0,
            static_cast<double>((hex >> 8) & 0xff) / 255.0,
            static_cast<double>(hex & 0xff) / 255.0, alpha};
}

// The palette is trivially destructible, so reading it stays defined even
// while the thread's other storage is being torn down.
thread_local std::optional<Palette> t_installed;

}  // namespace

Palette builtin_light_palette() {
    return {{rgb(0x0A66FF), rgb(0x1D1D1F), rgb(0x6E6E73), rgb(0xFFFFFF), rgb(0xF3F2F7),
             rgb(0x3C3C43, 0.30), rgb(0x3C3C43, 0.30), rgb(0x0066CC), rgb(0x3C3C43, 0.29),
             rgb(0x787880, 0.20), rgb(0xF2F2F7), rgb(0xFFFFFF), rgb(0x0A66FF, 0.25), rgb(0xFF3B30),
             rgb(0x34C759), rgb(0xFF9500)},
            false};
}

Palette builtin_dark_palette() {
    return {{rgb(0x3F83FF), rgb(0xF5F5F7), rgb(0x98989D), rgb(0x1E1E20), rgb(0x2C2C2E),
             rgb(0xEBEBF5, 0.30), rgb(0xEBEBF5, 0.30), rgb(0x4DA3FF), rgb(0x545458, 0.60),
             rgb(0x787880, 0.36), rgb(0x161618), rgb(0x3A3A3C), rgb(0x3F83FF, 0.35), rgb(0xFF453A),
             rgb(0x30D158), rgb(0xFF9F0A)},
            true};
}

Palette builtin_palette_from_env() {
    const char* theme = std::getenv("VESK_THEME");
    if (theme != nullptr && std::string_view(theme) == "dark") return builtin_dark_palette();
    return builtin_light_palette();
}

Palette theme_palette() {
    if (t_installed) return *t_installed;
    return builtin_palette_from_env();
}

void install_theme_palette(const Palette& palette) { t_installed = palette; }

Color resolve_theme_color(const ThemeColor& color, const Palette& palette) {
    if (const auto* fixed = std::get_if<Color>(&color.value)) return *fixed;
    if (const auto* pair = std::get_if<ThemeColor::Adaptive>(&color.value))
        return palette.dark ? pair->dark : pair->light;
    const auto& role = std::get<ThemeColor::Role>(color.value);
    if (role.index >= kPaletteRoles)
        vesk_process::fatal(fmt::format("vesk: palette role {} out of range 0..15", role.index));
    Color resolved = palette.roles[role.index];
    if (role.opacity) resolved.a = *role.opacity;
    return resolved;
}

}  // namespace vesk_core
