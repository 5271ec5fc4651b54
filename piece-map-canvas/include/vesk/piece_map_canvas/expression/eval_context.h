#pragma once
// What one evaluation reads besides the tree, and how it fails.

#include <string>
#include <vector>

#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/image_names.h"
#include "vesk/piece_map_canvas/expression/tile_feature.h"

namespace vesk_piece_map_canvas {

// Borrowed inputs: the caller keeps them alive for the duration of the call.
// A null pointer means the field is absent.
struct EvalContext {
    double zoom = 0;
    const TileFeature* feature = nullptr;
    const ExprValue::Object* feature_state = nullptr;
    const ExprValue::Object* global_state = nullptr;
    const ImageNames* available_images = nullptr;
};

struct EvalError {
    // The location key of the node that raised the error ("" for the root).
    std::string key;
    std::string message;
    friend bool operator==(const EvalError&, const EvalError&) = default;
};

}  // namespace vesk_piece_map_canvas
