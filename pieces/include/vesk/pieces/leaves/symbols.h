#pragma once
// The SVG documents of the built-in symbols (one path in a 24 × 24 view
// box). Only the check mark (43) has its path data so far; every other
// index answers none and is shown as an empty space of its size.

#include <cstdint>
#include <memory>
#include <string>

namespace vesk_pieces {

inline constexpr std::uint8_t kSymbolCheckmark = 43;

// The shared document of a symbol, or null when the index has no path data.
std::shared_ptr<const std::string> symbol_svg(std::uint8_t symbol);

}  // namespace vesk_pieces
