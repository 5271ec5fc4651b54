#pragma once
// The camera: what part of the world the map shows, and the geometry built
// on it (screen, world and geographic transforms, camera builders, covering
// tiles, overlay projection, the eased flight between two cameras).
//
//     Camera camera = camera_at(2.35, 48.85, 12, 0, 800, 600);
//     camera = zoom_camera_about(camera, 13, {400, 100});
//     for (const CoveringTile& t : covering_tiles(camera, 12)) ...
//
// Screen points are pixels with y pointing down, relative to the map's
// node. Every camera a builder answers is normalized: centre through
// normalize_lon_lat, zoom through clamp_zoom, bearing through
// normalize_bearing, so non-finite inputs never reach the signals.

#include <array>
#include <cstdint>
#include <vector>

#include "vesk/piece_map/web_mercator.h"

namespace vesk_piece_map_canvas {

using vesk_piece_map::LonLat;
using vesk_piece_map::WorldPoint;

struct ScreenPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct Camera {
    double lon = 0;
    double lat = 0;
    double width = 1;   // viewport, pixels
    double height = 1;
    double zoom = 0;     // one world unit is 2^zoom pixels
    double bearing = 0;  // degrees in [-180, 180): this direction points up
    friend bool operator==(const Camera&, const Camera&) = default;
};

// One tile of the viewport: x already in [0, 2^z); `wrap` is the world copy
// the tile sits in (the unwrapped column divided by 2^z, rounded down).
struct CoveringTile {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint8_t z = 0;
    std::int32_t wrap = 0;
    friend bool operator==(const CoveringTile&, const CoveringTile&) = default;
};

// Into [-180, 180); a non-finite bearing gives 0.
double normalize_bearing(double degrees);

ScreenPoint world_to_screen(const Camera& camera, WorldPoint world);
WorldPoint screen_to_world(const Camera& camera, ScreenPoint screen);
// Where `world` shows on screen in every copy of the world the viewport (grown
// by `margin` on each side) takes in, west to east: the map repeats sideways,
// and a point drawn only in the copy under the centre would vanish from the
// others. At most 33 copies, however far out the camera is.
std::vector<ScreenPoint> world_copies_on_screen(const Camera& camera, WorldPoint world, double margin);

// The whole number of world widths that brings world x `x` nearest the
// camera's centre (0 for an x that is not finite): something just over the
// antimeridian from the centre lies a world away in world units, though it
// is a few pixels off on screen, as every world copy of the map is.
double shift_to_nearest_copy(const Camera& camera, double x);
// The world points under (0, 0), (width, 0), (0, height), (width, height).
std::array<WorldPoint, 4> view_corners(const Camera& camera);

Camera camera_at(double lon, double lat, double zoom, double bearing, double width, double height);
// Same zoom, bearing and viewport, showing `world` at `screen`. The centre's
// x wraps into the world and its y is clamped to it, so dragging a point
// far north or south never leaves the latitude limit.
Camera anchor_camera(const Camera& camera, WorldPoint world, ScreenPoint screen);
// The new zoom (limited to [0, 22]) or bearing, keeping the world point
// under `screen` where it is.
Camera zoom_camera_about(const Camera& camera, double zoom, ScreenPoint screen);
Camera rotate_camera_about(const Camera& camera, double bearing, ScreenPoint screen);
// The camera under which the content has moved by (dx, dy) pixels.
Camera pan_camera_by(const Camera& camera, double dx, double dy);
// Frames the rectangle with bearing 0. The box is not re-ordered: when west
// lies east of east, the framed span runs through the middle of the world.
// An east edge of 180 (or -180, which 180 wraps to) is the world's east end.
// A padding over half the viewport leaves a usable size of 1 pixel.
Camera fit_bounds_camera(double west, double south, double east, double north, double width, double height,
                         double padding);

// The tiles of level z under the view, rows north to south, columns west to
// east. Columns are not limited (a view wider than the world lists world
// copies on both sides); rows outside the world are never listed. Levels
// above 32 have no tile addresses and give an empty list.
std::vector<CoveringTile> covering_tiles(const Camera& camera, std::uint8_t z);

// The points as one shape, unwrapped among themselves (a line from 0 to 90
// runs a quarter of the world east), the whole shape in the world copy
// nearest the camera's centre, so it stays in view when the centre crosses
// the antimeridian.
std::vector<ScreenPoint> project_points(const Camera& camera, const std::vector<LonLat>& points);
inline constexpr int kCircleVertices = 96;
// The screen points of a geodesic circle of `radius` metres (0 to 20,000 km),
// each vertex in the world copy nearest the circle's centre, and the circle
// in the copy nearest the camera's centre.
std::vector<ScreenPoint> circle_vertices(const Camera& camera, double lon, double lat, double radius);

// An eased flight between two cameras, computed once at its start.
struct CameraFlight {
    double duration = 0;  // seconds
    WorldPoint from_world;
    WorldPoint to_world;  // moved by a world width to take the shorter way round
    double from_zoom = 0;
    double from_bearing = 0;
    double from_width = 1;
    double from_height = 1;
    Camera target;
    double arc = 0;            // zoom levels the flight dips at its middle, at most 6
    double bearing_turn = 0;   // the shorter turn, degrees
};

inline constexpr double kMaxFlightArc = 6.0;

CameraFlight plan_flight(const Camera& from, const Camera& target, double duration);
// 4a^3 below a half, 1 - (2 - 2a)^3 / 2 above.
double flight_easing(double a);
// The camera at progress `a` in [0, 1] (the start viewport); at a >= 1 the
// caller commits the exact target instead.
Camera flight_camera(const CameraFlight& flight, double a);
// Whether a flight moves at all: false for a duration <= 0 or not finite,
// or an exactly equal centre, zoom and bearing (the viewport is not
// compared).
bool flight_needed(const Camera& from, const Camera& target, double duration);

}  // namespace vesk_piece_map_canvas
