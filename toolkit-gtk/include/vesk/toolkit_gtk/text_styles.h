#pragma once
// Text styles in Pango's terms: the point size and weight of a style kind,
// the pixel size the spacing and line height are measured in, and the span
// that wraps a label's styled text in its base style.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/core/tree/text_style.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"

namespace vesk_toolkit_gtk {

// The point size of the style kind (the custom size for 11 and 12).
double style_base_size(const vesk_core::TextStyle& style);
// The largest point size at `dpi` (96 when not positive): the one of
// kLargestWidgetTextSize pixels, and at least 1.
double largest_point_size(double dpi);
// Base size × scale within [1, largest_point_size(dpi)]; NaN stays NaN.
double style_point_size(const vesk_core::TextStyle& style, double dpi);
// The point size × 1024, truncated within 32 bits; NaN is 0.
int style_pango_size(const vesk_core::TextStyle& style, double dpi);
// The weight index in effect: the style's own, or the kind's default (5
// for kind 4, else 3).
std::uint8_t style_weight_index(const vesk_core::TextStyle& style);
// Pango's weight for a weight index 0..8 (index 0 is 200, 1 is 100).
int pango_weight_of_index(std::uint8_t index);
// "tnum 1, smcp 1, onum 1" for the flags set, in that order; empty for none.
std::string style_font_features(const vesk_core::TextStyle& style);

// The point size × dpi ÷ 72.
double text_style_pixel_size(const vesk_core::TextStyle& style, double dpi);

// Spacing and line height in Pango units for the style's pixel size:
// nothing when the spacing is zero, not finite or rounds to 0, or when the
// line height is not a positive finite number (which is at least 1024).
std::optional<int> letter_spacing_units(double spacing, double pixel_size);
std::optional<int> line_height_units(double line_height, double pixel_size);

// What a label looks like around its runs.
struct TextStyleLook {
    vesk_core::TextStyle style;
    double letter_spacing = 0;
    double line_height = 0;
    std::optional<vesk_core::ThemeColor> foreground;
};

// "<span ...>" with the look's attributes, the markup of the runs relative
// to the style's size, "</span>". `dpi` as GTK reports it (96 when unset).
std::string text_style_markup(const TextStyleLook& look, std::string_view text,
                              std::span<const vesk_core::StyledRun> runs, double dpi);

}  // namespace vesk_toolkit_gtk
