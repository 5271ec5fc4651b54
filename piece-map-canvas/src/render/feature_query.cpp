/*
 * Finds which drawn features lie under a screen point. query_features turns the point back by the
 * camera's bearing, then walks the style layers from last to first and picks for each the one tile
 * that answers at that point. The features of that tile's bucket go to a test chosen by layer
 * kind: distance to a line, distance to a vertex, or inside a polygon. The line and fill tests
 * first try a cheap box in tile units and project the rings only if it passes. All distances are
 * in pixels.
 */
#include "vesk/piece_map_canvas/render/feature_query.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vesk/piece_map_canvas/render/property_eval.h"

namespace vesk_piece_map_canvas {

namespace {

// Distance from p to the nearest point of the segment, not of the endless line through it. With a
// = (0, 0), b = (10, 0) and p = (13, 4), t comes to 1.3, is clamped to 1, and the result is 5,
// measured from b.
double distance_to_segment(PixelPoint p, PixelPoint a, PixelPoint b) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double length_squared = dx * dx + dy * dy;
    // Shorter than 2^-26 px: measured from its start.
    if (length_squared < 0x1p-52) return std::hypot(p.x - a.x, p.y - a.y);
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool inside_grown(const ScreenRect& bounds, double grow, PixelPoint p) {
    return p.x >= bounds.x - grow && p.x <= bounds.x + bounds.width + grow && p.y >= bounds.y - grow &&
           p.y <= bounds.y + bounds.height + grow;
}

// Whether (x, y) may lie within `grow` of the feature's transformed points
// box. Projection keeps a subset of those points, so a miss here is a miss
// of the projected bounds too, found without projecting.
bool near_raw_bounds(const TileFeature& feature, const TileGroup& group, double scale, double grow, PixelPoint p) {
    // True means "cannot rule it out". A scale that is zero, negative or NaN cannot be divided by
    // usefully, so the full test decides; writing !(scale > 0) catches NaN, which scale <= 0 would
    // let through.
    if (!(scale > 0)) return true;
    // Undoes the screen transform for the one point instead of applying it to every vertex. Grow
    // shrinks or widens with it: 4 px at a scale of 0.125 is 32 tile units.
    double tx = (p.x - group.origin_x) / scale;
    double ty = (p.y - group.origin_y) / scale;
    double slack = grow / scale;
    if (!(std::isfinite(tx) && std::isfinite(ty) && std::isfinite(slack))) return true;
    // The box starts inside out, so a feature without points fails the comparisons below and is a
    // miss.
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const TilePoint& point : feature.points) {
        min_x = std::min(min_x, point.x);
        max_x = std::max(max_x, point.x);
        min_y = std::min(min_y, point.y);
        max_y = std::max(max_y, point.y);
    }
    // A margin of one tile unit covers the rounding of the screen transform.
    return tx >= min_x - slack - 1 && tx <= max_x + slack + 1 && ty >= min_y - slack - 1 && ty <= max_y + slack + 1;
}

// Hits when p is within tolerance of the stroke's centre line. Polygons count too, by their
// outline, so a point deep inside one is a miss here though fill_hits would accept it.
bool line_hits(const TileFeature& feature, const TileGroup& group, double scale, double tolerance, PixelPoint p) {
    // A line layer strokes nothing for a point feature.
    if (feature.type() == GeomType::Point) return false;
    if (!near_raw_bounds(feature, group, scale, tolerance, p)) return false;
    bool polygon = feature.type() == GeomType::Polygon;
    ProjectedRings projected =
        project_rings(feature, polygon ? RingsClosed::Yes : RingsClosed::No, group.origin_x, group.origin_y, scale);
    if (projected.rings.empty() || !inside_grown(projected.bounds, tolerance, p)) return false;
    for (const PixelLine& ring : projected.rings) {
        // A ring projected down to one point has no segment for the loop below, so its distance is
        // measured directly.
        if (ring.size() == 1) {
            if (std::hypot(p.x - ring[0].x, p.y - ring[0].y) <= tolerance) return true;
            continue;
        }
        for (std::size_t i = 1; i < ring.size(); ++i) {
            if (distance_to_segment(p, ring[i - 1], ring[i]) <= tolerance) return true;
        }
        // The loop above stops at the last point, so a polygon's edge from last point back to
        // first is tested here. With two points that edge would be the one already tested.
        if (polygon && ring.size() > 2 && distance_to_segment(p, ring.back(), ring.front()) <= tolerance) return true;
    }
    return false;
}

// Tests vertices only, whatever the geometry type: a line or polygon is hit near its points, not
// between them. Squared lengths are compared, so the radius must not be negative, or its square
// would still match; callers keep it at zero or above. The limit is included: offsets of 3 and 4
// with radius 5 give 25 <= 25, a hit.
bool any_point_within(const TileFeature& feature, const TileGroup& group, double scale, double radius, PixelPoint p) {
    double limit = radius * radius;
    for (const TilePoint& point : feature.points) {
        double dx = point.x * scale + group.origin_x - p.x;
        double dy = point.y * scale + group.origin_y - p.y;
        if (dx * dx + dy * dy <= limit) return true;
    }
    return false;
}

bool fill_hits(const TileFeature& feature, const TileGroup& group, double scale, PixelPoint p) {
    if (feature.type() != GeomType::Polygon) return false;
    if (!near_raw_bounds(feature, group, scale, 0, p)) return false;
    ProjectedRings projected = project_rings(feature, RingsClosed::Yes, group.origin_x, group.origin_y, scale);
    if (projected.rings.empty() || !inside_grown(projected.bounds, 0, p)) return false;
    // Even-odd over every ring, so a hole is outside.
    bool inside = false;
    for (const PixelLine& ring : projected.rings) {
        if (ring.size() <= 2) continue;
        // Here j trails i and starts at the last point, so the closing edge is covered as well.
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const PixelPoint& a = ring[i];
            const PixelPoint& b = ring[j];
            // Counts edges crossed by a ray from p towards larger x. For p = (5, 5) in a square
            // from 0 to 10, only the edge at x = 10 toggles; a hole from 4 to 6 toggles again at x
            // = 6, giving outside. The strict > on both ends counts a shared vertex once and skips
            // level edges, so the division never has a zero divisor.
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) inside = !inside;
        }
    }
    return inside;
}

// A group without clips contains no point, so it can never answer a query.
bool clips_contain(const TileGroup& group, PixelPoint p) {
    return std::any_of(group.clips.begin(), group.clips.end(), [&](const ScreenRect& r) {
        return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
    });
}

}  // namespace

// Hits run from the last style layer to the first and, within a layer, from the last bucket
// feature to the first. A feature drawn by several layers is listed once for each.
std::vector<FeatureHit> query_features(const Style& style, const Camera& camera, const std::vector<TileGroup>& groups,
                                       double x, double y) {
    PixelPoint p{x, y};
    // Groups are laid out without bearing, so the point is rotated about the view centre instead.
    // In a 200 by 100 view with bearing 90, (150, 50) becomes (100, 100).
    if (camera.bearing != 0) {
        double dx = x - camera.width / 2;
        double dy = y - camera.height / 2;
        double theta = camera.bearing * std::numbers::pi / 180;
        p = PixelPoint{camera.width / 2 + std::cos(theta) * dx - std::sin(theta) * dy,
                       camera.height / 2 + std::sin(theta) * dx + std::cos(theta) * dy};
    }

    std::vector<FeatureHit> hits;
    for (std::size_t index = style.layers.size(); index-- > 0;) {
        const StyleLayer& layer = style.layers[index];
        // The zoom range is half open: with minzoom 5 and maxzoom 10, zoom 5 is queried and zoom
        // 10 is not.
        if (!layer.visible || !(layer.minzoom <= camera.zoom && camera.zoom < layer.maxzoom)) continue;
        // Both optionals are dereferenced below, so a layer lacking either must be skipped here.
        if (!layer.source || !layer.source_layer) continue;
        const auto* fill = layer.kind.as<LayerType::Fill>();
        const auto* line = layer.kind.as<LayerType::Line>();
        const auto* circle = layer.kind.as<LayerType::Circle>();
        const bool symbol = layer.kind.is<LayerType::Symbol>();
        if (fill == nullptr && line == nullptr && circle == nullptr && !symbol) continue;

        // Tiles meet edge to edge and their clips hold their edges, so a
        // point on an edge two tiles share lies in both, and a feature
        // crossing that edge is in both tiles (each copy reaching into its
        // tile's buffer). The edge shows what the later tile drew over it:
        // that tile alone answers, and each feature there is listed once.
        const auto holder = std::find_if(groups.rbegin(), groups.rend(), [&](const TileGroup& group) {
            return group.source == *layer.source && clips_contain(group, p);
        });
        if (holder != groups.rend()) {
            const TileGroup& group = *holder;
            const auto& tile_layers = group.tile->layers();
            auto tile_layer = std::find_if(tile_layers.begin(), tile_layers.end(),
                                           [&](const TileLayer& t) { return t.name == *layer.source_layer; });
            // No earlier tile is tried when the holder lacks this source layer; the style layer
            // just yields nothing.
            if (tile_layer == tile_layers.end()) continue;
            std::shared_ptr<const LayerBucket> bucket = group.tile->bucket(index, layer, *tile_layer);
            // An extent of 0 is read as 1 to keep the division finite. With scale_x 512 and extent
            // 4096, scale is 0.125, so tile x 800 lies 100 px right of origin_x.
            double extent = tile_layer->extent == 0 ? 1.0 : static_cast<double>(tile_layer->extent);
            double scale = group.scale_x / extent;

            for (std::size_t k = bucket->features.size(); k-- > 0;) {
                // The bucket holds indexes into this tile layer's features, so the two must come
                // from the same tile_layer.
                const TileFeature& feature = tile_layer->features[bucket->features[k]];
                EvalContext context{.zoom = camera.zoom, .feature = &feature};
                bool hit = false;
                if (line != nullptr) {
                    double width = eval_number(line->properties->line_width, context);
                    // Half the width lies on each side of the centre line. A width of 10 gives 5
                    // unless kTapSlack is larger, which keeps thin lines easy to hit; a negative
                    // width counts as 0.
                    double tolerance = std::max(std::max(width, 0.0) * 0.5, kTapSlack);
                    hit = line_hits(feature, group, scale, tolerance, p);
                } else if (symbol) {
                    hit = feature.type() == GeomType::Point &&
                          any_point_within(feature, group, scale, kSymbolTapRadius, p);
                } else if (circle != nullptr) {
                    double radius = eval_number(circle->properties->circle_radius, context);
                    hit = any_point_within(feature, group, scale, std::max(radius, 0.0) + kTapSlack, p);
                } else {
                    hit = fill_hits(feature, group, scale, p);
                }
                if (hit) {
                    hits.push_back(FeatureHit{layer.id, *layer.source_layer, feature.id, feature.properties.to_object(),
                                              feature.type()});
                }
            }
        }
    }
    return hits;
}

}  // namespace vesk_piece_map_canvas
