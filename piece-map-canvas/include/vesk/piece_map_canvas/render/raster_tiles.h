#pragma once
// Tile rasters: one tile's vector layers recorded into a picture, and the
// task that rasterizes the picture through the core's image service and
// installs the image in the view's raster cache.
//
// A frame draws only these images (scaled and placed for its camera), so
// the cost of a frame does not depend on tile contents. Rasterizing starts
// at twice the tile's pixel size; when six paints in a row average over
// 150 ms the view drops to 1x for the rest of its life.

#include <cstdint>
#include <memory>
#include <vector>

#include "vesk/async/task.h"
#include "vesk/core/toolkit/draw_command_stream.h"
#include "vesk/piece_map_canvas/render/canvas_commands.h"
#include "vesk/piece_map_canvas/render/render_context.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/view/map_view_state.h"

namespace vesk_piece_map_canvas {

struct Picture {
    std::vector<DrawCommand> commands;
    double width = 0;
    double height = 0;
};

// Paint times above this mean, over a batch of six, switch rasters to 1x.
inline constexpr double kRasterDowngradeMs = 150.0;
inline constexpr std::size_t kRasterSampleBatch = 6;

// The drawing side of a sprite sheet; none without a sheet.
std::optional<RenderSprite> render_sprite(const std::shared_ptr<const SpriteSheet>& sheet);

// The tile (x, y, z) drawn without symbols on a square of 2^(zoom - z) * 512
// px centred on the tile, one group per input in input order.
Picture record_tile(const std::shared_ptr<const Style>& style, TileId tile, const std::vector<ServingTile>& inputs,
                    const std::shared_ptr<const SpriteSheet>& sprite, double zoom);

// The stream a raster task hands the image service for `commands`: it
// stays in this process, so path and polygon coordinates stay numbers
// (binary geometry) instead of going through decimal text.
vesk_core::DrawCommandStream picture_stream(const std::vector<DrawCommand>& commands);

// The debug line's counters over a picture.
struct PictureCounts {
    std::uint64_t ops = 0;
    std::uint64_t fills = 0;
    std::uint64_t strokes = 0;
    std::uint64_t segments = 0;
    std::uint64_t images = 0;
    friend bool operator==(const PictureCounts&, const PictureCounts&) = default;
};
PictureCounts count_picture(const std::vector<DrawCommand>& commands);

// Records, rasterizes and installs one tile; started by raster_job_pump
// with raster_tasks already raised for it.
vesk_async::Task<void> render_rasters_task(RasterJob job, std::shared_ptr<const Style> style,
                                           std::shared_ptr<const SpriteSheet> sprite, MapView view, double scale,
                                           std::uint64_t generation);

}  // namespace vesk_piece_map_canvas
