#pragma once
// Between decoded tiles and drawing: which decoded tile stands in for each
// tile of the viewport and where it lands on screen (TileGroup), feature
// geometry projected into screen pixels with thinning and simplification,
// projected rings as a canvas path, and the counters of one draw-list run.
//
// All of it runs on the user-interface thread, once per frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/expression/tile_feature.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/render/canvas_commands.h"
#include "vesk/piece_map_canvas/render/screen_geometry.h"
#include "vesk/piece_map_canvas/view/stats.h"

namespace vesk_piece_map_canvas {

// One decoded tile placed on screen, with the screen rectangles of the
// covering tiles it stands in for; drawing is clipped to their union.
struct TileGroup {
    std::string source;
    std::vector<ScreenRect> clips;
    std::shared_ptr<const DecodedTile> tile;
    // The decoded tile's top-left corner and its size on screen (px).
    double origin_x = 0;
    double origin_y = 0;
    double scale_x = 0;
    double scale_y = 0;
};

// The decoded tile of the source when it is ready, else none.
using TileLookup = std::function<std::shared_ptr<const DecodedTile>(TileId)>;

// For each covering tile, the tile itself or its nearest ready ancestor,
// placed on screen for the camera (bearing left to the caller). Covering
// tiles an equal placement of the same decoded tile serves share one group,
// clipped to all their rectangles; groups come out coarse zoom first, equal
// zooms in first-seen order. A tile with no ready level adds nothing.
std::vector<TileGroup> select_tile_groups(const Camera& camera, std::string_view source,
                                          const std::vector<CoveringTile>& covering, const TileLookup& lookup);

// Makes `stored` an element-wise copy of `groups`, overwriting its entries in
// place, dropping surplus ones and appending missing ones.
void replace_tile_groups(const std::vector<TileGroup>& groups, std::vector<TileGroup>& stored);

enum class RingsClosed : std::uint8_t { No, Yes };

struct ProjectedRings {
    // Rings that end up empty are left out.
    std::vector<PixelLine> rings;
    // Over every kept point (NaN ignored); all zero without rings.
    ScreenRect bounds;
};

// Points closer than this to the last kept one in both axes are dropped.
inline constexpr double kThinningStep = 0.75;
// Douglas-Peucker tolerance, px.
inline constexpr double kSimplifyTolerance = 0.4;
// The points Douglas-Peucker looks at per point of a ring, at most. Its
// splits may each peel one point off their range (a zigzag whose swing grows
// along the ring from a tile we do not control), which would cost the square
// of the ring's length; past the bound the ranges still open keep all their
// points. A ring that splits evenly needs the logarithm of its length.
inline constexpr std::uint64_t kSimplifyVisitsPerPoint = 64;

// Work counted on this thread, so that tests can see that hostile geometry
// stays within the bounds. Only ever added to.
struct GeometryWork {
    std::uint64_t simplify_visits = 0;
};
GeometryWork& geometry_work();

// Maps each point to (p * scale + origin), thins each ring (its first and
// last input points always stay), drops a closed ring's repeated closing
// point, and simplifies rings of three or more points within 0.4 px (within
// kSimplifyVisitsPerPoint, past which a ring keeps more of its points).
ProjectedRings project_rings(const TileFeature& feature, RingsClosed closed, double origin_x, double origin_y,
                             double scale);
ProjectedRings project_rings(const std::vector<std::vector<TilePoint>>& parts, RingsClosed closed, double origin_x,
                             double origin_y, double scale);

// One path of every ring: a MoveTo, LineTos, and for closed rings of more than
// two points a last LineTo back to the start (never a Close element).
CanvasShape rings_to_path(const std::vector<PixelLine>& rings, RingsClosed closed);

}  // namespace vesk_piece_map_canvas
