// The side-list texts of drawing-command streams (gradient stops and dash
// lengths) come from application and map style data. Each reader must
// answer a list no longer than the text has pieces, and every colour it
// reads must come from a piece that holds a comma.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/toolkit_gtk/shell_routines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t pieces = text.empty() ? 0 : 1;
    for (char c : text) pieces += c == ' ';
    const auto stops = vesk_toolkit_gtk::parse_gradient_stops(text);
    if (stops.size() > pieces) __builtin_trap();
    if (!stops.empty() && text.find(',') == std::string_view::npos) __builtin_trap();
    const auto dashes = vesk_toolkit_gtk::parse_dash_lengths(text);
    if (dashes.size() > pieces) __builtin_trap();
    return 0;
}
