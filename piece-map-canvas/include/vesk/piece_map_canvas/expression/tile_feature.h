#pragma once
// One decoded vector-tile feature, as expression evaluation reads it.

#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/piece_map_canvas/expression/expr_value.h"

namespace vesk_piece_map_canvas {

struct TilePoint {
    double x = 0;
    double y = 0;
};

struct TileFeature {
    std::vector<TilePoint> geometry;
    // Absent when the tile gives the feature no id.
    std::optional<ExprValue> id;
    ExprValue::Object properties;
    // 0 Unknown, 1 Point, 2 LineString, 3 Polygon.
    std::uint8_t geometry_type = 0;
};

}  // namespace vesk_piece_map_canvas
