#pragma once
// Label placement: the features of a symbol layer become texts and icons on
// the map, at anchors on points, along lines and in polygons, so that no two
// placed labels overlap.
//
// The costly part (evaluating properties, measuring and wrapping text,
// finding anchors) is done once per decoded tile, style layer and quarter
// zoom and kept in the tile's label cache in tile units; every pass only
// projects those candidates, orders them and tests them against the pass's
// collision grid. The draw list places the top-most layer first, so upper
// layers win collisions.
//
// Remote styles choose the text size: sizes above kMaxTextSize count as that,
// since every glyph is rasterised at the size given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk/piece_map_canvas/render/canvas_commands.h"
#include "vesk/piece_map_canvas/render/render_context.h"
#include "vesk/piece_map_canvas/render/tile_groups.h"
#include "vesk/piece_map_canvas/style/style_layer.h"
#include "vesk/piece_map_canvas/symbol/collision_grid.h"

namespace vesk_piece_map_canvas {

inline constexpr double kMaxTextSize = 1000.0;

struct LabelText {
    // Exactly one line under line placement.
    std::vector<std::string> lines;
    FontSpec font;
    double size = 0;
    // Alphas already multiplied by the clamped text-opacity.
    Rgba color;
    Rgba halo_color;
    double halo_width = 0;
    double line_advance = 0;
    // The widest line, and the number of lines times the line advance.
    double width = 0;
    double height = 0;
    // In the label's own frame, before rotation: text-offset plus the anchor shift.
    double offset_x = 0;
    double offset_y = 0;
    double padding = 0;
    bool rotates_with_map = false;
};

enum class IconAlignment : std::uint8_t { Viewport = 0, Map = 1, None = 2 };

struct LabelIcon {
    // In sprite-sheet pixels.
    double sprite_x = 0;
    double sprite_y = 0;
    double sprite_width = 0;
    double sprite_height = 0;
    double pixel_ratio = 1;
    double display_width = 0;
    double display_height = 0;
    double offset_x = 0;
    double offset_y = 0;
    // Radians.
    double rotation = 0;
    double opacity = 1;
    double padding = 0;
    IconAlignment alignment = IconAlignment::None;
};

struct LabelFlags {
    bool text_allow_overlap = false;
    bool text_ignore_placement = false;
    bool text_optional = false;
    bool icon_allow_overlap = false;
    bool icon_ignore_placement = false;
    bool icon_optional = false;
};

struct LabelCandidate {
    bool has_sort_key = false;
    double sort_key = 0;
    std::optional<LabelText> text;
    LabelIcon icon;
    // Tile units in the cache, screen px once projected.
    double anchor_x = 0;
    double anchor_y = 0;
    double angle = 0;
    std::uint64_t sequence = 0;
    LabelFlags flags;
};

// How much of the view's sprite sheet a candidate list was built with: the
// index alone names the images expressions may ask for, the image brings
// the icons.
enum class SpriteStage : std::uint8_t { None = 0, IndexOnly = 1, Loaded = 2 };
SpriteStage sprite_stage(const std::optional<RenderSprite>& sprite);

// The list a tile's label cache keeps for one (layer, quarter zoom). A list
// built at an earlier sprite stage is built again once the sheet has come
// on, or the tile would keep its labels without their icons at that zoom.
// So is one measured before the desktop's font or text scale changed
// (`vesk_core::text_metrics_generation`): a text without a family is drawn
// in the interface font, and the old widths would wrap and space the labels
// of every cached tile for a font no longer drawn.
struct LabelCandidates {
    std::vector<LabelCandidate> list;
    SpriteStage sprite = SpriteStage::None;
    std::uint64_t text_metrics = 0;
};

struct PlacedLabel {
    std::optional<LabelText> text;
    // Alignment None when the icon was not placed.
    LabelIcon icon;
    double x = 0;
    double y = 0;
    double angle = 0;
};

// round(max(zoom, 0) * 4), halves away from zero, saturated to 32 bits; NaN gives 0.
std::uint32_t quarter_zoom_key(double zoom);

// Whether `a` goes before `b`: keyed candidates first, by key (unordered keys
// compare equal), then unkeyed ones by sequence number. Not a strict weak
// order once keys are NaN, so only the sorts below may use it.
bool label_before(const LabelCandidate& a, const LabelCandidate& b);
// Stable sorts under label_before: by insertion up to 20 entries, by merging above.
void sort_labels(std::vector<LabelCandidate>& labels);

// Places the labels of one symbol layer: fills `result` in placement order,
// inserts the placed boxes into `grid` and counts labels, icons and
// collisions into `stats`. `layer_context` holds the zoom, no feature and the
// sprite's image names.
void place_symbol_layer(std::vector<PlacedLabel>& result, const RenderContext& context, std::size_t layer_index,
                        const StyleLayer& layer, const SymbolProperties& properties, const EvalContext& layer_context,
                        CollisionGrid& grid, Stats& stats);

}  // namespace vesk_piece_map_canvas
