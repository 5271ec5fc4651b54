#pragma once
// The map's frame: the paint routine and the steps it runs, in frame order.
//
//     std::vector<DrawCommand> list;
//     paint_map(view, list, 800, 600);
//
// A frame selects and requests tiles, draws the background layers, one
// raster per tile of the frame grid (or a fallback), the label bitmap, the
// application's shapes and pins and, while loading, a status text. It also
// steers the background work: tile loads, raster renders and label passes
// are started here and finish later on the same thread.
//
// Tracked reads (they make the canvas run the frame again): repaint,
// center, zoom, bearing, markers, and shapes once a style is present.
// Everything else a frame reads is untracked, so its own writes
// (pending_tiles, stats) do not re-run it.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/render/canvas_commands.h"
#include "vesk/piece_map_canvas/render/tile_groups.h"
#include "vesk/piece_map_canvas/view/map_view_state.h"

namespace vesk_piece_map_canvas {

// Decoded tiles kept above this only while wanted or pending.
inline constexpr std::size_t kMaxCachedTiles = 256;
// Rasters kept above this only while visible or rendering.
inline constexpr std::size_t kMaxCachedRasters = 32;
// A source whose minimum zoom lies above this (or above its own maximum)
// is never requested: its tile numbers would not fit the grid.
inline constexpr std::uint8_t kMaxSourceMinZoom = 22;
// A source is requested only at levels at most this far above the frame's,
// so a high minimum zoom cannot ask for millions of tiles per frame.
inline constexpr int kMaxRequestLevelsAboveFrame = 2;
// Frames after which a queued raster kick starts the work itself.
inline constexpr std::uint64_t kRasterKickFrames = 3;
// Frames between label passes while the camera keeps moving.
inline constexpr std::uint64_t kLabelPassFrames = 6;
inline constexpr double kPinCullMargin = 40;

// The colour of a canvas before the style has loaded.
inline constexpr Rgba kNoStyleColor{0.93, 0.93, 0.92, 1.0};

// One tile of the frame grid with the decoded tile serving it in every
// source (at most one per source, in source order).
struct FrameTile {
    TileId tile;
    std::int32_t wrap = 0;
    std::vector<ServingTile> sources;
};

struct FrameSelection {
    std::vector<TileGroup> groups;
    std::vector<FrameTile> tiles;
};

// min(22, max(0, floor(zoom + 0.001))).
std::uint8_t frame_zoom(double zoom);

// The frame's camera from the MapState values.
Camera frame_camera(vesk_piece_map::LonLat center, double zoom, double bearing, double width, double height);

// The rotation about the viewport centre that turns `bearing` up.
vesk_spec::Transform bearing_rotation(double bearing, double width, double height);

// Tile selection: requests the missing tiles (Pending slots, pending_tiles
// raised, one load task each), stores the frame's groups in tile_groups,
// prunes the decoded-tile cache and answers the frame grid.
FrameSelection select_frame_tiles(const MapView& view, const Camera& camera);

// The tile's rectangle on screen, unrotated.
vesk_spec::ImageRect frame_tile_rect(const Camera& camera, TileId tile, std::int32_t wrap);

// Draws each frame tile's current raster or a fallback, queues the jobs
// (nearest first) and prunes the raster cache; answers the images drawn.
std::uint64_t draw_tile_rasters(const MapView& view, const std::vector<FrameTile>& tiles, const Camera& camera,
                                double bearing_value, std::vector<DrawCommand>& commands);

// Starts queued raster work at the next frame, or now when a kick has
// waited three frames.
void raster_kick(const MapView& view);

// Starts the nearest queued job when nothing renders (one at a time).
void raster_job_pump(const MapView& view);

// Whether the label bitmap still fits the camera and data; none without a
// bitmap. Draws the bitmap (fresh or not) transformed to the camera.
bool draw_label_bitmap(const MapView& view, const Camera& camera, double bearing_value,
                       std::vector<DrawCommand>& commands);

// Runs a label pass now, defers it by one repaint callback, or does nothing.
void decide_label_pass(const MapView& view, bool fresh, const Camera& camera, const std::vector<TileGroup>& groups,
                       std::uint64_t blits);

// The application's overlays, shapes first, then pins.
void draw_shapes(const std::vector<vesk_piece_map::Shape>& shapes, const Camera& camera,
                 std::vector<DrawCommand>& commands);
void draw_pins(const std::vector<vesk_piece_map::Marker>& markers, const Camera& camera,
               std::vector<DrawCommand>& commands);

// One frame into `commands` (empty at the start).
void paint_map(const MapView& view, std::vector<DrawCommand>& commands, double width, double height);

}  // namespace vesk_piece_map_canvas
