#pragma once
// VESK_CAPTURE_SCALE: the scale of captures, which also makes the main
// window's content area exactly its configured size.

#include <optional>
#include <string_view>

namespace vesk_toolkit_gtk {

// Trimmed decimal text, finite and within 0.5 to 4.0 inclusive.
std::optional<double> parse_capture_scale(std::string_view text);
// The environment's value through parse_capture_scale; nothing when unset.
std::optional<double> capture_scale();

}  // namespace vesk_toolkit_gtk
