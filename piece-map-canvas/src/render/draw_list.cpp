/*
 * Builds the draw commands for one view of the map from a style and the loaded tiles. Run first
 * places the labels of the symbol layers, topmost layer first, against one shared collision grid,
 * then draws the layers from bottom to top. For a tile layer it goes from tile group to bucket to
 * feature, evaluates the style properties for that feature and projects its geometry to the
 * screen. What lies outside the viewport is dropped early, and the returned counts cover what was
 * handled.
 */
#include "vesk/piece_map_canvas/render/draw_list.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vesk/piece_map_canvas/render/property_eval.h"
#include "vesk/piece_map_canvas/symbol/collision_grid.h"
#include "vesk/piece_map_canvas/symbol/label_placement.h"

namespace vesk_piece_map_canvas {

namespace {

// std::clamp passes NaN through, so it is turned into 0 first and the item becomes transparent.
double unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// The colour's own alpha is not read, so callers multiply it with the opacity and pass the
// product.
Rgba rgba(const StyleColor& color, double alpha) { return Rgba{color.red, color.green, color.blue, alpha}; }

// The comparisons are strict: rectangles that merely touch do not overlap, yet one of zero height
// inside the view does, which keeps level lines.
bool overlaps(const ScreenRect& r, const ScreenRect& v) {
    return r.x < v.x + v.width && r.x + r.width > v.x && r.y < v.y + v.height && r.y + r.height > v.y;
}

// The range includes minzoom and excludes maxzoom: a layer from 5 to 10 draws at 5 and not at 10,
// so a layer that starts at 10 takes over without both being drawn.
bool eligible(const StyleLayer& layer, double zoom) {
    return layer.visible && layer.minzoom <= zoom && zoom < layer.maxzoom;
}

// NoSymbols and SymbolsOnly split a full drawing in two, with the background in the first half.
bool pass_draws(RenderPass pass, const StyleLayer& layer) {
    const bool background = layer.kind.is<LayerType::Background>();
    const bool symbol = layer.kind.is<LayerType::Symbol>();
    switch (pass) {
    case RenderPass::All: return true;
    case RenderPass::NoSymbols: return !symbol;
    case RenderPass::BackgroundOnly: return background;
    case RenderPass::SymbolsOnly: return symbol;
    }
    return false;
}

// A dashed stroke's pattern runs from its path's start: cairo walks every dash
// of the whole path, and past the reach of its fixed-point numbers (about
// 8e6 px) dashes nothing at all. A long dashed line reaching far beyond the
// view cost time in proportion to its whole length, and one reaching that
// far drew none of its dashes, not even those in view. Such a line is cut to
// a box around the view instead (kDashedLineReach), each piece a stroke of
// its own starting at its place in the pattern, so the dashes in view fall
// where they fell on the whole line.
struct DashedPiece {
    PixelLine points;
    // How far along its ring the piece starts, px.
    double start = 0;
};

bool within(const ScreenRect& inner, const ScreenRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The pieces of `ring` (and of its closing segment when closed, as
// rings_to_path draws it) inside `box`.
void pieces_within(const PixelLine& ring, RingsClosed closed, const ScreenRect& box, std::vector<DashedPiece>& out) {
    const std::size_t count = ring.size();
    if (count < 2) return;
    // A closed ring of 3 points has 3 segments, the last from ring[2] back to ring[0] through the
    // modulo below. With 2 points the way back would only retrace the single segment.
    const std::size_t segments = closed == RingsClosed::Yes && count > 2 ? count : count - 1;
    bool joined = false;  // the last piece ends where this segment starts
    double along = 0;
    for (std::size_t i = 0; i < segments; ++i) {
        const PixelPoint a = ring[i];
        const PixelPoint b = ring[(i + 1) % count];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        // The part of the segment, a + t (b - a) for t in [t0, t1], inside the box.
        double t0 = 0, t1 = 1;
        // Clips against one edge of the box. A negative p means the segment enters across that
        // edge and raises t0, a positive one that it leaves and lowers t1; 0 means parallel, kept
        // if on the inner side. From x = -10 to 30 against a box from 0 to 20, the left edge gives
        // -10 / -40 = 0.25 and the right 30 / 40 = 0.75.
        auto keep = [&](double p, double q) {  // where p t <= q
            if (p == 0) return q >= 0;
            const double t = q / p;
            if (p < 0) t0 = std::fmax(t0, t);
            else t1 = std::fmin(t1, t);
            return t0 <= t1;
        };
        const bool inside = keep(-dx, a.x - box.x) && keep(dx, box.x + box.width - a.x) && keep(-dy, a.y - box.y) &&
                            keep(dy, box.y + box.height - a.y);
        if (!inside) {
            joined = false;
        } else {
            // An end that was not cut uses the ring's own point, so successive segments meet
            // exactly, free of rounding.
            const PixelPoint from = t0 == 0 ? a : PixelPoint{a.x + t0 * dx, a.y + t0 * dy};
            const PixelPoint to = t1 == 1 ? b : PixelPoint{a.x + t1 * dx, a.y + t1 * dy};
            // A new piece begins when the line enters the box; otherwise the segment extends the
            // last piece. In the example above, with length 40, the piece starts 0.25 * 40 = 10 px
            // further along.
            if (!joined || t0 > 0) out.push_back(DashedPiece{{from}, along + t0 * length});
            out.back().points.push_back(to);
            joined = t1 == 1;
        }
        // Segments outside the box count too, as the dash pattern runs on along them.
        along += length;
    }
}

// State for one drawing. It refers to the context and the list without owning them, so both must
// outlive it. The grid and the counts fill up as it runs, which is why draw_layers makes a new one
// for its call.
class Run {
public:
    Run(const RenderContext& context, std::vector<DrawCommand>& list)
        : context_(context),
          list_(list),
          viewport_{0, 0, context.camera.width, context.camera.height},
          grid_(viewport_) {
        // The zoom and image names shared by all layers, with no feature set. The names pointer is
        // null without a sprite.
        layer_context_ = EvalContext{.zoom = context.camera.zoom,
                                     .available_images = context.sprite ? context.sprite->names.get() : nullptr};
    }

    Stats run() {
        push_save(list_);
        push_clip(list_, vesk_spec::Rect{viewport_.x, viewport_.y, viewport_.width, viewport_.height});
        // Without a style the list still gets a balanced save, clip and restore.
        static const Style kNoStyle;
        const Style& style = context_.style ? *context_.style : kNoStyle;
        const double zoom = context_.camera.zoom;
        if (context_.pass == RenderPass::All || context_.pass == RenderPass::SymbolsOnly) {
            // Counts down so that labels of the upper layers claim room in the grid first, and
            // lower ones have to give way. The test comes before the decrement, so an unsigned
            // index ends correctly at 0.
            for (std::size_t index = style.layers.size(); index-- > 0;) {
                const StyleLayer& layer = style.layers[index];
                const auto* symbol = layer.kind.as<LayerType::Symbol>();
                if (symbol == nullptr || !eligible(layer, zoom)) continue;
                std::vector<PlacedLabel> placed;
                place_symbol_layer(placed, context_, index, layer, *symbol->properties, layer_context_, grid_, stats_);
                // Kept under the style index, by which draw_symbols finds it again in the second
                // loop.
                placements_[index] = std::move(placed);
            }
        }
        // Later layers cover earlier ones, so this order must stay that of the style, the reverse
        // of the placement loop.
        for (std::size_t index = 0; index < style.layers.size(); ++index) {
            const StyleLayer& layer = style.layers[index];
            if (layer.kind.is<LayerType::Other>() || !pass_draws(context_.pass, layer) || !eligible(layer, zoom))
                continue;
            if (const auto* background = layer.kind.as<LayerType::Background>()) {
                draw_background(*background->properties);
            } else if (layer.kind.is<LayerType::Symbol>()) {
                draw_symbols(index);
            } else {
                draw_tile_layer(index, layer);
            }
        }
        push_restore(list_);
        return stats_;
    }

private:
    void draw_background(const BackgroundProperties& p) {
        StyleColor color = eval_color(p.background_color, layer_context_);
        double alpha = color.alpha * unit(eval_number(p.background_opacity, layer_context_));
        // Even at alpha 0: the command stands for the layer.
        push_fill(list_, vesk_spec::Rect{viewport_.x, viewport_.y, viewport_.width, viewport_.height},
                  rgba(color, alpha));
        ++stats_.layers;
    }

    // Grows a clip by half a pixel on each side, so adjoining tiles overlap slightly and no seam
    // shows between their smoothed edges. A tile 256 px wide at x = 256 is clipped from 255.5 to
    // 512.5.
    void push_group_clip(const TileGroup& group) {
        // The usual case of one clip that covers exactly the whole tile needs just a rectangle.
        if (group.clips.size() == 1 && group.clips[0] == ScreenRect{group.origin_x, group.origin_y, group.scale_x,
                                                                    group.scale_y}) {
            const ScreenRect& r = group.clips[0];
            push_clip(list_, vesk_spec::Rect{r.x - 0.5, r.y - 0.5, r.width + 1, r.height + 1});
            return;
        }
        // Several rectangles must go into one path: clips pushed one after another would leave
        // only their common area.
        PathBuilder path;
        for (const ScreenRect& r : group.clips) {
            double x0 = r.x - 0.5, y0 = r.y - 0.5, x1 = r.x + r.width + 0.5, y1 = r.y + r.height + 0.5;
            path = std::move(path).move_to(x0, y0).line_to(x1, y0).line_to(x1, y1).line_to(x0, y1).line_to(x0, y0);
        }
        push_clip(list_, std::move(path).build());
    }

    void draw_tile_layer(std::size_t index, const StyleLayer& layer) {
        if (!layer.source || !layer.source_layer) return;
        bool drew = false;
        for (const TileGroup& group : context_.groups) {
            if (group.source != *layer.source) continue;
            const auto& tile_layers = group.tile->layers();
            auto tile_layer = std::find_if(tile_layers.begin(), tile_layers.end(),
                                           [&](const TileLayer& t) { return t.name == *layer.source_layer; });
            if (tile_layer == tile_layers.end()) continue;
            // The bucket holds indices into the features of this tile layer, and the shared
            // pointer keeps it alive through the loop.
            std::shared_ptr<const LayerBucket> bucket = group.tile->bucket(index, layer, *tile_layer);
            if (bucket->features.empty()) continue;
            // Tested before the save, so a group out of view adds no commands.
            if (std::none_of(group.clips.begin(), group.clips.end(),
                             [&](const ScreenRect& r) { return overlaps(r, viewport_); }))
                continue;
            double extent = tile_layer->extent == 0 ? 1.0 : static_cast<double>(tile_layer->extent);
            // Pixels per tile unit: 512 px over an extent of 4096 gives 0.125, so tile x 2048
            // lands 256 px right of the origin. The same scale serves both axes.
            double scale = group.scale_x / extent;

            push_save(list_);
            push_group_clip(group);
            std::uint64_t count = 0;
            for (std::uint32_t feature_index : bucket->features) {
                const TileFeature& feature = tile_layer->features[feature_index];
                // A copy per feature, so layer_context_ itself stays without one.
                EvalContext context = layer_context_;
                context.feature = &feature;
                bool counted = false;
                if (const auto* fill = layer.kind.as<LayerType::Fill>()) {
                    counted = draw_fill(*fill->properties, feature, context, group, scale);
                } else if (const auto* line = layer.kind.as<LayerType::Line>()) {
                    counted = draw_line(*line->properties, feature, context, group, scale);
                } else if (const auto* circle = layer.kind.as<LayerType::Circle>()) {
                    counted = draw_circle(*circle->properties, feature, context, group, scale);
                }
                if (counted) ++count;
            }
            push_restore(list_);
            stats_.features += count;
            drew = drew || count > 0;
        }
        // Counted once, however many groups the layer drew in.
        if (drew) ++stats_.layers;
    }

    // Returns whether the feature counts as drawn, which is also true when its colours turn out
    // fully transparent.
    bool draw_fill(const FillProperties& p, const TileFeature& feature, const EvalContext& context,
                   const TileGroup& group, double scale) {
        if (feature.type() != GeomType::Polygon) return false;
        ProjectedRings projected = project_rings(feature, RingsClosed::Yes, group.origin_x, group.origin_y, scale);
        if (projected.rings.empty()) return false;
        const ScreenRect& bounds = projected.bounds;
        if (!overlaps(bounds, viewport_)) return false;
        // Skipped only if both sides are below one pixel; a sliver of 0.5 by 40 px is still drawn.
        if (bounds.width < 1 && bounds.height < 1) return false;
        double opacity = unit(eval_number(p.fill_opacity, context));
        CanvasShape path = rings_to_path(projected.rings, RingsClosed::Yes);

        // A pattern name settles the matter: if the image cannot be drawn, neither fill colour nor
        // outline takes its place.
        if (std::optional<std::string> pattern = eval_image_name(p.fill_pattern, context)) {
            return draw_pattern(*pattern, std::move(path), bounds, opacity);
        }
        StyleColor color = eval_color(p.fill_color, context);
        double alpha = color.alpha * opacity;
        if (alpha > 0) push_fill(list_, path, rgba(color, alpha));
        // Drawn only when the style gives an outline colour, over the fill. It is the last use of
        // the path, which can therefore be moved.
        if (is_given(p.fill_outline_color)) {
            StyleColor outline = eval_color(p.fill_outline_color, context);
            double outline_alpha = outline.alpha * opacity;
            if (outline_alpha > 0) push_stroke_width(list_, std::move(path), rgba(outline, outline_alpha), 1.0);
        }
        return true;
    }

    // Fills the shape by repeating a sprite image under a clip. Returns false, with nothing added
    // to the list, if the image is unavailable or the repeats would be too many.
    bool draw_pattern(const std::string& name, CanvasShape path, const ScreenRect& bounds, double opacity) {
        const RenderSprite* sprite = context_.sprite ? &*context_.sprite : nullptr;
        if (sprite == nullptr || !sprite->is_loaded() || !sprite->names || sprite->names->empty() || !sprite->find)
            return false;
        std::optional<SpriteEntry> entry = sprite->find(name);
        if (!entry) return false;
        // Screen size of one repeat: an image 64 px wide at pixel ratio 2 covers 32 px.
        double pw = entry->width / entry->pixel_ratio;
        double ph = entry->height / entry->pixel_ratio;
        // Written as a negation so that NaN fails as well; the tests below do the same.
        if (!(pw > 0) || !(ph > 0)) return false;
        // Cut to the viewport, so the number of repeats follows what is visible and not the size
        // of the polygon.
        double x0 = std::max(bounds.x, viewport_.x);
        double y0 = std::max(bounds.y, viewport_.y);
        double x1 = std::min(bounds.x + bounds.width, viewport_.x + viewport_.width);
        double y1 = std::min(bounds.y + bounds.height, viewport_.y + viewport_.height);
        if (!(x1 > x0) || !(y1 > y0)) return false;
        // One more than the span needs, because the grid starts at or before x0. From 10 to 100
        // with a width of 32, ceil(90 / 32) = 3 repeats from 0 would end at 96; the fourth reaches
        // 128.
        double columns = std::ceil((x1 - x0) / pw) + 1;
        double rows = std::ceil((y1 - y0) / ph) + 1;
        // Limits the commands for one feature and keeps the casts to int below in range. Over the
        // limit nothing is drawn.
        if (!(columns * rows <= kMaxPatternTiles)) return false;
        // Aligned to the screen origin, so neighbouring features' tiles line up.
        double start_x = std::floor(x0 / pw) * pw;
        double start_y = std::floor(y0 / ph) * ph;
        push_save(list_);
        push_clip(list_, std::move(path));
        ImageRect source{entry->x, entry->y, entry->width, entry->height};
        for (int j = 0; j < static_cast<int>(rows); ++j) {
            for (int i = 0; i < static_cast<int>(columns); ++i) {
                push_image_alpha(list_, *sprite->image, source, ImageRect{start_x + i * pw, start_y + j * ph, pw, ph},
                                 opacity);
            }
        }
        push_restore(list_);
        return true;
    }

    // Strokes lines, and polygons as closed outlines. Returns false for what adds no stroke:
    // points, no width, a line pattern, full transparency or nothing near the view.
    bool draw_line(const LineProperties& p, const TileFeature& feature, const EvalContext& context,
                   const TileGroup& group, double scale) {
        if (feature.type() == GeomType::Point) return false;
        double width = std::fmax(eval_number(p.line_width, context), 0.0);
        if (!(width > 0)) return false;
        if (eval_image_name(p.line_pattern, context)) return false;
        bool polygon = feature.type() == GeomType::Polygon;
        RingsClosed closed = polygon ? RingsClosed::Yes : RingsClosed::No;
        ProjectedRings projected = project_rings(feature, closed, group.origin_x, group.origin_y, scale);
        if (projected.rings.empty()) return false;
        const ScreenRect& b = projected.bounds;
        // The bounds follow the centre line, so they are widened by the stroke before the test;
        // otherwise a thick line just off the edge would vanish.
        ScreenRect grown{b.x - width, b.y - width, b.width + 2 * width, b.height + 2 * width};
        if (!overlaps(grown, viewport_)) return false;
        if (b.width < 1 && b.height < 1) return false;
        StyleColor color = eval_color(p.line_color, context);
        double alpha = color.alpha * unit(eval_number(p.line_opacity, context));
        if (!(alpha > 0)) return false;

        StrokeStyle style;
        style.width = width;
        bool any_dash = false;
        for (double dash : eval_number_list(p.line_dasharray, context)) {
            // Dashes are given in line widths: 2 and 1 at width 3 become 6 and 3 px. Negative and
            // NaN lengths become 0.
            double length = std::fmax(dash * width, 0.0);
            any_dash = any_dash || length > 0;
            style.dashes.push_back(length);
        }
        // A pattern of nothing but zeros is drawn solid. This also keeps the period used by
        // std::fmod below above 0.
        if (!any_dash) style.dashes.clear();
        std::string cap = eval_string(p.line_cap, context);
        style.cap = cap == "round" ? LineCap::Round : cap == "square" ? LineCap::Square : LineCap::Butt;
        std::string join = eval_string(p.line_join, context);
        style.join = join == "round" ? LineJoin::Round : join == "bevel" ? LineJoin::Bevel : LineJoin::Miter;
        // Below kRoundJoinMinWidth a bevel stands in for the round join.
        if (style.join == LineJoin::Round && width < kRoundJoinMinWidth) style.join = LineJoin::Bevel;
        style.miter_limit = std::fmax(eval_number(p.line_miter_limit, context), 1.0);
        style.dash_offset = 0;
        // The cut ends must stay out of view together with their caps and mitre points, which grow
        // with the width. A width of 4 and a limit of 10 add 41 px to the fixed reach.
        const double margin = kDashedLineReach + width * std::fmax(style.miter_limit, 1.0) + 1;
        const ScreenRect box{viewport_.x - margin, viewport_.y - margin, viewport_.width + 2 * margin,
                             viewport_.height + 2 * margin};
        // Solid lines, and dashed ones that already fit in the box, go out whole as a single
        // stroke.
        if (style.dashes.empty() || !std::isfinite(margin) || within(b, box)) {
            push_stroke(list_, rings_to_path(projected.rings, closed), rgba(color, alpha), std::move(style));
            return true;
        }
        std::vector<DashedPiece> pieces;
        for (const PixelLine& ring : projected.rings) pieces_within(ring, closed, box, pieces);
        double period = 0;
        for (double dash : style.dashes) period += dash;
        // cairo repeats a list of odd length with on and off swapped.
        if (style.dashes.size() % 2 == 1) period *= 2;
        for (DashedPiece& piece : pieces) {
            StrokeStyle cut = style;
            // Picks up the pattern where the whole line would have had it: a piece that starts 100
            // px along with a period of 9 gets offset 1.
            cut.dash_offset = std::fmod(piece.start, period);
            // Open even for a polygon, because pieces_within has already included the closing
            // segment.
            push_stroke(list_, rings_to_path({std::move(piece.points)}, RingsClosed::No), rgba(color, alpha),
                        std::move(cut));
        }
        // Bounds that overlap the view do not prove that a segment crosses the box, so there may
        // be nothing to draw.
        return !pieces.empty();
    }

    // Puts a circle on the feature's points, whatever its geometry type, and draws them together
    // as instances of one shape.
    bool draw_circle(const CircleProperties& p, const TileFeature& feature, const EvalContext& context,
                     const TileGroup& group, double scale) {
        double r = std::fmax(eval_number(p.circle_radius, context), 0.0);
        double sw = std::fmax(eval_number(p.circle_stroke_width, context), 0.0);
        if (r == 0 && sw == 0) return false;
        double grow = r + sw;
        std::vector<vesk_spec::Point> centres;
        for (const TilePoint& point : feature.points) {
            double x = point.x * scale + group.origin_x;
            double y = point.y * scale + group.origin_y;
            // Keeps centres outside the view as long as radius plus stroke width can still reach
            // into it.
            if (x > viewport_.x - grow && x < viewport_.x + viewport_.width + grow && y > viewport_.y - grow &&
                y < viewport_.y + viewport_.height + grow)
                centres.push_back({x, y});
        }
        if (centres.empty()) return false;
        // Centred on 0, 0, since the instance offsets supply the positions.
        CanvasShape shape = vesk_spec::Ellipse{-r, -r, 2 * r, 2 * r};
        StyleColor fill = eval_color(p.circle_color, context);
        double fill_alpha = fill.alpha * unit(eval_number(p.circle_opacity, context));
        // Passes copies of shape and centres, which the stroke below may still need.
        if (fill_alpha > 0 && r > 0) push_instanced_fill(list_, shape, centres, rgba(fill, fill_alpha));
        if (sw > 0) {
            StyleColor stroke = eval_color(p.circle_stroke_color, context);
            double stroke_alpha = stroke.alpha * unit(eval_number(p.circle_stroke_opacity, context));
            // With r = 3, a stroke of 4 is a ring from 1 to 5 px; a stroke of 8 has no hole left
            // and becomes a filled disc of 3 + 4 = 7 px.
            if (stroke_alpha > 0 && sw < 2 * r) {
                push_instanced_stroke(list_, std::move(shape), std::move(centres), rgba(stroke, stroke_alpha),
                                      plain_stroke(sw));
            } else if (stroke_alpha > 0) {
                // A stroke at least twice as wide as the radius reaches past
                // the centre and covers the whole disc out to r + sw / 2.
                // cairo strokes such a circle as a ring with a hole in the
                // middle (the inner edge, at a negative radius, winds the
                // other way round), and nothing around a circle of no size.
                const double outer = r + sw / 2;
                push_instanced_fill(list_, vesk_spec::Ellipse{-outer, -outer, 2 * outer, 2 * outer},
                                    std::move(centres), rgba(stroke, stroke_alpha));
            }
        }
        return true;
    }

    // Turns by an angle in radians and moves the origin to x, y, so what follows is placed
    // relative to the label's anchor.
    void push_rotation(double angle, double x, double y) {
        double c = std::cos(angle), s = std::sin(angle);
        push_transform(list_, c, s, -s, c, x, y);
    }

    // Draws what the placement loop stored for this layer, the icon of a label before its text. A
    // layer without an entry or without labels is not counted.
    void draw_symbols(std::size_t index) {
        auto found = placements_.find(index);
        if (found == placements_.end() || found->second.empty()) return;
        ++stats_.layers;
        // Null without a loaded sprite, in which case icons are left out and text is still drawn.
        const RenderSprite* sprite = context_.sprite && context_.sprite->is_loaded() ? &*context_.sprite : nullptr;
        for (const PlacedLabel& label : found->second) {
            const LabelIcon& icon = label.icon;
            if (icon.alignment != IconAlignment::None && sprite != nullptr) {
                double a = icon.rotation + (icon.alignment == IconAlignment::Map ? label.angle : 0);
                push_save(list_);
                push_rotation(a, label.x, label.y);
                push_image_alpha(list_, *sprite->image,
                                 ImageRect{icon.sprite_x, icon.sprite_y, icon.sprite_width, icon.sprite_height},
                                 ImageRect{icon.offset_x - icon.display_width / 2, icon.offset_y - icon.display_height / 2,
                                           icon.display_width, icon.display_height},
                                 icon.opacity);
                push_restore(list_);
            }
            if (!label.text) continue;
            const LabelText& text = *label.text;
            push_save(list_);
            push_rotation(text.rotates_with_map ? label.angle : 0, label.x, label.y);
            // The block of lines is centred on offset_y. With height 40, line advance 20 and
            // offset 0, top is -20 and the two lines are centred at -10 and 10.
            double top = text.offset_y - text.height / 2;
            // The two 1s are the raw alignment bytes that push_text maps through h_align_of and
            // v_align_of. The positions below rely on text centred on its point.
            TextStyle halo{text.font, vesk_core::ThemeColor::fixed(text.halo_color), text.size, 1, 1};
            TextStyle fill{text.font, vesk_core::ThemeColor::fixed(text.color), text.size, 1, 1};
            double hw = text.halo_width;
            for (std::size_t i = 0; i < text.lines.size(); ++i) {
                double px = text.offset_x;
                double py = top + (static_cast<double>(i) + 0.5) * text.line_advance;
                // The halo is four copies of the line shifted diagonally, pushed before the fill
                // so that the text lies on top.
                if (hw > 0 && text.halo_color.a > 0) {
                    push_text(list_, text.lines[i], halo, px + hw, py + hw);
                    push_text(list_, text.lines[i], halo, px - hw, py + hw);
                    push_text(list_, text.lines[i], halo, px + hw, py - hw);
                    push_text(list_, text.lines[i], halo, px - hw, py - hw);
                }
                push_text(list_, text.lines[i], fill, px, py);
            }
            push_restore(list_);
        }
    }

    const RenderContext& context_;
    std::vector<DrawCommand>& list_;
    // Must be declared before grid_, which is built from it: members are initialised in the order
    // of declaration.
    ScreenRect viewport_;
    CollisionGrid grid_;
    Stats stats_;
    EvalContext layer_context_;
    // Placed labels by index in the style's layer list, filled before drawing begins.
    std::map<std::size_t, std::vector<PlacedLabel>> placements_;
};

}  // namespace

// Appends to the list without clearing it, so several passes can share one list.
Stats draw_layers(const RenderContext& context, std::vector<DrawCommand>& list) {
    return Run(context, list).run();
}

}  // namespace vesk_piece_map_canvas
