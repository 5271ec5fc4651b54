// VESK_WINDOW comes from the environment: whatever it holds, an accepted
// size is two finite sides above zero that a native window can have.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/core/run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = vesk_core::parse_window_size(text)) {
        for (const double side : {parsed->first, parsed->second}) {
            if (!std::isfinite(side) || side <= 0 || side > vesk_core::kLargestWindowSide) __builtin_trap();
        }
        if (text.find('x') == std::string_view::npos) __builtin_trap();
    }
    return 0;
}
