/*
 * Appends draw commands for shapes, images and text to a caller's list. Paints pass through
 * `concrete`, which replaces theme colours, gradient stops included, with fixed ones from the
 * current palette, so the stored commands need no palette later. The shorter stroke and fill calls
 * funnel into push_stroke_paint and push_fill_paint. Saves and restores are not matched here; the
 * caller has to pair them.
 */
#include "vesk/piece_map_canvas/render/canvas_commands.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk_piece_map_canvas {

namespace {

using vesk_core::ThemeColor;

// A ThemeColor that holds an Rgba is already fixed; whatever else it holds needs a palette.
bool is_theme(const ThemeColor& color) { return !std::holds_alternative<Rgba>(color.value); }

// One theme stop is enough to make the whole gradient depend on the palette.
template <typename Gradient>
bool has_theme_stop(const Gradient& gradient) {
    return std::any_of(gradient.stops.begin(), gradient.stops.end(),
                       [](const vesk_spec::GradientStop& stop) { return is_theme(stop.color); });
}

// Resolved when needed, and only then read (tracked) from the palette signal.
Paint concrete(Paint paint) {
    if (!paint_needs_palette(paint)) return paint;
    return resolve_paint(paint, vesk_core::current_palette());
}

// NaN is caught first because std::clamp would hand it back unchanged.
double clamp_unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// Accepts 0 to 2; a larger byte falls back to Left and is not cast to an enumerator that does not
// exist.
vesk_spec::TextAlign h_align_of(std::uint8_t value) {
    return value <= 2 ? static_cast<vesk_spec::TextAlign>(value) : vesk_spec::TextAlign::Left;
}
// Accepts 0 to 3, with Top as the fallback.
vesk_spec::TextBaseline v_align_of(std::uint8_t value) {
    return value <= 3 ? static_cast<vesk_spec::TextBaseline>(value) : vesk_spec::TextBaseline::Top;
}

}  // namespace

// Appends in place and moves the builder on, so a chain of calls carries one element list along
// without copying it. The builder it was called on is left moved from: use the returned one.
PathBuilder PathBuilder::move_to(double x, double y) && {
    elements_.emplace_back(vesk_spec::MoveTo{x, y});
    return std::move(*this);
}
PathBuilder PathBuilder::line_to(double x, double y) && {
    elements_.emplace_back(vesk_spec::LineTo{x, y});
    return std::move(*this);
}
// For a named builder: extends a copy and leaves the original as it was. The temporary copy
// selects the && overload, so this does not call itself.
PathBuilder PathBuilder::move_to(double x, double y) const& { return PathBuilder(*this).move_to(x, y); }
PathBuilder PathBuilder::line_to(double x, double y) const& { return PathBuilder(*this).line_to(x, y); }

CanvasShape PathBuilder::build() && { return vesk_spec::Path{std::move(elements_), fill_rule_}; }

// A solid line: no dashes, butt caps and mitred joins.
StrokeStyle plain_stroke(double width) {
    return StrokeStyle{{}, width, 10.0, 0.0, LineCap::Butt, LineJoin::Miter};
}

// The second branch takes whatever is not a ThemeColor to be a gradient with `stops`, so a new
// kind of paint without them fails to compile.
bool paint_needs_palette(const Paint& paint) {
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ThemeColor>) {
                return is_theme(value);
            } else {
                return has_theme_stop(value);
            }
        },
        paint);
}

// Works on a copy. In a gradient just the stop colours change; the rest is kept as given.
Paint resolve_paint(const Paint& paint, const vesk_core::Palette& palette) {
    return std::visit(
        [&](const auto& value) -> Paint {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ThemeColor>) {
                return ThemeColor::fixed(vesk_core::resolve_theme_color(value, palette));
            } else {
                T resolved = value;
                for (vesk_spec::GradientStop& stop : resolved.stops)
                    stop.color = ThemeColor::fixed(vesk_core::resolve_theme_color(stop.color, palette));
                return resolved;
            }
        },
        paint);
}

void push_save(std::vector<DrawCommand>& list) { list.emplace_back(vesk_spec::Save{}); }
void push_restore(std::vector<DrawCommand>& list) { list.emplace_back(vesk_spec::Restore{}); }
void push_clip(std::vector<DrawCommand>& list, CanvasShape shape) {
    list.emplace_back(vesk_spec::Clip{std::move(shape)});
}

// Run::push_rotation passes cos, sin, -sin, cos and then the position, so e and f are the
// translation.
void push_transform(std::vector<DrawCommand>& list, double a, double b, double c, double d, double e, double f) {
    list.emplace_back(vesk_spec::Transform{a, b, c, d, e, f});
}

void push_image(std::vector<DrawCommand>& list, std::uint64_t image, ImageRect source, ImageRect dest) {
    list.emplace_back(vesk_spec::Image{1, source, image, dest, 1.0});
}

void push_image_alpha(std::vector<DrawCommand>& list, std::uint64_t image, ImageRect source, ImageRect dest,
                      double opacity) {
    // Opacity above 1 draws as 1, and NaN or a negative one as 0.
    list.emplace_back(vesk_spec::Image{1, source, image, dest, clamp_unit(opacity)});
}

void push_image_whole(std::vector<DrawCommand>& list, std::uint64_t image, ImageRect dest) {
    list.emplace_back(vesk_spec::Image{0, ImageRect{}, image, dest, 1.0});
}

void push_text(std::vector<DrawCommand>& list, std::string_view text, const TextStyle& style, double x, double y) {
    // A text command takes a plain Rgba, not a Paint, so the theme colour is resolved here. The
    // std::get is valid because is_theme has ruled out the other alternatives.
    Rgba color = is_theme(style.color) ? vesk_core::resolve_theme_color(style.color, vesk_core::current_palette())
                                       : std::get<Rgba>(style.color.value);
    vesk_spec::Text item;
    item.text = std::string(text);
    item.family = style.font.family;
    item.italic = style.font.italic ? 1 : 0;
    item.weight = style.font.weight;
    item.x = x;
    item.y = y;
    item.size = style.size;
    item.color = color;
    item.align = h_align_of(style.h_align);
    item.baseline = v_align_of(style.v_align);
    list.emplace_back(std::move(item));
}

void push_fill_paint(std::vector<DrawCommand>& list, CanvasShape shape, Paint paint) {
    list.emplace_back(vesk_spec::Fill{std::move(shape), concrete(std::move(paint))});
}

void push_stroke_paint(std::vector<DrawCommand>& list, CanvasShape shape, Paint paint, StrokeStyle style) {
    list.emplace_back(vesk_spec::Stroke{std::move(shape), std::move(style), concrete(std::move(paint))});
}

// A fixed colour needs no palette, so a list drawn with these calls does not come to depend on the
// palette signal.
void push_fill(std::vector<DrawCommand>& list, CanvasShape shape, Rgba color) {
    push_fill_paint(list, std::move(shape), ThemeColor::fixed(color));
}

void push_stroke(std::vector<DrawCommand>& list, CanvasShape shape, Rgba color, StrokeStyle style) {
    push_stroke_paint(list, std::move(shape), ThemeColor::fixed(color), std::move(style));
}

void push_stroke_width(std::vector<DrawCommand>& list, CanvasShape shape, Rgba color, double width) {
    push_stroke(list, std::move(shape), color, plain_stroke(width));
}

// One command draws the shape once per offset. No stroke style means that the shape is filled.
void push_instanced_fill(std::vector<DrawCommand>& list, CanvasShape shape, std::vector<vesk_spec::Point> offsets,
                         Rgba color) {
    list.emplace_back(
        vesk_spec::Instanced{std::move(shape), std::move(offsets), std::nullopt, concrete(ThemeColor::fixed(color))});
}

void push_instanced_stroke(std::vector<DrawCommand>& list, CanvasShape shape, std::vector<vesk_spec::Point> offsets,
                           Rgba color, StrokeStyle style) {
    list.emplace_back(vesk_spec::Instanced{std::move(shape), std::move(offsets), std::move(style),
                                           concrete(ThemeColor::fixed(color))});
}

}  // namespace vesk_piece_map_canvas
