#pragma once
// An opened vector source: zoom limits, bounds, attribution and tile reads.
//
// A tile read answers the tile's bytes, that the source has no data for the
// tile, or a LoadError. The bytes come as the server or archive holds them
// (`PackedTile`): gzip bodies are unpacked by the decode job off the
// user-interface thread (`unpack_tile`), with the same texts and outcomes
// an unpack on the spot would give.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vesk/async/task.h"
#include "vesk/piece_map_canvas/source/gzip.h"
#include "vesk/piece_map_canvas/source/tile_id.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

// West, south, east, north in degrees.
using TileBounds = std::array<double, 4>;

enum class TilePacking : std::uint8_t {
    Plain,           // the bytes are the tile
    Gzip,            // one gzip member
    GzipWhenSigned,  // gzip when the bytes begin 0x1F 0x8B, else plain
};

struct PackedTile {
    ByteBuffer bytes;
    TilePacking packing = TilePacking::Plain;
};

// The tile's plain bytes; gzip faults as `gunzip` gives them.
vesk_process::Result<ByteBuffer, LoadError> unpack_tile(PackedTile tile);

// Bytes, no data (an empty optional), or the error.
using TileFetchResult = vesk_process::Result<std::optional<PackedTile>, LoadError>;

class TileSource : public std::enable_shared_from_this<TileSource> {
public:
    virtual ~TileSource() = default;
    virtual std::uint8_t min_zoom() const = 0;
    virtual std::uint8_t max_zoom() const = 0;
    virtual std::optional<TileBounds> bounds() const = 0;
    virtual std::optional<std::string> attribution() const = 0;
    // The task keeps the source alive until it finishes.
    virtual vesk_async::Task<TileFetchResult> fetch_tile(TileId tile) const = 0;
};

}  // namespace vesk_piece_map_canvas
