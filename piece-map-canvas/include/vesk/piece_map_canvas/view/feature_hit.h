#pragma once
// One map feature under a tapped point, as the view publishes it in
// `tapped_features`.

#include <optional>
#include <string>

#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/tile_feature.h"

namespace vesk_piece_map_canvas {

struct FeatureHit {
    std::string layer;         // the style layer that drew the feature
    std::string source_layer;  // the tile layer it came from
    std::optional<ExprValue> id;
    ExprValue::Object properties;
    GeomType geometry_type = GeomType::Unknown;
    friend bool operator==(const FeatureHit&, const FeatureHit&) = default;
};

}  // namespace vesk_piece_map_canvas
