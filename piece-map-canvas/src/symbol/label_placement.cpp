#include "vesk/piece_map_canvas/symbol/label_placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "expression/detail/unicode.h"
#include "vesk/piece_map_canvas/render/font_spec.h"
#include "vesk/piece_map_canvas/render/property_eval.h"
#include "vesk/core/text_measure.h"
#include "vesk/piece_map_canvas/symbol/label_anchors.h"
#include "vesk/process/numeric.h"

namespace vesk_piece_map_canvas {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kInsertionSortLimit = 20;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The shift that puts the named side of a w x h block on the anchor.
std::pair<double, double> anchor_shift(std::string_view anchor, double w, double h) {
    double dx = contains(anchor, "left") ? w / 2 : contains(anchor, "right") ? -w / 2 : 0;
    double dy = contains(anchor, "top") ? h / 2 : contains(anchor, "bottom") ? -h / 2 : 0;
    return {dx, dy};
}

Rgba with_opacity(const StyleColor& color, double opacity) {
    return Rgba{color.red, color.green, color.blue, color.alpha * opacity};
}

double unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// Into [-pi/2, pi/2] by whole turns of pi; non-finite angles are left alone.
double fold_upright_fully(double angle) {
    if (!std::isfinite(angle)) return angle;
    if (angle > kPi / 2 || angle < -kPi / 2) {
        angle = std::fmod(angle, kPi);
        if (angle > kPi / 2) angle -= kPi;
        if (angle < -kPi / 2) angle += kPi;
    }
    return angle;
}

// The layer-wide values, read once per candidate build.
struct LayerValues {
    std::string placement;
    bool line_placement = false;
    double spacing = 0;
    double max_angle = 0;
    bool text_rotates = false;
    double text_padding = 0;
    LabelFlags flags;
};

LayerValues layer_values(const SymbolProperties& p, const EvalContext& context) {
    LayerValues values;
    values.placement = eval_string(p.symbol_placement, context);
    values.line_placement = values.placement == "line" || values.placement == "line-center";
    values.spacing = eval_number(p.symbol_spacing, context);
    values.max_angle = eval_number(p.text_max_angle, context) * kPi / 180;
    values.text_rotates =
        values.line_placement && eval_string(p.text_rotation_alignment, context) != "viewport";
    values.text_padding = std::fmax(eval_number(p.text_padding, context), 0.0);
    values.flags = LabelFlags{eval_bool(p.text_allow_overlap, context), eval_bool(p.text_ignore_placement, context),
                              eval_bool(p.text_optional, context),      eval_bool(p.icon_allow_overlap, context),
                              eval_bool(p.icon_ignore_placement, context), eval_bool(p.icon_optional, context)};
    return values;
}

std::optional<LabelText> build_text(const SymbolProperties& p, const EvalContext& context, const LayerValues& layer,
                                    const TextMeasurer& measure) {
    std::string text(clip_label_text(detail::trim_white_space(eval_text(p.text_field, context))));
    std::string transform = eval_string(p.text_transform, context);
    if (transform == "uppercase") {
        text = std::string(clip_label_text(detail::to_upper(text)));
    } else if (transform == "lowercase") {
        text = std::string(clip_label_text(detail::to_lower(text)));
    }
    if (text.empty()) return std::nullopt;

    LabelText label;
    label.size = std::fmin(std::fmax(eval_number(p.text_size, context), 1.0), kMaxTextSize);
    std::vector<std::string> fonts = eval_string_list(p.text_font, context);
    label.font = font_spec_from_name(fonts.empty() ? std::optional<std::string_view>() : fonts.front());
    auto width_of = [&](std::string_view line) { return measure(line, label.size, label.font).width; };
    if (layer.line_placement) {
        // One line along the line: the text's own line breaks become spaces,
        // as a break inside a line is drawn as a glyph.
        std::string joined;
        for (std::string_view paragraph : label_paragraphs(text)) {
            if (!joined.empty()) joined += ' ';
            joined += paragraph;
        }
        label.lines = {std::move(joined)};
    } else {
        label.lines = wrap_text(text, eval_number(p.text_max_width, context) * label.size, width_of);
    }
    if (label.lines.empty()) return std::nullopt;

    double line_height = measure(label.lines.front(), label.size, label.font).height;
    label.line_advance = std::fmax(eval_number(p.text_line_height, context), 0.5) *
                         std::fmax(line_height, label.size) / 1.2;
    for (const std::string& line : label.lines) label.width = std::fmax(label.width, width_of(line));
    label.height = static_cast<double>(label.lines.size()) * label.line_advance;

    std::vector<double> offset = eval_number_list(p.text_offset, context);
    auto [dx, dy] = anchor_shift(eval_string(p.text_anchor, context), label.width, label.height);
    label.offset_x = (offset.size() > 0 ? offset[0] : 0) * label.size + dx;
    label.offset_y = (offset.size() > 1 ? offset[1] : 0) * label.size + dy;

    double opacity = unit(eval_number(p.text_opacity, context));
    label.color = with_opacity(eval_color(p.text_color, context), opacity);
    label.halo_color = with_opacity(eval_color(p.text_halo_color, context), opacity);
    double halo = eval_number(p.text_halo_width, context);
    label.halo_width = std::isnan(halo) ? 0.0 : std::clamp(halo, 0.0, label.size * 0.25);
    label.padding = layer.text_padding;
    label.rotates_with_map = layer.text_rotates;
    return label;
}

LabelIcon build_icon(const SymbolProperties& p, const EvalContext& context, const LayerValues& layer,
                     const RenderSprite& sprite) {
    LabelIcon icon;
    ExprValue image = p.icon_image.evaluate(context);
    std::string name;
    if (image.is_image()) {
        name = image.as_image().name;
    } else if (image.is_string()) {
        name = image.as_string();
    }
    if (name.empty() || !sprite.find) return icon;
    std::optional<SpriteEntry> entry = sprite.find(name);
    if (!entry) return icon;
    double scale = std::fmax(eval_number(p.icon_size, context), 0.0);
    double width = entry->width / entry->pixel_ratio * scale;
    double height = entry->height / entry->pixel_ratio * scale;
    // A ratio of 0, or a size over a tiny ratio, gives no finite size: an
    // icon that large fits no viewport and would take its text down too.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return icon;

    icon.sprite_x = entry->x;
    icon.sprite_y = entry->y;
    icon.sprite_width = entry->width;
    icon.sprite_height = entry->height;
    icon.pixel_ratio = entry->pixel_ratio;
    icon.display_width = width;
    icon.display_height = height;
    std::vector<double> offset = eval_number_list(p.icon_offset, context);
    auto [dx, dy] = anchor_shift(eval_string(p.icon_anchor, context), width, height);
    icon.offset_x = (offset.size() > 0 ? offset[0] : 0) * scale + dx;
    icon.offset_y = (offset.size() > 1 ? offset[1] : 0) * scale + dy;
    icon.rotation = eval_number(p.icon_rotate, context) * kPi / 180;
    icon.opacity = eval_number(p.icon_opacity, context);
    icon.padding = std::fmax(eval_number(p.icon_padding, context), 0.0);
    icon.alignment = layer.line_placement && eval_string(p.icon_rotation_alignment, context) != "viewport"
                         ? IconAlignment::Map
                         : IconAlignment::Viewport;
    return icon;
}

std::vector<Anchor> anchors_for(const TileFeature& feature, const std::vector<PixelLine>& rings,
                                const LayerValues& layer, double label_length) {
    switch (feature.type()) {
    case GeomType::Point:
        return point_anchors(rings);
    case GeomType::LineString:
        if (layer.line_placement)
            return line_label_anchors(rings, layer.placement, label_length, layer.max_angle, layer.spacing);
        return line_midpoints(rings);
    case GeomType::Polygon:
        if (layer.line_placement)
            return line_label_anchors(rings, layer.placement, label_length, layer.max_angle, layer.spacing);
        if (auto anchor = polygon_anchor(rings)) return {*anchor};
        return {};
    default:
        return {};
    }
}

// Whether a point in tile units lies on the tile's own square, the far
// edges belonging to the next tile. A layer of extent 0 gives no square.
bool on_tile(double x, double y, std::uint32_t extent) {
    if (extent == 0) return true;
    const double side = static_cast<double>(extent);
    return x >= 0 && x < side && y >= 0 && y < side;
}

std::shared_ptr<const LabelCandidates> build_candidates(const RenderContext& context, std::size_t layer_index,
                                                        const StyleLayer& layer, const SymbolProperties& properties,
                                                        const EvalContext& layer_context, const DecodedTile& tile,
                                                        const TileLayer& tile_layer, double scale) {
    auto built = std::make_shared<LabelCandidates>();
    built->sprite = sprite_stage(context.sprite);
    built->text_metrics = vesk_core::text_metrics_generation();
    LayerValues values = layer_values(properties, layer_context);
    const RenderSprite* sprite = context.sprite && context.sprite->is_loaded() ? &*context.sprite : nullptr;
    std::shared_ptr<const LayerBucket> bucket = tile.bucket(layer_index, layer, tile_layer);

    for (std::uint32_t index : bucket->features) {
        const TileFeature& feature = tile_layer.features[index];
        EvalContext feature_context = layer_context;
        feature_context.feature = &feature;

        ProjectedRings projected = project_rings(
            feature, feature.type() == GeomType::Polygon ? RingsClosed::Yes : RingsClosed::No, 0, 0, scale);
        if (projected.rings.empty()) continue;

        std::optional<LabelText> text = build_text(properties, feature_context, values, context.measurer);
        LabelIcon icon = sprite != nullptr ? build_icon(properties, feature_context, values, *sprite) : LabelIcon{};
        bool has_icon = icon.alignment != IconAlignment::None;
        if (!text && !has_icon) continue;

        double label_length = std::max(text ? text->width : 0.0, has_icon ? icon.display_width : 0.0);
        std::vector<Anchor> anchors = anchors_for(feature, projected.rings, values, label_length);
        if (anchors.empty()) continue;

        ExprValue key = properties.symbol_sort_key.evaluate(feature_context);
        for (const Anchor& anchor : anchors) {
            // A tile carries a margin of its neighbours' features, and each
            // neighbour labels them as its own: an anchor in the margin would
            // put the same label on the map twice (drawn twice over where
            // overlap is allowed), so each tile places only the anchors on
            // its own square.
            if (!on_tile(anchor.x / scale, anchor.y / scale, tile_layer.extent)) continue;
            LabelCandidate candidate;
            candidate.has_sort_key = key.is_number();
            candidate.sort_key = key.is_number() ? key.as_number() : 0;
            candidate.text = text;
            candidate.icon = icon;
            candidate.anchor_x = anchor.x / scale;
            candidate.anchor_y = anchor.y / scale;
            candidate.angle = anchor.angle;
            candidate.sequence = built->list.size();
            candidate.flags = values.flags;
            built->list.push_back(std::move(candidate));
        }
    }
    return built;
}

ScreenRect box_around(double cx, double cy, double ex, double ey) { return ScreenRect{cx - ex, cy - ey, 2 * ex, 2 * ey}; }

bool in_viewport(const ScreenRect& box, const ScreenRect& viewport) {
    return box.x + box.width > viewport.x && viewport.x + viewport.width > box.x && box.y + box.height > viewport.y &&
           viewport.y + viewport.height > box.y;
}

}  // namespace

SpriteStage sprite_stage(const std::optional<RenderSprite>& sprite) {
    if (!sprite) return SpriteStage::None;
    return sprite->is_loaded() ? SpriteStage::Loaded : SpriteStage::IndexOnly;
}

std::uint32_t quarter_zoom_key(double zoom) {
    if (std::isnan(zoom)) return 0;
    // std::round rounds halves away from zero.
    return vesk_process::saturating_cast<std::uint32_t>(std::round(std::max(zoom, 0.0) * 4));
}

bool label_before(const LabelCandidate& a, const LabelCandidate& b) {
    if (a.has_sort_key != b.has_sort_key) return a.has_sort_key;
    if (a.has_sort_key) return a.sort_key < b.sort_key;
    return a.sequence < b.sequence;
}

void sort_labels(std::vector<LabelCandidate>& labels) {
    if (labels.size() <= kInsertionSortLimit) {
        for (std::size_t i = 1; i < labels.size(); ++i) {
            LabelCandidate moving = std::move(labels[i]);
            std::size_t j = i;
            while (j > 0 && label_before(moving, labels[j - 1])) {
                labels[j] = std::move(labels[j - 1]);
                --j;
            }
            labels[j] = std::move(moving);
        }
        return;
    }
    // Bottom-up merge sort; the right run's entry goes first only when it is
    // strictly before the left one, which keeps equal entries in order.
    std::vector<LabelCandidate> buffer(labels.size());
    for (std::size_t width = 1; width < labels.size(); width *= 2) {
        for (std::size_t start = 0; start < labels.size(); start += 2 * width) {
            std::size_t middle = std::min(start + width, labels.size());
            std::size_t end = std::min(start + 2 * width, labels.size());
            std::size_t left = start, right = middle, out = start;
            while (left < middle && right < end) {
                if (label_before(labels[right], labels[left])) {
                    buffer[out++] = std::move(labels[right++]);
                } else {
                    buffer[out++] = std::move(labels[left++]);
                }
            }
            while (left < middle) buffer[out++] = std::move(labels[left++]);
            while (right < end) buffer[out++] = std::move(labels[right++]);
        }
        labels.swap(buffer);
    }
}

void place_symbol_layer(std::vector<PlacedLabel>& result, const RenderContext& context, std::size_t layer_index,
                        const StyleLayer& layer, const SymbolProperties& properties, const EvalContext& layer_context,
                        CollisionGrid& grid, Stats& stats) {
    if (!layer.source || !layer.source_layer) return;
    const Camera& camera = context.camera;
    const LabelCacheKey key{static_cast<std::uint32_t>(layer_index), quarter_zoom_key(camera.zoom)};
    const double turn = -camera.bearing * kPi / 180;
    const double cos_t = std::cos(turn), sin_t = std::sin(turn);
    const double half_w = camera.width / 2, half_h = camera.height / 2;

    std::vector<LabelCandidate> labels;
    for (const TileGroup& group : context.groups) {
        if (group.source != *layer.source) continue;
        const auto& tile_layers = group.tile->layers();
        auto tile_layer = std::find_if(tile_layers.begin(), tile_layers.end(),
                                       [&](const TileLayer& t) { return t.name == *layer.source_layer; });
        if (tile_layer == tile_layers.end()) continue;
        double extent = tile_layer->extent == 0 ? 1.0 : static_cast<double>(tile_layer->extent);
        double scale = group.scale_x / extent;

        std::shared_ptr<const LabelCandidates> cached = group.tile->cached_labels(key);
        if (!cached || cached->sprite != sprite_stage(context.sprite) ||
            cached->text_metrics != vesk_core::text_metrics_generation()) {
            cached = build_candidates(context, layer_index, layer, properties, layer_context, *group.tile, *tile_layer,
                                      scale);
            group.tile->store_labels(key, cached);
        }
        for (const LabelCandidate& source : cached->list) {
            LabelCandidate candidate = source;
            double x = source.anchor_x * scale + group.origin_x;
            double y = source.anchor_y * scale + group.origin_y;
            if (camera.bearing != 0) {
                double dx = x - half_w, dy = y - half_h;
                x = cos_t * dx - sin_t * dy + half_w;
                y = sin_t * dx + cos_t * dy + half_h;
                candidate.angle += turn;
                if (candidate.text && candidate.text->rotates_with_map) candidate.angle = fold_upright_fully(candidate.angle);
            }
            candidate.anchor_x = x;
            candidate.anchor_y = y;
            candidate.sequence = labels.size();
            labels.push_back(std::move(candidate));
        }
    }

    if (eval_string(properties.symbol_z_order, layer_context) != "source") sort_labels(labels);

    const ScreenRect& viewport = grid.viewport();
    for (LabelCandidate& candidate : labels) {
        const bool has_text = candidate.text.has_value();
        const bool has_icon = candidate.icon.alignment != IconAlignment::None;
        const LabelFlags& flags = candidate.flags;

        ScreenRect text_box;
        bool text_fit = false;
        if (has_text) {
            const LabelText& text = *candidate.text;
            double a = text.rotates_with_map ? candidate.angle : 0;
            double c = std::cos(a), s = std::sin(a);
            double cx = candidate.anchor_x + text.offset_x * c - text.offset_y * s;
            double cy = candidate.anchor_y + text.offset_x * s + text.offset_y * c;
            double ex = std::fabs(c * text.width / 2) + std::fabs(s * text.height / 2) + text.padding;
            double ey = std::fabs(s * text.width / 2) + std::fabs(c * text.height / 2) + text.padding;
            text_box = box_around(cx, cy, ex, ey);
            text_fit = in_viewport(text_box, viewport) && (flags.text_allow_overlap || !grid.collides(text_box));
        }
        ScreenRect icon_box;
        bool icon_fit = false;
        if (has_icon) {
            const LabelIcon& icon = candidate.icon;
            double a0 = icon.alignment == IconAlignment::Map ? candidate.angle : 0;
            double c = std::cos(a0), s = std::sin(a0);
            double cx = candidate.anchor_x + icon.offset_x * c - icon.offset_y * s;
            double cy = candidate.anchor_y + icon.offset_x * s + icon.offset_y * c;
            double ai = a0 + icon.rotation;
            double ci = std::cos(ai), si = std::sin(ai);
            double ex = std::fabs(ci * icon.display_width / 2) + std::fabs(si * icon.display_height / 2) + icon.padding;
            double ey = std::fabs(si * icon.display_width / 2) + std::fabs(ci * icon.display_height / 2) + icon.padding;
            icon_box = box_around(cx, cy, ex, ey);
            icon_fit = in_viewport(icon_box, viewport) && (flags.icon_allow_overlap || !grid.collides(icon_box));
        }

        bool icon_placed = icon_fit && (flags.text_optional || text_fit || !has_text);
        bool text_placed = text_fit && (!has_icon || flags.icon_optional || icon_placed);
        if (!icon_placed && !text_placed) {
            ++stats.collided;
            continue;
        }
        PlacedLabel placed;
        if (text_placed) placed.text = std::move(candidate.text);
        if (icon_placed) placed.icon = candidate.icon;
        placed.x = candidate.anchor_x;
        placed.y = candidate.anchor_y;
        placed.angle = candidate.angle;
        result.push_back(std::move(placed));
        if (text_placed) {
            if (!flags.text_ignore_placement) grid.insert(text_box);
            ++stats.labels;
        }
        if (icon_placed) {
            if (!flags.icon_ignore_placement) grid.insert(icon_box);
            ++stats.icons;
        }
    }
}

}  // namespace vesk_piece_map_canvas
