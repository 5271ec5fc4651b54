#pragma once
// The framework's built-in symbols as data: 59 small pictures, each one
// filled path on a 24 × 24 grid, with a name (used for file and icon names)
// and the standard freedesktop icon names that may stand in for it. The
// wire index of a symbol is its place in this table. Four symbols (Text,
// Tabs, Book, History) carry no drawing of their own.
//
// One table for every module that draws or names symbols: the pieces' own
// images and the GTK backend's icons and files read the same rows, so a
// symbol looks the same wherever it is shown.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_spec {

inline constexpr std::size_t kSymbolCount = 59;

struct SymbolData {
    std::string_view name;                  // "ZoomIn"
    std::string_view path;                  // SVG path data; empty without a drawing
    std::array<std::string_view, 2> icons;  // standard icon names, best first; empty entries end the list
};

// The row of a wire index; null past the last symbol.
const SymbolData* symbol_data(std::uint8_t index);

// The symbol's SVG document: its path, filled even-odd, in a 0 0 24 24 view
// box. None past the last symbol or for one without a drawing.
std::optional<std::string> symbol_svg_document(std::uint8_t index);

}  // namespace vesk_spec
