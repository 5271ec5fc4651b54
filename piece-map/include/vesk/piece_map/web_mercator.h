#pragma once
// Web-Mercator coordinates shared by every part of the map.
//
// Geographic coordinates are (longitude, latitude) in degrees. World
// coordinates cover the Mercator square at zoom 0 as 512 x 512 units: x runs
// east from longitude -180, y south from the northern latitude limit; at zoom
// z one world unit spans 2^z pixels.
//
// Limits: zoom [0, 22]; latitude +-85.051129 (this decimal constant, not the
// slightly smaller exact Mercator limit); longitude [-180, 180), so 180 itself
// becomes -180. Non-finite inputs never leak out: a non-finite longitude,
// latitude or zoom becomes 0 (so +inf zoom gives 0, not 22).

namespace vesk_piece_map {

inline constexpr double kMaxLatitude = 85.051129;
inline constexpr double kMinZoom = 0.0;
inline constexpr double kMaxZoom = 22.0;
// The width and height of the world square at zoom 0.
inline constexpr double kWorldSize = 512.0;

struct LonLat {
    double lon = 0;
    double lat = 0;
    friend bool operator==(const LonLat&, const LonLat&) = default;
};

struct WorldPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const WorldPoint&, const WorldPoint&) = default;
};

// Into [-180, 180); a non-finite longitude gives 0.
double wrap_longitude(double lon);
// Into [-85.051129, 85.051129]; a non-finite latitude gives 0.
double clamp_latitude(double lat);
// Into [0, 22]; a non-finite zoom gives 0.
double clamp_zoom(double z);

LonLat normalize_lon_lat(double lon, double lat);

// World point at zoom 0 of the wrapped and clamped coordinates; a
// non-finite longitude gives x = 256, the world's middle.
WorldPoint lon_lat_to_world(double lon, double lat);

// Neither wraps nor clamps: a point west of the world gives a longitude
// below -180, one above the square a latitude up to 90. Callers that need a
// valid coordinate normalize the result.
LonLat world_to_lon_lat(double x, double y);

}  // namespace vesk_piece_map
