#pragma once
// The SVG documents of the built-in symbols (one path in a 24 × 24 view
// box), from the table the backends draw too (vesk/spec/symbols.h). The
// four symbols without a drawing and indices past the last answer none
// and are shown as an empty space of their size.

#include <cstdint>
#include <memory>
#include <string>

namespace vesk_pieces {

inline constexpr std::uint8_t kSymbolCheckmark = 43;

// The shared document of a symbol, or null when the index has no path data.
std::shared_ptr<const std::string> symbol_svg(std::uint8_t symbol);

}  // namespace vesk_pieces
