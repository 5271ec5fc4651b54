// The application's shapes and pins over the map, drawn as vectors in
// screen space: their points are rotated one by one, so they stay outside
// the tiles' rotation transform and a pin's head always stands upright.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// How far around the canvas a shape's geometry may reach. Zoomed in, a
// shape's far points lie millions of pixels away (a route to another
// continent at zoom 16), and the GTK backend's cairo keeps device
// coordinates in 24.8 fixed point, which wraps beyond 2^23 pixels: the line
// came back into view pointing the other way, the polygon filled the wrong
// side. Geometry reaching beyond this box is cut at its edges, where nothing
// of it can show; the box stays within what cairo holds at up to four
// device pixels per pixel.
constexpr double kShapeReach = 1 << 20;

struct ReachBox {
    double left, top, right, bottom;
    bool holds(ScreenPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};

ReachBox reach_box(const Camera& camera) {
    return {-kShapeReach, -kShapeReach, camera.width + kShapeReach, camera.height + kShapeReach};
}

bool all_within(const std::vector<ScreenPoint>& points, const ReachBox& box) {
    return std::all_of(points.begin(), points.end(), [&](ScreenPoint p) { return box.holds(p); });
}

// The part of segment a-b inside the box (Liang-Barsky), as the parameters
// of its ends along the segment; none when it misses the box.
std::optional<std::pair<double, double>> clip_segment(ScreenPoint a, ScreenPoint b, const ReachBox& box) {
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const auto edge = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!edge(-dx, a.x - box.left) || !edge(dx, box.right - a.x) || !edge(-dy, a.y - box.top) ||
        !edge(dy, box.bottom - a.y))
        return std::nullopt;
    return std::pair{t0, t1};
}

ScreenPoint along(ScreenPoint a, ScreenPoint b, double t) {
    if (t == 0) return a;
    if (t == 1) return b;
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// The line through the points as a path, cut to the box: each stretch that
// leaves it and comes back starts a sub-path of its own.
CanvasShape line_path(const std::vector<ScreenPoint>& points, const ReachBox& box) {
    PathBuilder path;
    if (all_within(points, box)) {
        path = std::move(path).move_to(points[0].x, points[0].y);
        for (std::size_t i = 1; i < points.size(); ++i) path = std::move(path).line_to(points[i].x, points[i].y);
        return std::move(path).build();
    }
    bool joined = false;  // the pen stands at the end of the last segment drawn
    for (std::size_t i = 1; i < points.size(); ++i) {
        const ScreenPoint a = points[i - 1], b = points[i];
        const auto kept = clip_segment(a, b, box);
        if (!kept) {
            joined = false;
            continue;
        }
        if (!joined || kept->first != 0) {
            const ScreenPoint start = along(a, b, kept->first);
            path = std::move(path).move_to(start.x, start.y);
        }
        const ScreenPoint end = along(a, b, kept->second);
        path = std::move(path).line_to(end.x, end.y);
        joined = kept->second == 1;
    }
    return std::move(path).build();
}

// The ring cut to the box (Sutherland-Hodgman). What it loses lies beyond
// the box; the edges it gains run along the box, so every point inside
// keeps its winding and the fill is the same wherever it can show.
std::vector<ScreenPoint> clip_ring(std::vector<ScreenPoint> ring, const ReachBox& box) {
    if (all_within(ring, box)) return ring;
    const auto cut = [&](auto inside, auto crossing) {
        std::vector<ScreenPoint> out;
        out.reserve(ring.size() + 2);
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const ScreenPoint a = ring[i == 0 ? ring.size() - 1 : i - 1], b = ring[i];
            if (inside(b)) {
                if (!inside(a)) out.push_back(crossing(a, b));
                out.push_back(b);
            } else if (inside(a)) {
                out.push_back(crossing(a, b));
            }
        }
        ring = std::move(out);
    };
    const auto at_x = [](double x) {
        return [x](ScreenPoint a, ScreenPoint b) { return ScreenPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    const auto at_y = [](double y) {
        return [y](ScreenPoint a, ScreenPoint b) { return ScreenPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    cut([&](ScreenPoint p) { return p.x >= box.left; }, at_x(box.left));
    cut([&](ScreenPoint p) { return p.x <= box.right; }, at_x(box.right));
    cut([&](ScreenPoint p) { return p.y >= box.top; }, at_y(box.top));
    cut([&](ScreenPoint p) { return p.y <= box.bottom; }, at_y(box.bottom));
    return ring;
}

}  // namespace

void draw_shapes(const std::vector<vesk_piece_map::Shape>& shapes, const Camera& camera,
                 std::vector<DrawCommand>& commands) {
    const ReachBox box = reach_box(camera);
    for (const vesk_piece_map::Shape& shape : shapes) {
        if (const auto* line = std::get_if<vesk_piece_map::LineShape>(&shape)) {
            if (line->points.size() < 2) continue;
            push_stroke(commands, line_path(project_points(camera, line->points), box), color_of(line->stroke),
                        plain_stroke(std::max(line->width, 0.0)));
        } else if (const auto* polygon = std::get_if<vesk_piece_map::PolygonShape>(&shape)) {
            if (polygon->points.size() < 3) continue;
            fill_and_stroke(commands, points_shape(clip_ring(project_points(camera, polygon->points), box)),
                            polygon->fill, polygon->stroke, polygon->width);
        } else if (const auto* circle = std::get_if<vesk_piece_map::CircleShape>(&shape)) {
            fill_and_stroke(commands,
                            points_shape(clip_ring(circle_vertices(camera, circle->lon, circle->lat, circle->radius),
                                                   box)),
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
