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
#include <map>
#include <memory>
#include <string>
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

// The names of a sprite index's icons, for SpriteSheet::names.
std::shared_ptr<const ImageNames> sprite_image_names(const std::map<std::string, SpriteIcon>& icons);

// The drawing side of a sprite sheet; none without a sheet. It shares the
// sheet's names (made here for a sheet that has none).
std::optional<RenderSprite> render_sprite(const std::shared_ptr<const SpriteSheet>& sheet);

// The tile (x, y, z) drawn without symbols on a square of 2^(zoom - z) * 512
// px centred on the tile, one group per input in input order. With an
// `area` of the tile's square (in kTileUnits), the picture is that part
// alone, its corner at the picture's origin: features wholly outside it are
// left out, and the rest lands where the whole square would put it, moved
// by whole units, so the pixels match the whole tile's.
Picture record_tile(const std::shared_ptr<const Style>& style, TileId tile, const std::vector<ServingTile>& inputs,
                    const std::shared_ptr<const SpriteSheet>& sprite, double zoom,
                    const ScreenRect& area = kWholeTile);

// A raster's area grows in cells of this many units (64 px at 2x, so the
// clips of an extension fall on whole pixels at either scale), so a pan
// of a few pixels stays inside what the raster holds.
inline constexpr double kRasterCell = 32;

// The part of a tile's square a frame shows: the tile lands on `rect` of a
// `width` x `height` canvas turned by `bearing` degrees about its centre;
// the canvas turned back, over the tile, widened to whole cells. The whole
// square when none of it shows.
ScreenRect shown_tile_area(const vesk_spec::ImageRect& rect, double width, double height, double bearing);

// Whether `outer` holds all of `inner`.
bool area_contains(const ScreenRect& outer, const ScreenRect& inner);
// The smallest rectangle holding both.
ScreenRect area_union(const ScreenRect& a, const ScreenRect& b);
// Where `area` of a tile's square lands when the whole square lands on `rect`.
vesk_spec::ImageRect area_rect(const vesk_spec::ImageRect& rect, const ScreenRect& area);

// Whether the style's tile rasters draw from the sprite sheet's image: a
// fill layer names a pattern (a raster recorded before the image came
// lacks it).
bool rasters_draw_sprite_image(const Style& style);

// The picture a raster job rasterizes: its area of the tile or, when it
// extends a raster, that raster copied into place and only the part of the
// area it lacks drawn.
Picture record_raster_job(const std::shared_ptr<const Style>& style, const RasterJob& job,
                          const std::shared_ptr<const SpriteSheet>& sprite);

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
