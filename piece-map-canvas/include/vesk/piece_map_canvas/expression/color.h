#pragma once
// Colour texts and colour spaces.

#include <optional>
#include <string_view>
#include <vector>

#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas {

// A CSS colour text ("red", "#abc", "rgb(255 0 0 / 50%)", "hsl(120, 100%, 50%)")
// as a colour with components in 0..1, or nothing when it is not a colour.
std::optional<StyleColor> parse_css_color(std::string_view text);

struct ColorArgument {
    double value = 0;
    bool percent = false;
};
// The inside of a colour function: exactly 3 or 4 arguments, or nothing.
std::optional<std::vector<ColorArgument>> parse_color_arguments(std::string_view text);

// CIE Lab relative to D50: lightness 0..100, a, b, and alpha.
struct LabColor {
    double l = 0;
    double a = 0;
    double b = 0;
    double alpha = 1;
};
LabColor rgb_to_lab(const StyleColor& color);
StyleColor lab_to_rgb(const LabColor& lab);

StyleColor interpolate_color(const StyleColor& from, const StyleColor& to, ColorSpace space, double t);

}  // namespace vesk_piece_map_canvas
