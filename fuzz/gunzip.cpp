// Gzip members from tile servers and archives: any bytes, a value or a
// "gzip: " error, never more than the 64 MiB output bound.

#include <cstddef>
#include <cstdint>
#include <span>

#include "vesk/piece_map_canvas/source/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vesk_piece_map_canvas::gunzip(std::span<const std::uint8_t>(data, size));
    return 0;
}
