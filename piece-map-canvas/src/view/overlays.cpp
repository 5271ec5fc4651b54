// The application's shapes and pins over the map, drawn as vectors in
// screen space: their points are rotated one by one, so they stay outside
// the tiles' rotation transform and a pin's head always stands upright.

#include <algorithm>
#include <cstdint>
#include <string>

#include "vesk/piece_map_canvas/render/font_spec.h"
#include "vesk/piece_map_canvas/view/map_paint.h"

namespace vesk_piece_map_canvas {

namespace {

constexpr double kHeadRise = 18;
constexpr double kStemHalfWidth = 6.3;
// The stem's corners sit 18 × 0.3 below the head centre, the double one
// step below the one nearest 5.4.
constexpr double kStemDrop = 18 * 0.3;
constexpr double kOutlineDiameter = 21;
constexpr double kHeadDiameter = 18;
constexpr double kDotDiameter = 6;
constexpr double kStemOutlineWidth = 3;
constexpr double kLabelGap = 15;
constexpr double kLabelSize = 13;
constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kLabelInk{0.1, 0.1, 0.1, 1.0};

Rgba color_of(const vesk_piece_map::Rgba& c) { return Rgba{c.r, c.g, c.b, c.a}; }

CanvasShape points_shape(const std::vector<ScreenPoint>& points) {
    vesk_spec::Points shape;
    shape.points.reserve(points.size());
    for (const ScreenPoint& p : points) shape.points.push_back(vesk_spec::Point{p.x, p.y});
    return shape;
}

void fill_and_stroke(std::vector<DrawCommand>& commands, const CanvasShape& shape, const vesk_piece_map::Rgba& fill,
                     const vesk_piece_map::Rgba& stroke, double width) {
    push_fill(commands, shape, color_of(fill));
    push_stroke(commands, shape, color_of(stroke), plain_stroke(std::max(width, 0.0)));
}

}  // namespace

void draw_shapes(const std::vector<vesk_piece_map::Shape>& shapes, const Camera& camera,
                 std::vector<DrawCommand>& commands) {
    for (const vesk_piece_map::Shape& shape : shapes) {
        if (const auto* line = std::get_if<vesk_piece_map::LineShape>(&shape)) {
            if (line->points.size() < 2) continue;
            const std::vector<ScreenPoint> points = project_points(camera, line->points);
            PathBuilder path = PathBuilder().move_to(points[0].x, points[0].y);
            for (std::size_t i = 1; i < points.size(); ++i) path = std::move(path).line_to(points[i].x, points[i].y);
            push_stroke(commands, std::move(path).build(), color_of(line->stroke),
                        plain_stroke(std::max(line->width, 0.0)));
        } else if (const auto* polygon = std::get_if<vesk_piece_map::PolygonShape>(&shape)) {
            if (polygon->points.size() < 3) continue;
            fill_and_stroke(commands, points_shape(project_points(camera, polygon->points)), polygon->fill,
                            polygon->stroke, polygon->width);
        } else if (const auto* circle = std::get_if<vesk_piece_map::CircleShape>(&shape)) {
            fill_and_stroke(commands,
                            points_shape(circle_vertices(camera, circle->lon, circle->lat, circle->radius)),
                            circle->fill, circle->stroke, circle->width);
        }
    }
}

namespace {

// One line of a pin's label, haloed in white, its start at (x, y).
void draw_label_line(const std::string& text, vesk_spec::TextBaseline baseline, double x, double y,
                     TextStyle& text_style, std::vector<DrawCommand>& commands) {
    if (text.empty()) return;
    text_style.v_align = static_cast<std::uint8_t>(baseline);
    text_style.color = vesk_core::ThemeColor::fixed(kWhite);
    push_text(commands, text, text_style, x - 1, y - 1);
    push_text(commands, text, text_style, x + 1, y - 1);
    push_text(commands, text, text_style, x - 1, y + 1);
    push_text(commands, text, text_style, x + 1, y + 1);
    text_style.color = vesk_core::ThemeColor::fixed(kLabelInk);
    push_text(commands, text, text_style, x, y);
}

// One pin with its label, its point at `p`.
void draw_pin(const vesk_piece_map::MarkerSpec& spec, ScreenPoint p, TextStyle& text_style,
              std::vector<DrawCommand>& commands) {
    const ScreenPoint head{p.x, p.y - kHeadRise};
    const CanvasShape stem = vesk_spec::Points{{{head.x - kStemHalfWidth, head.y + kStemDrop},
                                                {head.x + kStemHalfWidth, head.y + kStemDrop},
                                                {p.x, p.y}}};
    const Rgba color = color_of(spec.color);
    push_fill(commands, stem, kWhite);
    push_stroke(commands, stem, kWhite, plain_stroke(kStemOutlineWidth));
    push_fill(commands, stem, color);
    const auto disc = [&](double diameter) {
        return vesk_spec::Ellipse{p.x - diameter / 2, head.y - diameter / 2, diameter, diameter};
    };
    push_fill(commands, disc(kOutlineDiameter), kWhite);
    push_fill(commands, disc(kHeadDiameter), color);
    push_fill(commands, disc(kDotDiameter), kWhite);

    // A text command draws one line (a newline in it shows as a glyph), so
    // the detail is a line of its own: alone, the label is centred on the
    // head; with a detail, the label ends and the detail starts there.
    const double x = p.x + kLabelGap;
    const double y = head.y;
    if (spec.detail.empty()) {
        draw_label_line(spec.label, vesk_spec::TextBaseline::Middle, x, y, text_style, commands);
    } else {
        draw_label_line(spec.label, vesk_spec::TextBaseline::Bottom, x, y, text_style, commands);
        draw_label_line(spec.detail, vesk_spec::TextBaseline::Top, x, y, text_style, commands);
    }
}

}  // namespace

void draw_pins(const std::vector<vesk_piece_map::Marker>& markers, const Camera& camera,
               std::vector<DrawCommand>& commands) {
    TextStyle text_style;
    text_style.font = font_spec_from_name("Noto Sans Bold");
    text_style.size = kLabelSize;
    text_style.h_align = 0;
    for (const vesk_piece_map::Marker& marker : markers) {
        const vesk_piece_map::MarkerSpec& spec = marker.spec;
        const WorldPoint world = vesk_piece_map::lon_lat_to_world(spec.lon, spec.lat);
        for (const ScreenPoint& p : world_copies_on_screen(camera, world, kPinCullMargin))
            draw_pin(spec, p, text_style, commands);
    }
}

}  // namespace vesk_piece_map_canvas
