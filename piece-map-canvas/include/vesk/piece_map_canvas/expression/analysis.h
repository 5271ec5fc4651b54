#pragma once
// What the compiler learns about a tree before it accepts it.

#include <string>
#include <variant>
#include <vector>

#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas {

// False when the tree reads the feature ("get"/"has" without an object,
// "feature-state", "properties", "geometry-type", "id").
bool is_feature_constant(const Expression& node);

// Whether a "zoom" call occurs in any of `nodes` or below them.
bool contains_zoom(const std::vector<const Expression*>& nodes);
// Whether `node` or a node below it is a "zoom" call.
bool reads_zoom(const Expression& node);

// Whether the node can be evaluated once at parse time.
bool is_constant(const Expression& node);

// The zoom curve of a tree: none (monostate), the one "step"/"interpolate"
// on ["zoom"] at an allowed place, or an error text.
using ZoomCurve = std::variant<std::monostate, const Expression*, std::string>;
ZoomCurve find_zoom_curve(const Expression& node);

// The number of nodes on the longest path from `node` down, "var" copies
// included (evaluation recurses this deep).
std::size_t expression_height(const Expression& node);
// Every node of the tree, "var" copies included.
std::size_t expression_size(const Expression& node);
// The bytes of the literal values in the tree, "var" copies included
// (`value_size_bytes`); counting stops once the total passes `limit`.
std::size_t expression_value_bytes(const Expression& node, std::size_t limit);
// The bytes of the location keys of every node, "var" copies included.
std::size_t expression_key_bytes(const Expression& node);

}  // namespace vesk_piece_map_canvas
