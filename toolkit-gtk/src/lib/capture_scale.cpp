/*
 * Reads the capture scale from the environment, giving no value when the variable is unset or its
 * text is unusable.
 */
#include "vesk/toolkit_gtk/capture_scale.h"

#include <cmath>
#include <cstdlib>

#include "vesk/process/numeric.h"

namespace vesk_toolkit_gtk {

std::optional<double> parse_capture_scale(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::nullopt;
    // For " 1.5\n" the kept indexes are 1 to 3, so three characters remain.
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    auto value = vesk_process::parse_double(text);
    if (!value) return std::nullopt;
    const double scale = *value;
    // NaN needs the finite check, since both comparisons are false for it; 0.5 and 4.0 themselves
    // pass.
    if (!std::isfinite(scale) || scale < 0.5 || scale > 4.0) return std::nullopt;
    return scale;
}

std::optional<double> capture_scale() {
    const char* value = std::getenv("VESK_CAPTURE_SCALE");
    if (value == nullptr) return std::nullopt;
    return parse_capture_scale(value);
}

}  // namespace vesk_toolkit_gtk
