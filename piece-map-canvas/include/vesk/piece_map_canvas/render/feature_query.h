#pragma once
// Which map features lie under a point of the view: the same layers, tiles
// and screen placement the last frame drew, searched top-most layer first.
// Runs on the user-interface thread when a tap hits no marker.

#include <optional>
#include <string>
#include <vector>

#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/tile_feature.h"
#include "vesk/piece_map_canvas/render/tile_groups.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/view/feature_hit.h"

namespace vesk_piece_map_canvas {

// Slack around thin lines and circles, px, so that a finger can hit them.
inline constexpr double kTapSlack = 6.0;
// How near a symbol's point a tap must come, px.
inline constexpr double kSymbolTapRadius = 12.0;

// Every feature under (x, y) in view pixels, the upper layer's first and,
// within a layer, the feature drawn last first. The point is turned back by
// the camera's bearing, since groups and geometry are unrotated.
std::vector<FeatureHit> query_features(const Style& style, const Camera& camera, const std::vector<TileGroup>& groups,
                                       double x, double y);

}  // namespace vesk_piece_map_canvas
