#include "vesk/toolkit_gtk/text_styles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"
#include "vesk/toolkit_gtk/shell/styled_text_markup.h"

namespace vesk_toolkit_gtk {

namespace {

constexpr std::array<double, 11> kStyleSizes{26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 10};
constexpr std::array<int, 9> kPangoWeights{200, 100, 300, 400, 500, 600, 700, 900, 1000};

// Half away from zero, clamped to 32 bits; NaN is 0.
int rounded_units(double value) {
    if (std::isnan(value)) return 0;
    return vesk_process::saturating_cast<int>(std::round(value));
}

int channel_hex(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::round(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

double style_base_size(const vesk_core::TextStyle& style) {
    if (style.font.tag() < kStyleSizes.size()) return kStyleSizes[style.font.tag()];
    return style.font.size().value_or(0);
}

double largest_point_size(double dpi) {
    const double points = kLargestWidgetTextSize * 72.0 / (dpi > 0 ? dpi : 96.0);
    return std::max(points, 1.0);
}

double style_point_size(const vesk_core::TextStyle& style, double dpi) {
    const double size = style_base_size(style) * style.scale;
    if (std::isnan(size)) return size;
    // FreeType sizes no font past kLargestTextSize device pixels, and cairo
    // then keeps the font's face in error: its text stopped drawing in the
    // whole program (and far larger sizes overflow Pango's layout sums, so
    // that a label measured a negative height).
    return std::min(std::max(size, 1.0), largest_point_size(dpi));
}

int style_pango_size(const vesk_core::TextStyle& style, double dpi) {
    const double units = style_point_size(style, dpi) * 1024.0;
    if (std::isnan(units)) return 0;
    return vesk_process::saturating_cast<int>(std::trunc(units));
}

std::uint8_t style_weight_index(const vesk_core::TextStyle& style) {
    if (style.weight < kPangoWeights.size()) return style.weight;
    return style.font.tag() == 4 ? 5 : 3;
}

int pango_weight_of_index(std::uint8_t index) { return kPangoWeights[std::min<std::size_t>(index, 8)]; }

std::string style_font_features(const vesk_core::TextStyle& style) {
    std::string out;
    const auto add = [&](bool on, const char* tag) {
        if (!on) return;
        if (!out.empty()) out += ", ";
        out += tag;
        out += " 1";
    };
    add(style.tabular_digits, "tnum");
    add(style.small_caps, "smcp");
    add(style.oldstyle_digits, "onum");
    return out;
}

double text_style_pixel_size(const vesk_core::TextStyle& style, double dpi) {
    return style_point_size(style, dpi) * dpi / 72.0;
}

std::optional<int> letter_spacing_units(double spacing, double pixel_size) {
    if (!std::isfinite(spacing) || spacing == 0) return std::nullopt;
    const int units = rounded_units(spacing * pixel_size * 1024.0);
    if (units == 0) return std::nullopt;
    return units;
}

std::optional<int> line_height_units(double line_height, double pixel_size) {
    if (!std::isfinite(line_height) || !(line_height > 0)) return std::nullopt;
    return std::max(rounded_units(pixel_size * line_height * 1024.0), 1024);
}

std::string text_style_markup(const TextStyleLook& look, std::string_view text,
                              std::span<const vesk_core::StyledRun> runs, double dpi) {
    const vesk_core::TextStyle& style = look.style;
    std::string out = "<span";
    if (style.monospace) {
        out += " font_family=\"monospace\"";
    } else if (style.font.tag() == vesk_core::Font::kCustomTag) {
        out += " font_family=\"";
        escape_markup(out, style.font.family());
        out += "\"";
    }
    // Pango refuses a size of 0 in markup: a size that is no number keeps
    // the one-point floor.
    out += fmt::format(" size=\"{}\"", std::max(style_pango_size(style, dpi), 1024));
    out += fmt::format(" weight=\"{}\"", pango_weight_of_index(style_weight_index(style)));
    if (style.italic) out += " style=\"italic\"";
    if (std::string features = style_font_features(style); !features.empty())
        out += fmt::format(" font_features=\"{}\"", features);
    const double pixel_size = text_style_pixel_size(style, dpi);
    if (auto spacing = letter_spacing_units(look.letter_spacing, pixel_size))
        out += fmt::format(" letter_spacing=\"{}\"", *spacing);
    if (auto height = line_height_units(look.line_height, pixel_size))
        out += fmt::format(" line_height=\"{}\"", *height);
    if (look.foreground) {
        const vesk_core::Color c = resolve_color(*look.foreground);
        out += fmt::format(" foreground=\"#{:02x}{:02x}{:02x}\"", channel_hex(c.r), channel_hex(c.g), channel_hex(c.b));
        // The alpha is written even when whole: without it GTK draws the
        // colour at the theme's text alpha (0.8 in the light style). Pango
        // refuses an alpha of 0 in markup; 1 is as good as clear, as in the
        // attribute form.
        const double alpha = std::isnan(c.a) ? 0.0 : std::max(c.a, 0.0);
        const int units = static_cast<int>(std::floor(std::min(alpha * 65535.0, 65535.0)));
        out += fmt::format(" alpha=\"{}\"", std::max(units, 1));
    }
    out += ">";
    // A run's scale is its whole scale, the label's included (a linked or
    // markdown label at 1.25 hands its runs 1.25), so a run of the named
    // style is sized from that style at scale 1, not from the scaled span
    // around it.
    vesk_core::TextStyle unscaled = style;
    unscaled.scale = 1.0;
    const double base = style_point_size(unscaled, dpi);
    out += styled_text_markup(text, runs, std::isnan(base) ? 1.0 : base, largest_point_size(dpi));
    out += "</span>";
    return out;
}

}  // namespace vesk_toolkit_gtk
