/*
 * Chooses which decoded tiles stand in for the tiles covering the view, and turns their geometry
 * into screen-space paths. select_tile_groups looks each covering tile up, falls back to its
 * ancestors and works out the placement. project_rings applies such an origin and scale to the
 * rings, thins and simplifies them and gathers their bounds, and rings_to_path then builds the
 * shape to draw. For closed rings the two work as a pair: projection drops the repeated closing
 * point and the path puts it back.
 */
#include "vesk/piece_map_canvas/render/tile_groups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vesk_piece_map_canvas {

namespace {

constexpr double kToleranceSquared = kSimplifyTolerance * kSimplifyTolerance;
constexpr double kDegenerateSquared = 0x1p-52;

// Measures to the segment and not to the endless line through it. With a at (0, 0) and b at (10,
// 0), the point (3, 4) gives 16, while (13, 4) is clamped to b and gives 9 + 16 = 25.
double squared_distance_to_segment(const PixelPoint& p, const PixelPoint& a, const PixelPoint& b) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double length_squared = dx * dx + dy * dy;
    // Ends that all but coincide would make the division below meaningless, so the distance to `a`
    // is used.
    if (length_squared < kDegenerateSquared) {
        double ex = p.x - a.x;
        double ey = p.y - a.y;
        return ex * ex + ey * ey;
    }
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
    double ex = p.x - (a.x + t * dx);
    double ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

// Douglas-Peucker over an explicit stack of index ranges, so a long ring
// cannot exhaust the call stack. Once the ranges looked at have cost
// kSimplifyVisitsPerPoint per point, the ranges still open keep every
// point: the ring is drawn with more of its points, never with fewer.
PixelLine simplify(const PixelLine& points) {
    std::vector<bool> keep(points.size(), false);
    // The ends are kept from the start and each split keeps its index, so both ends of an open
    // range are already kept. The points must not be empty.
    keep.front() = true;
    keep.back() = true;
    std::uint64_t budget = kSimplifyVisitsPerPoint * points.size();
    std::uint64_t& visits = geometry_work().simplify_visits;
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, points.size() - 1}};
    while (!ranges.empty()) {
        auto [start, end] = ranges.back();
        const std::uint64_t interior = end - start - 1;
        // The cost is checked before a range is scanned, so the work stays within the budget.
        // `ranges` still includes the current one, and its excluded `to` is a kept end already.
        if (interior > budget) {
            for (auto [from, to] : ranges) {
                std::fill(keep.begin() + static_cast<std::ptrdiff_t>(from),
                          keep.begin() + static_cast<std::ptrdiff_t>(to), true);
            }
            break;
        }
        budget -= interior;
        visits += interior;
        double farthest = -1;
        std::size_t index = start;
        for (std::size_t i = start + 1; i < end; ++i) {
            double distance = squared_distance_to_segment(points[i], points[start], points[end]);
            if (distance > farthest) {
                farthest = distance;
                index = i;
            }
        }
        // The farthest point lies strictly between the ends, so both halves are shorter than the
        // range and the loop ends. Reusing the last slot for the first half saves a pop and a
        // push.
        if (end > start + 1 && farthest > kToleranceSquared) {
            keep[index] = true;
            ranges.back() = {start, index};
            ranges.emplace_back(index, end);
        } else {
            ranges.pop_back();
        }
    }
    PixelLine kept;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (keep[i]) kept.push_back(points[i]);
    }
    return kept;
}

// Scales and shifts each point, then drops what is too fine to see in two passes: a cheap one by
// distance moved, then simplify on what is left.
PixelLine project_ring(std::span<const TilePoint> ring, RingsClosed closed, double origin_x, double origin_y,
                        double scale) {
    PixelLine kept;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        PixelPoint point{ring[i].x * scale + origin_x, ring[i].y * scale + origin_y};
        bool last = i + 1 == ring.size();
        // The step is measured from the last kept point and not from the previous one, so a slow
        // drift still gets a point once it adds up. The final point stays however close it is,
        // which keeps line ends in place and lets a closed ring be recognised below.
        if (kept.empty() || last || std::fabs(point.x - kept.back().x) >= kThinningStep ||
            std::fabs(point.y - kept.back().y) >= kThinningStep) {
            kept.push_back(point);
        }
    }
    // A square given as five points, the last equal to the first, becomes four here.
    if (closed == RingsClosed::Yes && kept.size() >= 2 && kept.front() == kept.back()) kept.pop_back();
    if (kept.size() >= 3) kept = simplify(kept);
    return kept;
}

template <typename EachPart>
ProjectedRings project(std::size_t count, EachPart&& part, RingsClosed closed, double origin_x, double origin_y,
                       double scale) {
    ProjectedRings result;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
    for (std::size_t i = 0; i < count; ++i) {
        PixelLine ring = project_ring(part(i), closed, origin_x, origin_y, scale);
        if (ring.empty()) continue;
        for (const PixelPoint& point : ring) {
            // A NaN coordinate is left out of the bounds, but its point stays in the ring.
            if (!std::isnan(point.x)) {
                min_x = std::min(min_x, point.x);
                max_x = std::max(max_x, point.x);
            }
            if (!std::isnan(point.y)) {
                min_y = std::min(min_y, point.y);
                max_y = std::max(max_y, point.y);
            }
        }
        result.rings.push_back(std::move(ring));
    }
    // With no usable coordinate the minimum stays at infinity, above the maximum, and the bounds
    // stay unset. A single point passes and gives bounds of zero size.
    if (min_x <= max_x && min_y <= max_y) result.bounds = ScreenRect{min_x, min_y, max_x - min_x, max_y - min_y};
    return result;
}

}  // namespace

// Each thread has its own counters, so counting needs no lock, and a reader sees only the work of
// its own thread.
GeometryWork& geometry_work() {
    thread_local GeometryWork work;
    return work;
}

std::vector<TileGroup> select_tile_groups(const Camera& camera, std::string_view source,
                                          const std::vector<CoveringTile>& covering, const TileLookup& lookup) {
    const vesk_piece_map::WorldPoint centre = vesk_piece_map::lon_lat_to_world(camera.lon, camera.lat);
    const double factor = std::exp2(camera.zoom);
    // A tile's rectangle on screen in the world copy `wrap`.
    auto place = [&](std::uint32_t x, std::uint32_t y, std::uint8_t z, std::int32_t wrap) {
        const double tiles = std::ldexp(1.0, z);
        const double size = vesk_piece_map::kWorldSize / tiles;
        const double left = ((static_cast<double>(x) + static_cast<double>(wrap) * tiles) * size - centre.x) * factor +
                            camera.width / 2;
        const double top = (static_cast<double>(y) * size - centre.y) * factor + camera.height / 2;
        return ScreenRect{left, top, size * factor, size * factor};
    };

    std::vector<TileGroup> groups;
    for (const CoveringTile& tile : covering) {
        TileId id{tile.z, tile.x, tile.y};
        std::shared_ptr<const DecodedTile> found = lookup(id);
        // Halving x and y gives the parent: z 3 at (5, 2) falls back to z 2 at (2, 1), then z 1 at
        // (1, 0), then z 0 at (0, 0). If none is found the covering tile is left blank.
        while (!found && id.z > 0) {
            id = TileId{static_cast<std::uint8_t>(id.z - 1), id.x >> 1, id.y >> 1};
            found = lookup(id);
        }
        if (!found) continue;
        ScreenRect rect = place(tile.x, tile.y, tile.z, tile.wrap);
        ScreenRect placement = place(id.x, id.y, id.z, tile.wrap);
        // Neighbours that fall back to one ancestor share a group and add a clip each, so it is
        // not listed once per neighbour. Exact comparison works because the same id and wrap go
        // through the same arithmetic; another world copy has another origin and so its own group.
        auto same = std::find_if(groups.begin(), groups.end(), [&](const TileGroup& group) {
            return group.tile->tile() == id && group.origin_x == placement.x && group.origin_y == placement.y &&
                   group.scale_x == placement.width && group.scale_y == placement.height;
        });
        if (same != groups.end()) {
            same->clips.push_back(rect);
            continue;
        }
        groups.push_back(TileGroup{std::string(source), {rect}, std::move(found), placement.x, placement.y,
                                   placement.width, placement.height});
    }
    // Coarse tiles come first, so finer ones are drawn over them when groups are drawn in order.
    // The stable sort keeps the covering order within one level.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TileGroup& a, const TileGroup& b) { return a.tile->tile().z < b.tile->tile().z; });
    return groups;
}

// Overwrites the slots both lists have, then drops or appends the rest: five groups into three
// slots assigns three and adds two, two into five assigns two and drops three.
void replace_tile_groups(const std::vector<TileGroup>& groups, std::vector<TileGroup>& stored) {
    std::size_t common = std::min(groups.size(), stored.size());
    for (std::size_t i = 0; i < common; ++i) stored[i] = groups[i];
    stored.resize(common);
    stored.insert(stored.end(), groups.begin() + static_cast<std::ptrdiff_t>(common), groups.end());
}

ProjectedRings project_rings(const TileFeature& feature, RingsClosed closed, double origin_x, double origin_y,
                             double scale) {
    return project(
        feature.part_count(), [&](std::size_t i) { return feature.part(i); }, closed, origin_x, origin_y, scale);
}

ProjectedRings project_rings(const std::vector<std::vector<TilePoint>>& parts, RingsClosed closed, double origin_x,
                             double origin_y, double scale) {
    // The spans only point into `parts`, which stays alive through the call.
    return project(
        parts.size(), [&](std::size_t i) { return std::span<const TilePoint>(parts[i]); }, closed, origin_x,
        origin_y, scale);
}

CanvasShape rings_to_path(const std::vector<PixelLine>& rings, RingsClosed closed) {
    PathBuilder path;
    for (const PixelLine& ring : rings) {
        if (ring.empty()) continue;
        path = std::move(path).move_to(ring.front().x, ring.front().y);
        for (std::size_t i = 1; i < ring.size(); ++i) path = std::move(path).line_to(ring[i].x, ring[i].y);
        // Adds back the closing edge that project_ring removed. One or two points enclose nothing
        // and are left open.
        if (closed == RingsClosed::Yes && ring.size() > 2) path = std::move(path).line_to(ring.front().x, ring.front().y);
    }
    return std::move(path).build();
}

}  // namespace vesk_piece_map_canvas
