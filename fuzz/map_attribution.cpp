// Attribution snippets that map sources report.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/piece_map_canvas/attribution/attribution.h"

// Hands the raw bytes straight to the parser and drops the result, so only a crash or hang fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vesk_piece_map_canvas::parse_attribution(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
