#include "vesk/piece_map/web_mercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk_piece_map {

double wrap_longitude(double lon) {
    if (!std::isfinite(lon)) return 0.0;
    double r = std::fmod(lon + 180.0, 360.0);
    if (r < 0) r += 360.0;
    // A remainder a rounding below 0 (a longitude a hair west of -180) rounds
    // up to 360 when moved into range, which would answer 180: outside the
    // range, and as the west edge of a box the world's east end.
    if (r >= 360.0) r = 0.0;
    return r - 180.0;
}

double clamp_latitude(double lat) {
    if (!std::isfinite(lat)) return 0.0;
    return std::min(kMaxLatitude, std::max(-kMaxLatitude, lat));
}

double clamp_zoom(double z) {
    if (!std::isfinite(z)) return 0.0;
    return std::min(kMaxZoom, std::max(kMinZoom, z));
}

LonLat normalize_lon_lat(double lon, double lat) { return {wrap_longitude(lon), clamp_latitude(lat)}; }

WorldPoint lon_lat_to_world(double lon, double lat) {
    const double x = std::isfinite(lon) ? (wrap_longitude(lon) + 180.0) / 360.0 * kWorldSize : kWorldSize / 2;
    const double phi = clamp_latitude(lat) * std::numbers::pi / 180.0;
    const double y = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0 * kWorldSize;
    return {x, y};
}

LonLat world_to_lon_lat(double x, double y) {
    const double lon = x / kWorldSize * 360.0 - 180.0;
    const double lat = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y / kWorldSize))) * 180.0 / std::numbers::pi;
    return {lon, lat};
}

}  // namespace vesk_piece_map
