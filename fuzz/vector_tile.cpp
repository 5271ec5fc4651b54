// Vector tiles from outside, decoded as the decode job does: a value or an
// "mvt: " error within the tile's copy budget.

#include <cstddef>
#include <cstdint>
#include <span>

#include "vesk/piece_map_canvas/mvt/vector_tile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vesk_piece_map_canvas::decode_vector_tile(std::span<const std::uint8_t>(data, size));
    return 0;
}
