/*
 * Converts between longitude and latitude, world coordinates and screen pixels, and works out
 * cameras for zooming, turning, panning, fitting bounds and flying. The functions keep no state:
 * they read a camera and return new values. One world unit covers two to the power of the zoom in
 * pixels, measured from the view centre, so screen_to_world and world_to_screen undo one another.
 * Gestures take the world point under a screen point from the old camera, then solve for the
 * centre that puts it back there. A flight is planned once by plan_flight and then sampled by
 * flight_camera.
 */
#include "vesk/piece_map_canvas/camera/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vesk/process/numeric.h"

namespace vesk_piece_map_canvas {

using vesk_piece_map::clamp_zoom;
using vesk_piece_map::kWorldSize;
using vesk_piece_map::lon_lat_to_world;
using vesk_piece_map::normalize_lon_lat;
using vesk_piece_map::world_to_lon_lat;

namespace {

struct Vec {
    double x;
    double y;
};

constexpr double kDegrees = std::numbers::pi / 180.0;

// Turns a screen vector (y down) by `degrees`; a bearing of exactly 0 does
// no trigonometry, so the unrotated map stays exact.
Vec rotate(Vec v, double degrees) {
    if (degrees == 0) return v;
    // With y down, a positive angle turns clockwise on the screen: (1, 0) by 90 becomes (0, 1),
    // which points down.
    const double c = std::cos(degrees * kDegrees);
    const double s = std::sin(degrees * kDegrees);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

double scale_of(double zoom) { return std::exp2(zoom); }

WorldPoint center_world(const Camera& camera) { return lon_lat_to_world(camera.lon, camera.lat); }

// A camera around the world point `n`: x wrapped into the world, y clamped
// to it, then normalized like every camera.
Camera camera_around(const Camera& camera, WorldPoint n) {
    // std::fmod keeps the sign of its first operand, so a negative x needs a world added. For a
    // tiny negative x that sum can round up to kWorldSize itself, which the second test brings
    // back to 0.
    double x = std::fmod(n.x, kWorldSize);
    if (x < 0) x += kWorldSize;
    if (x >= kWorldSize) x -= kWorldSize;
    // std::fmax and std::fmin drop a NaN operand, so a NaN y ends up as 0 here.
    const double y = std::fmin(kWorldSize, std::fmax(0.0, n.y));
    const LonLat lon_lat = world_to_lon_lat(x, y);
    return camera_at(lon_lat.lon, lon_lat.lat, camera.zoom, camera.bearing, camera.width, camera.height);
}

}  // namespace

// Gives the whole number of worlds to add to x so that it lies within half a world of the camera
// centre. With the centre at 0.9 of a world and x at 0.1, the quotient 0.8 rounds to 1 and the
// shift is one world east.
double shift_to_nearest_copy(const Camera& camera, double x) {
    const double k = std::round((center_world(camera).x - x) / kWorldSize);
    // A NaN or infinite input means no shift, so it cannot spread into the coordinates of callers
    // that add the result.
    return std::isfinite(k) ? k * kWorldSize : 0.0;
}

// The result lies in [-180, 180): 270 becomes -90, -190 becomes 170, and 180 itself becomes -180.
// A bearing that is not finite counts as 0.
double normalize_bearing(double degrees) {
    if (!std::isfinite(degrees)) return 0.0;
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    if (r >= 180.0) r -= 360.0;
    return r;
}

// The screen offset is taken from the middle of the view, turned by the bearing and only then
// divided by the scale. The x of the result is not wrapped, so it may lie outside the world when
// the view reaches past the antimeridian.
WorldPoint screen_to_world(const Camera& camera, ScreenPoint p) {
    const WorldPoint c = center_world(camera);
    const double s = scale_of(camera.zoom);
    const Vec d = rotate({p.x - camera.width / 2, p.y - camera.height / 2}, camera.bearing);
    return {c.x + d.x / s, c.y + d.y / s};
}

// Runs the steps of screen_to_world backwards, hence the negated bearing. It draws the very copy
// of the point it is given; choosing a nearer copy is up to the caller, as project_points and
// circle_vertices do with shift_to_nearest_copy.
ScreenPoint world_to_screen(const Camera& camera, WorldPoint w) {
    const WorldPoint c = center_world(camera);
    const double s = scale_of(camera.zoom);
    const Vec d = rotate({(w.x - c.x) * s, (w.y - c.y) * s}, -camera.bearing);
    return {camera.width / 2 + d.x, camera.height / 2 + d.y};
}

std::vector<ScreenPoint> world_copies_on_screen(const Camera& camera, WorldPoint world, double margin) {
    constexpr int kMostCopiesEachSide = 16;
    std::vector<ScreenPoint> out;
    const double span = vesk_piece_map::kWorldSize * scale_of(camera.zoom);
    int each_side = 0;
    if (std::isfinite(span) && span > 0) {
        // The view's diagonal is the longest distance inside it, so this reach is enough at any
        // bearing. A negative margin does not shorten the reach, but it does shrink the accepted
        // area in the test below.
        const double reach = std::hypot(camera.width, camera.height) + 2 * std::max(margin, 0.0);
        // With a world 512 pixels wide and a view of 800 by 600, the reach is 1000, the quotient
        // rounds up to 2 and the spare copy makes 3, so k runs from -3 to 3. The cap keeps the
        // loop to 33 rounds at low zoom.
        const double copies = std::ceil(reach / span) + 1;
        each_side = copies < kMostCopiesEachSide ? static_cast<int>(copies) : kMostCopiesEachSide;
    }
    for (int k = -each_side; k <= each_side; ++k) {
        const ScreenPoint p = world_to_screen(camera, {world.x + k * vesk_piece_map::kWorldSize, world.y});
        if (p.x < -margin || p.y < -margin || p.x > camera.width + margin || p.y > camera.height + margin) continue;
        out.push_back(p);
    }
    return out;
}

// The order is top left, top right, bottom left, bottom right, row by row and not around the
// outline. With a bearing the four points form a turned rectangle in the world.
std::array<WorldPoint, 4> view_corners(const Camera& camera) {
    return {screen_to_world(camera, {0, 0}), screen_to_world(camera, {camera.width, 0}),
            screen_to_world(camera, {0, camera.height}), screen_to_world(camera, {camera.width, camera.height})};
}

Camera camera_at(double lon, double lat, double zoom, double bearing, double width, double height) {
    const LonLat center = normalize_lon_lat(lon, lat);
    // Camera takes width and height before zoom and bearing, unlike the parameters of this
    // function.
    return Camera{center.lon, center.lat, width, height, clamp_zoom(zoom), normalize_bearing(bearing)};
}

// Solves screen_to_world for the centre: since world = centre + d / s, the centre is world - d /
// s. The point stays under `screen` unless camera_around has to clamp the centre's y at the
// world's edge.
Camera anchor_camera(const Camera& camera, WorldPoint world, ScreenPoint screen) {
    Camera normalized = camera;
    // Zoom and bearing are normalized before the scale and the rotation use them; otherwise the
    // offset would belong to a different camera than the one returned.
    normalized.zoom = clamp_zoom(camera.zoom);
    normalized.bearing = normalize_bearing(camera.bearing);
    const double s = scale_of(normalized.zoom);
    const Vec d = rotate({screen.x - camera.width / 2, screen.y - camera.height / 2}, normalized.bearing);
    return camera_around(normalized, {world.x - d.x / s, world.y - d.y / s});
}

Camera zoom_camera_about(const Camera& camera, double zoom, ScreenPoint screen) {
    // The point must be read with the old zoom, before `zoomed` changes it, as it is what has to
    // stay in place.
    const WorldPoint w = screen_to_world(camera, screen);
    Camera zoomed = camera;
    // A NaN zoom fails the comparison inside std::max, which then returns its first argument, so
    // it becomes kMinZoom.
    zoomed.zoom = std::min(vesk_piece_map::kMaxZoom, std::max(vesk_piece_map::kMinZoom, zoom));
    return anchor_camera(zoomed, w, screen);
}

Camera rotate_camera_about(const Camera& camera, double bearing, ScreenPoint screen) {
    const WorldPoint w = screen_to_world(camera, screen);
    Camera turned = camera;
    turned.bearing = normalize_bearing(bearing);
    return anchor_camera(turned, w, screen);
}

Camera pan_camera_by(const Camera& camera, double dx, double dy) {
    Camera normalized = camera;
    normalized.zoom = clamp_zoom(camera.zoom);
    normalized.bearing = normalize_bearing(camera.bearing);
    const WorldPoint c = center_world(camera);
    const double s = scale_of(normalized.zoom);
    const Vec d = rotate({dx, dy}, normalized.bearing);
    // The map follows the drag, so the centre moves the opposite way. At zoom 1 and bearing 0, a
    // drag of 100 pixels to the right moves the centre 50 world units west.
    return camera_around(normalized, {c.x - d.x / s, c.y - d.y / s});
}

Camera fit_bounds_camera(double west, double south, double east, double north, double width, double height,
                         double padding) {
    const WorldPoint p1 = lon_lat_to_world(west, south);
    WorldPoint p2 = lon_lat_to_world(east, north);
    // An east edge on the antimeridian is the world's east end: 180 wraps to
    // -180, whose x is the west end, and a box to 180 (the whole world, or
    // Asia to the date line) would else frame its complement.
    if (p2.x == 0) p2.x = kWorldSize;
    const WorldPoint mid{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    // Padding comes off both sides. The floor of one pixel covers padding wider than the view, and
    // 1e-9 prevents a division by zero when the bounds are a single point, whose huge scale is
    // then cut to kMaxZoom. For example, 800 free pixels over 200 units give a scale of 4, zoom 2.
    const double sx = std::max(width - 2 * padding, 1.0) / std::max(std::abs(p2.x - p1.x), 1e-9);
    const double sy = std::max(height - 2 * padding, 1.0) / std::max(std::abs(p2.y - p1.y), 1e-9);
    // fmin takes the other operand when one is NaN.
    double zoom = std::log2(std::fmin(sx, sy));
    zoom = std::isnan(zoom) ? 0.0 : std::min(vesk_piece_map::kMaxZoom, std::max(vesk_piece_map::kMinZoom, zoom));
    const LonLat center = world_to_lon_lat(mid.x, mid.y);
    return camera_at(center.lon, center.lat, zoom, 0.0, width, height);
}

// Lists the tiles of level z over the axis-aligned box around the view, row by row. With a bearing
// that box is larger than the view, so some tiles may lie outside the screen.
std::vector<CoveringTile> covering_tiles(const Camera& camera, std::uint8_t z) {
    std::vector<CoveringTile> out;
    // At z = 32 the largest column is 2^32 - 1, which still fits the 32-bit x and y of a tile.
    if (z > 32) return out;
    const std::array<WorldPoint, 4> corners = view_corners(camera);
    double min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
    for (const WorldPoint& c : corners) {
        min_x = std::min(min_x, c.x);
        max_x = std::max(max_x, c.x);
        min_y = std::min(min_y, c.y);
        max_y = std::max(max_y, c.y);
    }
    const std::int64_t count = std::int64_t{1} << z;
    const double t = kWorldSize / static_cast<double>(count);
    using vesk_process::saturating_cast;
    // Rows are cut to the world, which does not repeat vertically. Columns stay unlimited, since
    // one outside 0 to count - 1 stands for a tile of a neighbouring world copy. Both ranges
    // exclude their end.
    const std::int64_t row_begin = std::max<std::int64_t>(saturating_cast<std::int64_t>(std::floor(min_y / t)), 0);
    const std::int64_t row_end = std::min<std::int64_t>(saturating_cast<std::int64_t>(std::ceil(max_y / t)), count);
    const std::int64_t col_begin = saturating_cast<std::int64_t>(std::floor(min_x / t));
    const std::int64_t col_end = saturating_cast<std::int64_t>(std::ceil(max_x / t));
    if (row_begin >= row_end || col_begin >= col_end) return out;
    out.reserve(static_cast<std::size_t>(row_end - row_begin) *
                static_cast<std::size_t>(std::min<std::int64_t>(col_end - col_begin, 1 << 16)));
    for (std::int64_t row = row_begin; row < row_end; ++row) {
        for (std::int64_t col = col_begin; col < col_end; ++col) {
            // Floored division: the remainder is never negative.
            std::int64_t wrap = col / count;
            // C++ division truncates toward zero, so negative columns need correcting. At z = 2
            // there are 4 columns: column -1 gives x = 3 in wrap -1, and column 5 gives x = 1 in
            // wrap 1.
            std::int64_t x = col % count;
            if (x < 0) {
                x += count;
                wrap -= 1;
            }
            out.push_back(CoveringTile{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(row), z,
                                       saturating_cast<std::int32_t>(static_cast<double>(wrap))});
        }
    }
    return out;
}

std::vector<ScreenPoint> project_points(const Camera& camera, const std::vector<LonLat>& points) {
    std::vector<ScreenPoint> out;
    if (points.empty()) return out;
    std::vector<WorldPoint> world;
    world.reserve(points.size());
    double west = kWorldSize, east = 0;
    for (const LonLat& p : points) {
        world.push_back(lon_lat_to_world(p.lon, p.lat));
        west = std::min(west, world.back().x);
        east = std::max(east, world.back().x);
    }
    // The points keep their places relative to one another; the shape as a
    // whole moves to the world copy nearest the centre.
    const double shift = shift_to_nearest_copy(camera, (west + east) / 2);
    out.reserve(points.size());
    for (const WorldPoint& w : world) out.push_back(world_to_screen(camera, {w.x + shift, w.y}));
    return out;
}

std::vector<ScreenPoint> circle_vertices(const Camera& camera, double lon, double lat, double radius) {
    constexpr double kEarthRadius = 6'371'008.8;
    const LonLat center = normalize_lon_lat(lon, lat);
    const double phi1 = center.lat * kDegrees;
    const double lambda1 = center.lon * kDegrees;
    // The distance as an angle at the Earth's centre. The cap of 20,000 km is just under half the
    // circumference, so the angle stays below pi. A negative or NaN radius becomes 0, which puts
    // the vertices on the centre.
    const double delta = std::fmin(std::fmax(radius, 0.0), 20'000'000.0) / kEarthRadius;
    const double centre_x = lon_lat_to_world(center.lon, center.lat).x;
    const double shift = shift_to_nearest_copy(camera, centre_x);
    std::vector<ScreenPoint> out;
    out.reserve(kCircleVertices);
    for (int i = 0; i < kCircleVertices; ++i) {
        // The angle starts at north and runs clockwise through east. The last vertex does not
        // repeat the first, so the ring is left open.
        const double theta = i * 2 * std::numbers::pi / kCircleVertices;
        // A ring that reaches a pole puts the sine of its vertex there a
        // rounding over 1, whose arcsine is no number: that vertex was drawn
        // at 0, 0, a spike across the map.
        const double phi2 = std::asin(std::clamp(
            std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta), -1.0, 1.0));
        const double lambda2 = lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                                    std::cos(delta) - std::sin(phi1) * std::sin(phi2));
        // Each vertex in the world copy nearest the centre: a circle over the
        // antimeridian stays one ring instead of a band across the world.
        WorldPoint world = lon_lat_to_world(lambda2 / kDegrees, phi2 / kDegrees);
        // With the centre at 0.99 of a world and a vertex at 0.01, the second test moves the
        // vertex to 1.01, next to the centre.
        if (world.x - centre_x > kWorldSize / 2) world.x -= kWorldSize;
        if (centre_x - world.x > kWorldSize / 2) world.x += kWorldSize;
        out.push_back(world_to_screen(camera, {world.x + shift, world.y}));
    }
    return out;
}

bool flight_needed(const Camera& from, const Camera& target, double duration) {
    // An endless flight would never arrive: the map would stay where it was,
    // asking for frames for ever.
    if (!(duration > 0) || std::isinf(duration)) return false;
    // Only position, zoom and bearing count. A target that differs just in width or height needs
    // no flight, and animate_camera_to then sets it at once.
    return !(from.lon == target.lon && from.lat == target.lat && from.zoom == target.zoom &&
             from.bearing == target.bearing);
}

CameraFlight plan_flight(const Camera& from, const Camera& target, double duration) {
    CameraFlight flight;
    flight.duration = duration;
    flight.from_world = lon_lat_to_world(from.lon, from.lat);
    flight.to_world = lon_lat_to_world(target.lon, target.lat);
    // Takes the short way round: from 0.9 to 0.1 of a world, the end moves to 1.1 and the path is
    // 0.2 long instead of 0.8. Positions on the way may thus pass the world's edge, and
    // flight_camera normalizes them.
    if (std::abs(flight.to_world.x - flight.from_world.x) > kWorldSize / 2) {
        flight.to_world.x += flight.to_world.x > flight.from_world.x ? -kWorldSize : kWorldSize;
    }
    flight.from_zoom = from.zoom;
    flight.from_bearing = from.bearing;
    flight.from_width = from.width;
    flight.from_height = from.height;
    flight.target = target;
    const double distance =
        std::hypot(flight.to_world.x - flight.from_world.x, flight.to_world.y - flight.from_world.y);
    if (distance > 0) {
        // `fit` is the zoom at which the whole path just spans the view's shorter side. A path of
        // 128 units in a 512 pixel view gives 2; between zooms 6 and 5 the arc is then 3, if
        // kMaxFlightArc allows it.
        const double fit = std::log2(std::min(from.width, from.height) / distance);
        flight.arc = std::min(kMaxFlightArc, std::max(0.0, std::min(from.zoom, target.zoom) - fit));
    }
    // Normalizing the difference picks the shorter turn: from 170 to -170 the raw -340 becomes 20.
    flight.bearing_turn = normalize_bearing(target.bearing - from.bearing);
    return flight;
}

// Slow at both ends: 0.25 gives 0.0625 and 0.75 gives 0.9375. Both halves meet at 0.5.
double flight_easing(double a) {
    if (a < 0.5) return 4 * a * a * a;
    const double r = 2 - 2 * a;
    return 1 - r * r * r / 2;
}

Camera flight_camera(const CameraFlight& flight, double a) {
    const double e = flight_easing(a);
    const double x = flight.from_world.x + (flight.to_world.x - flight.from_world.x) * e;
    const double y = flight.from_world.y + (flight.to_world.y - flight.from_world.y) * e;
    const LonLat raw = world_to_lon_lat(x, y);
    const LonLat center = normalize_lon_lat(raw.lon, raw.lat);
    // The sine lowers the zoom by the full arc halfway and by next to nothing at the ends. The
    // last frame does not depend on this, as animate_camera_to commits flight.target itself once
    // the time is up.
    const double zoom = clamp_zoom(flight.from_zoom + (flight.target.zoom - flight.from_zoom) * e -
                                   flight.arc * std::sin(std::numbers::pi * e));
    const double bearing = normalize_bearing(flight.from_bearing + flight.bearing_turn * e);
    return Camera{center.lon, center.lat, flight.from_width, flight.from_height, zoom, bearing};
}

}  // namespace vesk_piece_map_canvas
