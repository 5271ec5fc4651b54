#pragma once
// One decoded vector-tile feature: its geometry, id, properties and type.
//
// Expressions read only the type, the id and the properties; the properties
// and the type come first, so that evaluating a style over a layer's features
// reads one cache line of each record. The properties index a table the
// features of a layer share (see feature_properties.h). The geometry is
// stored flat: every point of every part in one list, and the index where
// each part starts in a second one, so a feature costs two allocations
// however many rings or points it has.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/feature_properties.h"

namespace vesk_piece_map_canvas {

struct TilePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const TilePoint&, const TilePoint&) = default;
};

// Named in expressions "Unknown", "Point", "LineString", "Polygon".
enum class GeomType : std::uint8_t { Unknown = 0, Point = 1, LineString = 2, Polygon = 3 };

struct TileFeature {
    FeatureProperties properties;
    // The GeomType code as its byte, as expression code reads it.
    std::uint8_t geometry_type = 0;
    // Every part's points, part after part, in tile coordinate units.
    std::vector<TilePoint> points;
    // Where each part starts in `points`; part i ends where part i + 1 starts.
    std::vector<std::uint32_t> part_starts;
    // Absent when the tile gives the feature no id.
    std::optional<ExprValue> id;

    GeomType type() const { return static_cast<GeomType>(geometry_type); }
    std::size_t part_count() const { return part_starts.size(); }
    std::span<const TilePoint> part(std::size_t index) const {
        std::size_t begin = part_starts[index];
        std::size_t end = index + 1 < part_starts.size() ? part_starts[index + 1] : points.size();
        return std::span<const TilePoint>(points).subspan(begin, end - begin);
    }
};

}  // namespace vesk_piece_map_canvas
