#pragma once
// A tile key: zoom, column and row, rows counted from the north.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>

namespace vesk_piece_map_canvas {

struct TileId {
    std::uint8_t z = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const TileId&, const TileId&) = default;
};

// "TileId { z: 3, x: 2, y: 1 }".
inline std::string debug_text(const TileId& tile) {
    return fmt::format("TileId {{ z: {}, x: {}, y: {} }}", tile.z, tile.x, tile.y);
}

}  // namespace vesk_piece_map_canvas

template <>
struct std::hash<vesk_piece_map_canvas::TileId> {
    std::size_t operator()(const vesk_piece_map_canvas::TileId& tile) const noexcept {
        std::uint64_t packed = (std::uint64_t{tile.x} << 32) | tile.y;
        packed ^= std::uint64_t{tile.z} * 0x9E3779B97F4A7C15ull;
        packed = (packed ^ (packed >> 31)) * 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(packed ^ (packed >> 29));
    }
};
