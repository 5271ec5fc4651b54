#pragma once
// The drawing commands the map appends to a canvas's list, and one small
// builder per command kind.
//
// The commands are the shared drawing items: a map list plays on any canvas
// and records into any picture. Colours are concrete by the time a command is
// in the list: a theme paint (a palette role, an adaptive pair, a gradient
// with such a stop) is resolved against the current palette when it is
// pushed, and that read is tracked, so a reactive paint routine reruns when
// the palette changes. A later palette change never alters a stored command.
//
//     std::vector<DrawCommand> list;
//     push_save(list);
//     push_clip(list, CanvasShape(vesk_spec::Rect{0, 0, width, height}));
//     push_fill(list, rings_to_path(rings, RingsClosed::Yes), color);
//     push_restore(list);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/geometry/color.h"
#include "vesk/spec/draw_item.h"

namespace vesk_piece_map_canvas {

using DrawCommand = vesk_spec::DrawItem;
using CanvasShape = vesk_spec::Shape;
using PathElement = vesk_spec::PathElement;
using StrokeStyle = vesk_spec::StrokeStyle;
using LineCap = vesk_spec::LineCap;
using LineJoin = vesk_spec::LineJoin;
using Paint = vesk_spec::Paint;
using ImageRect = vesk_spec::ImageRect;
using Rgba = vesk_geometry::Color;

// Unset family and weight select the backend's defaults.
struct FontSpec {
    std::optional<std::string> family;
    bool italic = false;
    // i for the CSS weight 100 * i + 100 (0..8); 255 leaves it unset.
    std::uint8_t weight = 255;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// Alignment 1 centres the line on its point in that direction; 0 puts the
// point at the left (or top) edge.
struct TextStyle {
    FontSpec font;
    vesk_core::ThemeColor color;
    double size = 0;
    std::uint8_t h_align = 1;
    std::uint8_t v_align = 1;
};

// A path under construction; each step takes the builder and gives it back.
//
//     CanvasShape path = PathBuilder().move_to(0, 0).line_to(10, 0).build();
class PathBuilder {
public:
    PathBuilder move_to(double x, double y) &&;
    PathBuilder line_to(double x, double y) &&;
    PathBuilder move_to(double x, double y) const&;
    PathBuilder line_to(double x, double y) const&;

    const std::vector<PathElement>& elements() const { return elements_; }
    std::uint8_t fill_rule() const { return fill_rule_; }
    bool is_empty() const { return elements_.empty(); }
    // A `Path` shape of the elements, fill rule 0.
    CanvasShape build() &&;

private:
    std::vector<PathElement> elements_;
    std::uint8_t fill_rule_ = 0;
};

// {no dashes, width, miter limit 10, dash offset 0, butt caps, miter joins}.
StrokeStyle plain_stroke(double width);

// Whether the paint names a theme colour: an adaptive pair, a palette role, or
// a gradient with such a stop.
bool paint_needs_palette(const Paint& paint);
// The paint with every theme colour replaced by its colour in `palette`.
Paint resolve_paint(const Paint& paint, const vesk_core::Palette& palette);

void push_save(std::vector<DrawCommand>& list);
void push_restore(std::vector<DrawCommand>& list);
void push_clip(std::vector<DrawCommand>& list, CanvasShape shape);
// Multiplies the transform by x' = a x + c y + e, y' = b x + d y + f.
void push_transform(std::vector<DrawCommand>& list, double a, double b, double c, double d, double e, double f);

void push_image(std::vector<DrawCommand>& list, std::uint64_t image, ImageRect source, ImageRect dest);
// Opacity clamped to 0..1 (NaN as 0).
void push_image_alpha(std::vector<DrawCommand>& list, std::uint64_t image, ImageRect source, ImageRect dest,
                      double opacity);
void push_image_whole(std::vector<DrawCommand>& list, std::uint64_t image, ImageRect dest);

// The text is copied; a theme colour is resolved against the current palette now.
void push_text(std::vector<DrawCommand>& list, std::string_view text, const TextStyle& style, double x, double y);

void push_fill(std::vector<DrawCommand>& list, CanvasShape shape, Rgba color);
void push_stroke(std::vector<DrawCommand>& list, CanvasShape shape, Rgba color, StrokeStyle style);
void push_stroke_width(std::vector<DrawCommand>& list, CanvasShape shape, Rgba color, double width);
void push_instanced_fill(std::vector<DrawCommand>& list, CanvasShape shape, std::vector<vesk_spec::Point> offsets,
                         Rgba color);
void push_instanced_stroke(std::vector<DrawCommand>& list, CanvasShape shape, std::vector<vesk_spec::Point> offsets,
                           Rgba color, StrokeStyle style);

// The paint-taking forms behind the builders above; a theme paint is
// resolved against the current palette before the command is appended.
void push_fill_paint(std::vector<DrawCommand>& list, CanvasShape shape, Paint paint);
void push_stroke_paint(std::vector<DrawCommand>& list, CanvasShape shape, Paint paint, StrokeStyle style);

}  // namespace vesk_piece_map_canvas
