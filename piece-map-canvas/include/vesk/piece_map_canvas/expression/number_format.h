#pragma once
// Number display text for "number-format": a currency symbol or unit suffix,
// fraction digits, "," grouping and "." as the decimal point. It uses no
// locale data, so a style reads the same on every machine.

#include <optional>
#include <string>

namespace vesk_piece_map_canvas {

std::string format_number(double value, const std::optional<std::string>& currency,
                          const std::optional<std::string>& unit, std::optional<double> min_fraction_digits,
                          std::optional<double> max_fraction_digits);

}  // namespace vesk_piece_map_canvas
