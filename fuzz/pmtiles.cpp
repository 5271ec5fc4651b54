// PMTiles headers and directories from outside: the first byte chooses the
// reader (header, plain directory, or a directory through the archive's
// decompression with code 0, which unpacks gzip).

#include <cstddef>
#include <cstdint>
#include <span>

#include "vesk/piece_map_canvas/source/pmtiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: (void)vesk_piece_map_canvas::parse_pmtiles_header(bytes); break;
        case 1: (void)vesk_piece_map_canvas::decode_directory(bytes); break;
        default: {
            auto plain = vesk_piece_map_canvas::decompress_pmtiles(0, {bytes.begin(), bytes.end()});
            if (plain) (void)vesk_piece_map_canvas::decode_directory(*plain);
            break;
        }
    }
    return 0;
}
