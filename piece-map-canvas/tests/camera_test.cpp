// Camera geometry: bearings, transforms, the camera builders at the world's
// edges, covering tiles and the flight plan.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <utility>

#include "vesk/piece_map_canvas/camera/camera.h"

using namespace vesk_piece_map_canvas;
using vesk_piece_map::kMaxLatitude;
using vesk_piece_map::lon_lat_to_world;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_near(ScreenPoint a, ScreenPoint b, double eps = 1e-6) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

TEST(Camera, BearingsNormalizeIntoTheHalfOpenRange) {
    const std::pair<double, double> cases[] = {
        {180, -180}, {540, -180}, {-190, 170}, {kNaN, 0}, {kInf, 0}, {-kInf, 0},
        {0, 0},      {359, -1},   {-180, -180}, {720.5, 0.5},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(normalize_bearing(in), expected) << in;
}

TEST(Camera, ScreenAndWorldTransformsAreInversesAtAnyBearing) {
    for (double bearing : {0.0, 30.0, -135.0, 90.0}) {
        const Camera camera = camera_at(10, 40, 5.5, bearing, 800, 600);
        for (ScreenPoint p : {ScreenPoint{0, 0}, ScreenPoint{800, 600}, ScreenPoint{123, 456}}) {
            expect_near(world_to_screen(camera, screen_to_world(camera, p)), p);
        }
        // The centre of the view shows the camera's centre.
        expect_near(world_to_screen(camera, lon_lat_to_world(10, 40)), {400, 300});
    }
    // Rotated by 90 degrees, the point east of the centre on screen lies south in the world.
    const Camera turned = camera_at(0, 0, 0, 90, 100, 100);
    const WorldPoint w = screen_to_world(turned, {60, 50});
    EXPECT_NEAR(w.x, 256, 1e-9);
    EXPECT_NEAR(w.y, 266, 1e-9);
    // No wrapping: one world west lands 512 * 2^zoom pixels to the left.
    const Camera flat = camera_at(0, 0, 1, 0, 100, 100);
    expect_near(world_to_screen(flat, {256 - 512, 256}), {50 - 1024, 50});
}

TEST(Camera, BuildersNormalizeAndKeepTheAnchoredPointInPlace) {
    const Camera camera = camera_at(190, 100, 30, 540, 640, 480);
    EXPECT_EQ(camera, (Camera{-170, kMaxLatitude, 640, 480, 22, -180}));
    EXPECT_EQ(camera_at(kNaN, kNaN, kNaN, kNaN, 10, 20), (Camera{0, 0, 10, 20, 0, 0}));

    const Camera base = camera_at(5, 45, 6, 20, 800, 600);
    const ScreenPoint focus{650, 120};
    const WorldPoint under = screen_to_world(base, focus);
    const Camera zoomed = zoom_camera_about(base, 8.5, focus);
    EXPECT_EQ(zoomed.zoom, 8.5);
    expect_near(world_to_screen(zoomed, under), focus);
    EXPECT_EQ(zoom_camera_about(base, 40, focus).zoom, 22);
    EXPECT_EQ(zoom_camera_about(base, -3, focus).zoom, 0);
    EXPECT_EQ(zoom_camera_about(base, kNaN, focus).zoom, 0);

    const Camera turned = rotate_camera_about(base, 200, focus);
    EXPECT_EQ(turned.bearing, -160);
    expect_near(world_to_screen(turned, under), focus);

    // Panning by (dx, dy) moves the content by as much, whatever the bearing.
    const Camera panned = pan_camera_by(base, 30, -40);
    const ScreenPoint before = world_to_screen(base, under);
    expect_near(world_to_screen(panned, under), {before.x + 30, before.y - 40});
}

TEST(Camera, AnchoringWrapsAcrossTheAntimeridianAndNeverLeavesTheLatitudeLimit) {
    const Camera camera = camera_at(179, 0, 3, 0, 400, 400);
    const Camera east = pan_camera_by(camera, -200, 0);
    EXPECT_GE(east.lon, -180);
    EXPECT_LT(east.lon, 180);
    EXPECT_LT(east.lon, 0) << "the centre crossed to the west side of the antimeridian";
    for (double dy : {1e7, -1e7, 1e300}) {
        const Camera dragged = pan_camera_by(camera, 0, dy);
        EXPECT_LE(std::abs(dragged.lat), kMaxLatitude) << dy;
    }
    const Camera far = anchor_camera(camera, {256, -1e9}, {200, 200});
    EXPECT_NEAR(far.lat, 85.0511287798, 1e-9) << "the top of the world square";
}

TEST(Camera, FitBoundsFramesTheBoxWithinItsLimits) {
    // A quarter of the world (128 units) spans the usable 512 pixels: zoom 2.
    const Camera framed = fit_bounds_camera(-90, 0, 0, 0, 548, 548, 18);
    EXPECT_NEAR(framed.zoom, 2, 1e-12);
    EXPECT_NEAR(framed.lon, -45, 1e-9);
    EXPECT_EQ(framed.bearing, 0);
    EXPECT_EQ(framed.width, 548);

    struct Case {
        double west, south, east, north, width, height, padding, zoom;
    };
    const Case cases[] = {
        {10, 20, 10, 20, 800, 600, 0, 22},          // a single point
        {-180, -85, 179.9, 85, 800, 600, 1000, 0},  // padding beyond half: 1 usable pixel
        {-10, -10, 10, 10, kNaN, 600, 0, std::log2(600 / (lon_lat_to_world(0, -10).y - lon_lat_to_world(0, 10).y))},
        {-10, -10, 10, 10, kNaN, kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        const Camera camera = fit_bounds_camera(c.west, c.south, c.east, c.north, c.width, c.height, c.padding);
        EXPECT_NEAR(camera.zoom, c.zoom, 1e-9) << c.west << " " << c.width << " " << c.padding;
    }
    // West east of east: the span runs through the middle of the world.
    const Camera inverted = fit_bounds_camera(170, 0, -170, 0, 512, 512, 0);
    EXPECT_NEAR(inverted.lon, 0, 1e-9);
    EXPECT_LT(inverted.zoom, 1);

    // An east edge on the antimeridian, as given or as MapState::fit_bounds
    // wraps it (to -180), ends the box at the world's east end.
    struct Edge {
        double west, east, lon, zoom;
    };
    const Edge edges[] = {
        {-180, 180, 0, 0},
        {-180, -180, 0, 0},
        {0, 180, 90, 1},
        {90, -180, 135, 2},
    };
    for (const Edge& e : edges) {
        const Camera camera = fit_bounds_camera(e.west, -10, e.east, 10, 512, 4096, 0);
        EXPECT_NEAR(camera.lon, e.lon, 1e-9) << e.west << " to " << e.east;
        EXPECT_NEAR(camera.zoom, e.zoom, 1e-9) << e.west << " to " << e.east;
    }
}

TEST(Camera, CoveringTilesListWorldCopiesAndNeverRowsOutsideTheWorld) {
    const Camera wide = camera_at(0, 0, 0, 0, 1300, 1300);
    const std::vector<CoveringTile> tiles = covering_tiles(wide, 0);
    ASSERT_EQ(tiles.size(), 3u);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i], (CoveringTile{0, 0, 0, static_cast<std::int32_t>(i) - 1}));
    }

    // Level 2 near the west edge: columns -1 .. 1 wrap to 3, 0, 1; rows clipped at the north.
    const Camera corner = camera_at(-180, 85, 2, 0, 512, 512);
    const std::vector<CoveringTile> edge = covering_tiles(corner, 2);
    std::set<std::pair<std::uint32_t, std::int32_t>> columns;
    for (const CoveringTile& t : edge) {
        EXPECT_LT(t.x, 4u);
        EXPECT_LT(t.y, 4u);
        columns.insert({t.x, t.wrap});
    }
    EXPECT_TRUE(columns.count({3, -1}));
    EXPECT_TRUE(columns.count({0, 0}));
    ASSERT_FALSE(edge.empty());
    EXPECT_EQ(edge.front().y, 0u) << "rows start at the north edge";
    EXPECT_EQ(edge.front().wrap, -1) << "columns run west to east";

    // A rotated view covers more columns than an unrotated one of the same size.
    const Camera flat = camera_at(10, 50, 10, 0, 800, 600);
    const Camera rotated = camera_at(10, 50, 10, 30, 800, 600);
    EXPECT_GT(covering_tiles(rotated, 10).size(), covering_tiles(flat, 10).size());
    EXPECT_TRUE(covering_tiles(flat, 40).empty());

    // Non-finite corners (a NaN viewport) saturate instead of misbehaving.
    const Camera broken{0, 0, kNaN, kNaN, 3, 0};
    for (const CoveringTile& t : covering_tiles(broken, 3)) EXPECT_LT(t.x, 8u);
}

TEST(Camera, CirclesAreGeodesicAndOverlaysProjectWithoutWrapping) {
    const Camera camera = camera_at(0, 0, 2, 0, 512, 512);
    const std::vector<ScreenPoint> ring = circle_vertices(camera, 0, 0, 1'000'000);
    ASSERT_EQ(ring.size(), 96u);
    // The first vertex lies due north of the centre.
    EXPECT_NEAR(ring[0].x, 256, 1e-9);
    EXPECT_LT(ring[0].y, 256);
    for (const ScreenPoint& p : circle_vertices(camera, 0, 0, kNaN)) expect_near(p, {256, 256});
    for (const ScreenPoint& p : circle_vertices(camera, 0, 0, -5)) expect_near(p, {256, 256});

    // Over the antimeridian the ring stays whole: seen from its centre at
    // zoom 5, 100 km is about 41 px, and no vertex jumps a world away.
    for (const double lon : {179.9, -179.9}) {
        const Camera there = camera_at(lon, 0, 5, 0, 512, 512);
        for (const ScreenPoint& p : circle_vertices(there, lon, 0, 100'000)) {
            EXPECT_NEAR(std::hypot(p.x - 256, p.y - 256), 41, 1) << lon << ": " << p.x << ", " << p.y;
        }
    }

    const std::vector<ScreenPoint> line = project_points(camera, {{0, 0}, {90, 0}});
    ASSERT_EQ(line.size(), 2u);
    expect_near(line[0], {256, 256});
    expect_near(line[1], {256 + 128 * 4, 256});
}

// A circle whose radius is its centre's distance to a pole touches the pole
// with the vertex pointing there, which lies on the world's edge; the
// rounding of some of these distances used to lose that vertex.
TEST(Camera, CirclesReachingAPoleTouchTheWorldsEdge) {
    const Camera camera = camera_at(0, 0, 2, 0, 800, 600);
    struct Case {
        double lat;
        int pole;       // 1 north, -1 south
        int vertex;     // the one pointing at the pole
    };
    const Case cases[] = {
        {2.5, 1, 0}, {82, 1, 0}, {-8, 1, 0}, {2.5, -1, 48}, {-82, -1, 48}, {8, -1, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + " to the pole " + std::to_string(c.pole));
        const double radius = (90 - c.pole * c.lat) * std::numbers::pi / 180 * 6'371'008.8;
        const std::vector<ScreenPoint> ring = circle_vertices(camera, 10, c.lat, radius);
        const WorldPoint tip = screen_to_world(camera, ring[c.vertex]);
        EXPECT_NEAR(tip.y, c.pole > 0 ? 0 : 512, 1e-3);
    }
}

TEST(Camera, OverlaysJustOverTheAntimeridianStayInView) {
    // At zoom 8, 0.1 degrees of longitude is about 36 px: a shape 0.1 degrees
    // over the date line from the centre lies beside it, not a world away.
    constexpr double kTenth = 0.1 / 360 * 512 * 256;
    struct Case {
        double camera_lon, shape_lon, x;
    };
    const Case cases[] = {
        {-179.95, 179.95, 256 - kTenth},
        {179.95, -179.95, 256 + kTenth},
        {179.95, 179.85, 256 - kTenth},  // the same side: unchanged
        {0, 0.1, 256 + kTenth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.camera_lon) + " looking at " + std::to_string(c.shape_lon));
        const Camera camera = camera_at(c.camera_lon, 0, 8, 0, 512, 512);
        double mean_x = 0;
        for (const ScreenPoint& p : circle_vertices(camera, c.shape_lon, 0, 10'000)) mean_x += p.x / kCircleVertices;
        EXPECT_NEAR(mean_x, c.x, 1e-3);
        const std::vector<ScreenPoint> line = project_points(camera, {{c.shape_lon, -0.05}, {c.shape_lon, 0.05}});
        ASSERT_EQ(line.size(), 2u);
        EXPECT_NEAR(line[0].x, c.x, 1e-3);
        EXPECT_NEAR(line[1].x, c.x, 1e-3);
    }

    // A shape over the line keeps its points together, wherever the centre is.
    for (const double camera_lon : {-179.9, 179.9, 90.0, -90.0}) {
        const Camera camera = camera_at(camera_lon, 0, 5, 0, 512, 512);
        const std::vector<ScreenPoint> strip = project_points(camera, {{179.9, 0}, {-179.9, 0}});
        ASSERT_EQ(strip.size(), 2u);
        // The shape runs from its first point round the world the long way:
        // its points stay 359.8 degrees apart, as they always were.
        EXPECT_NEAR(strip[0].x - strip[1].x, 359.8 / 360 * 512 * 32, 1e-6) << camera_lon;
    }
}

TEST(Camera, FlightsTakeTheShorterWayAndDipAtMostSixLevels) {
    const Camera from = camera_at(170, 0, 4, 170, 1000, 1000);
    const Camera to = camera_at(-170, 0, 4, -170, 1000, 1000);
    const CameraFlight flight = plan_flight(from, to, 1.0);
    EXPECT_EQ(flight.bearing_turn, 20);
    const Camera middle = flight_camera(flight, 0.5);
    EXPECT_NEAR(std::abs(middle.lon), 180, 1e-9) << "halfway lies on the antimeridian";
    EXPECT_NEAR(flight_camera(flight, 0.25).lon, 170 + 20 * flight_easing(0.25), 1e-9);
    EXPECT_NEAR(middle.bearing, -180, 1e-9);

    // Near points fit at the lower zoom: no arc.
    EXPECT_EQ(plan_flight(camera_at(0, 0, 5, 0, 1000, 1000), camera_at(1, 0, 6, 0, 1000, 1000), 1).arc, 0);
    // Across the world at zoom 10 in a 1000-pixel view: the capped dip.
    const CameraFlight across = plan_flight(camera_at(-120, 0, 10, 0, 1000, 1000), camera_at(60, 0, 10, 0, 1000, 1000), 1);
    EXPECT_EQ(across.arc, 6);
    EXPECT_NEAR(flight_camera(across, 0.5).zoom, 4, 1e-9);
    EXPECT_EQ(flight_camera(across, 0).zoom, 10);

    EXPECT_EQ(flight_easing(0), 0);
    EXPECT_EQ(flight_easing(0.5), 0.5);
    EXPECT_EQ(flight_easing(1), 1);
    EXPECT_FALSE(flight_needed(from, to, 0));
    EXPECT_FALSE(flight_needed(from, to, -1));
    EXPECT_FALSE(flight_needed(from, to, kNaN));
    Camera resized = from;
    resized.width = 20;
    EXPECT_FALSE(flight_needed(from, resized, 1)) << "the viewport is not compared";
    EXPECT_TRUE(flight_needed(from, to, 0.3));
}

}  // namespace
