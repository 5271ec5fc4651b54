// The Web-Mercator functions at their limits: wrapping, clamping and the
// non-finite inputs that must never leak into a camera.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vesk/piece_map/web_mercator.h"

using namespace vesk_piece_map;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(WebMercator, LongitudesWrapIntoTheHalfOpenRange) {
    struct Case {
        double lon;
        double expected;
    };
    const Case cases[] = {
        {0, 0},       {-190, 170},  {540, -180}, {180, -180},   {-180, -180}, {179.5, 179.5},
        {360, 0},     {-540, -180}, {kNaN, 0},   {kInf, 0},     {-kInf, 0},   {-0.0, 0},
        {1e17, std::fmod(1e17 + 180, 360) - 180},
        // A hair west of -180: moved into range it rounds onto the far end.
        {std::nextafter(-180.0, -181.0), -180}, {-180.00000000000003, -180},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(wrap_longitude(c.lon), c.expected) << c.lon;
        const double wrapped = wrap_longitude(c.lon);
        EXPECT_GE(wrapped, -180.0) << c.lon;
        EXPECT_LT(wrapped, 180.0) << c.lon;
    }
}

TEST(WebMercator, LatitudesAndZoomsAreClampedAndNonFiniteValuesBecomeZero) {
    struct Case {
        double in;
        double lat;
        double zoom;
    };
    const Case cases[] = {
        {100, kMaxLatitude, 22},  {-100, -kMaxLatitude, 0}, {30, 30, 22},  {-0.5, -0.5, 0},
        {21.5, 21.5, 21.5},       {kNaN, 0, 0},              {kInf, 0, 0},  {-kInf, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_latitude(c.in), c.lat) << c.in;
        EXPECT_EQ(clamp_zoom(c.in), c.zoom) << c.in;
    }
    EXPECT_EQ(normalize_lon_lat(kNaN, 100), (LonLat{0, kMaxLatitude}));
    EXPECT_EQ(normalize_lon_lat(-190, -kInf), (LonLat{170, 0}));
}

TEST(WebMercator, ConvertsBetweenGeographicAndWorldCoordinates) {
    EXPECT_EQ(lon_lat_to_world(0, 0), (WorldPoint{256, 256}));
    EXPECT_EQ(lon_lat_to_world(kNaN, kNaN), (WorldPoint{256, 256}));
    EXPECT_EQ(lon_lat_to_world(kInf, 0).x, 256);

    // The decimal latitude limit lies just outside the exact Mercator square.
    const WorldPoint corner = lon_lat_to_world(-180, kMaxLatitude);
    EXPECT_EQ(corner.x, 0);
    EXPECT_LT(corner.y, 0);
    EXPECT_NEAR(corner.y, -0.0000036, 0.0000005);
    // 180 wraps to -180 before converting.
    EXPECT_EQ(lon_lat_to_world(180, 0).x, 0);
    // Latitudes beyond the limit convert as the limit.
    EXPECT_EQ(lon_lat_to_world(0, 89.9), lon_lat_to_world(0, kMaxLatitude));

    const LonLat origin = world_to_lon_lat(0, 0);
    EXPECT_EQ(origin.lon, -180);
    EXPECT_NEAR(origin.lat, 85.0511287798, 1e-10);
    // No wrapping or clamping on the way back.
    EXPECT_EQ(world_to_lon_lat(1024, 256).lon, 540);
    EXPECT_NEAR(world_to_lon_lat(0, -1e6).lat, 90, 1e-9);

    for (const LonLat p : {LonLat{2.35, 48.85}, LonLat{-122.4, 37.8}, LonLat{151.2, -33.9}, LonLat{-179.9, -85}}) {
        const WorldPoint w = lon_lat_to_world(p.lon, p.lat);
        const LonLat back = world_to_lon_lat(w.x, w.y);
        EXPECT_NEAR(back.lon, p.lon, 1e-9);
        EXPECT_NEAR(back.lat, p.lat, 1e-9);
    }
}

}  // namespace
