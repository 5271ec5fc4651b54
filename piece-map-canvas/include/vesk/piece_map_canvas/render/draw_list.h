#pragma once
// The draw list: the style's layers over the visible decoded tiles, as canvas
// drawing commands, with the counters of the run.
//
// One run first places the labels of every eligible symbol layer, top-most
// layer first (upper layers get the first claim on space), then draws the
// layers bottom-up: backgrounds, fills, lines, circles and the placed labels
// and icons. Every Save it appends is matched by a Restore. Drawing never
// fails: a property that cannot be read takes its default, and a missing
// tile layer, bucket, sprite entry or image draws nothing.
//
// "fill-extrusion" layers arrive from the style reader as fill layers and are
// drawn flat.

#include <vector>

#include "vesk/piece_map_canvas/render/canvas_commands.h"
#include "vesk/piece_map_canvas/render/render_context.h"
#include "vesk/piece_map_canvas/render/tile_groups.h"

namespace vesk_piece_map_canvas {

// Pattern tiles one fill feature may draw; a larger area draws nothing.
inline constexpr double kMaxPatternTiles = 256;
// Round joins on lines narrower than this become bevels.
inline constexpr double kRoundJoinMinWidth = 2.5;
// A dashed line reaching farther than this past the view (px, beyond what
// its caps and joins reach) is cut to the box this far around the view,
// each piece keeping its place in the dash pattern. Far enough that the
// lines of any tile at ordinary zooms stay whole, so that a raster drawn a
// part at a time has the pixels of the whole, and well within what cairo
// can place.
inline constexpr double kDashedLineReach = 65536;

// Appends the run's commands to `list`; `layers` and `features` are counted
// here, labels, icons and collisions by placement; `bitmaps` stays 0.
Stats draw_layers(const RenderContext& context, std::vector<DrawCommand>& list);

}  // namespace vesk_piece_map_canvas
