#pragma once
// Drawing items: what a canvas describes its content with, before
// `encode_draw_commands` flattens it into a command stream.
//
// Coordinates are in the canvas's user units, y downwards. Colours of shapes,
// gradients and shadows are `ThemeColor`s, resolved against the palette
// when the items are encoded; a text's colour is a plain `Color`.
//
// Items compare member by member with IEEE equality, so an item holding a
// NaN never equals another (a canvas redraws it every time).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/geometry/color.h"

namespace vesk_spec {

using vesk_core::ThemeColor;
using vesk_geometry::Color;

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Path elements; the variant index is the element's tag (0..4).
struct MoveTo {
    double x = 0, y = 0;
    friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
    double x = 0, y = 0;
    friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct QuadTo {
    double x1 = 0, y1 = 0, x = 0, y = 0;
    friend bool operator==(const QuadTo&, const QuadTo&) = default;
};
struct CubicTo {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;
    friend bool operator==(const CubicTo&, const CubicTo&) = default;
};
struct Close {
    friend bool operator==(const Close&, const Close&) = default;
};
using PathElement = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;

// Shapes; the variant index is the shape's tag (0..6).
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
struct RoundedRect {
    double radius = 0, x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};
// The ellipse inscribed in its bounding rectangle.
struct Ellipse {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
};
// A circular arc centred in its bounding rectangle; angles in degrees, 0°
// pointing right, growing clockwise on screen.
struct Arc {
    double start = 0, sweep = 0, x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Arc&, const Arc&) = default;
};
struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    friend bool operator==(const Line&, const Line&) = default;
};
// A closed polygon through the points.
struct Points {
    std::vector<Point> points;
    friend bool operator==(const Points&, const Points&) = default;
};
struct Path {
    std::vector<PathElement> elements;
    // Even-odd fill rule instead of non-zero winding.
    std::uint8_t even_odd = 0;
    friend bool operator==(const Path&, const Path&) = default;
};
using Shape = std::variant<Rect, RoundedRect, Ellipse, Arc, Line, Points, Path>;

struct GradientStop {
    double offset = 0;
    ThemeColor color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// Gradient coordinates are fractions of the painted shape's bounding box:
// 0 its left or top edge, 1 its right or bottom edge.
struct LinearGradient {
    std::vector<GradientStop> stops;
    double a = 0, b = 0, c = 0, d = 0;  // start (a, b), end (c, d)
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};
struct RadialGradient {
    std::vector<GradientStop> stops;
    double a = 0, b = 0, c = 0, d = 0;  // centre (a, b), radius c
    friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};
struct ConicGradient {
    std::vector<GradientStop> stops;
    double a = 0, b = 0, c = 0, d = 0;  // centre (a, b), start angle c in degrees
    friend bool operator==(const ConicGradient&, const ConicGradient&) = default;
};
using Paint = std::variant<ThemeColor, LinearGradient, RadialGradient, ConicGradient>;

enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

struct StrokeStyle {
    std::vector<double> dashes;
    double width = 1;
    double miter_limit = 10;
    double dash_offset = 0;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

enum class BlendMode : std::uint8_t {
    Normal = 0,
    Multiply = 1,
    Screen = 2,
    Overlay = 3,
    Darken = 4,
    Lighten = 5,
    Plus = 6,
    DestinationOut = 7,
};

// Where x lies on the text's width, and y on its height.
enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };
enum class TextBaseline : std::uint8_t { Top = 0, Middle = 1, Alphabetic = 2, Bottom = 3 };

struct ImageRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

// Drawing items; the variant index is the item's tag.
struct Fill {
    Shape shape;
    Paint paint;
    friend bool operator==(const Fill&, const Fill&) = default;
};
struct Stroke {
    Shape shape;
    StrokeStyle style;
    Paint paint;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};
struct Text {
    std::string text;
    std::optional<std::string> family;
    std::uint8_t italic = 0;
    // Index 0..8 for the weights 100..900; 255 leaves the weight unset.
    std::uint8_t weight = 255;
    double x = 0, y = 0;
    double size = 0;  // pixels
    Color color;
    TextAlign align = TextAlign::Left;
    TextBaseline baseline = TextBaseline::Top;
    friend bool operator==(const Text&, const Text&) = default;
};
// One shape drawn once per offset.
struct Instanced {
    Shape shape;
    std::vector<Point> offsets;
    // Absent: filled.
    std::optional<StrokeStyle> stroke;
    Paint paint;
    friend bool operator==(const Instanced&, const Instanced&) = default;
};
struct Image {
    std::uint8_t has_source = 0;
    ImageRect source;  // in image pixels, read when has_source is set
    std::uint64_t image_id = 0;
    ImageRect dest;
    double opacity = 1;
    friend bool operator==(const Image&, const Image&) = default;
};
struct Clip {
    Shape shape;
    friend bool operator==(const Clip&, const Clip&) = default;
};
struct Shadow {
    // Absent: clears the shadow.
    std::optional<ThemeColor> color;
    double blur = 0;  // radius, as a CSS box-shadow blur
    double dx = 0, dy = 0;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};
struct Blend {
    BlendMode mode = BlendMode::Normal;
    friend bool operator==(const Blend&, const Blend&) = default;
};
struct Save {
    friend bool operator==(const Save&, const Save&) = default;
};
struct Restore {
    friend bool operator==(const Restore&, const Restore&) = default;
};
// cairo's order: a point maps to (xx·x + xy·y + x0, yx·x + yy·y + y0).
struct Transform {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    friend bool operator==(const Transform&, const Transform&) = default;
};

using DrawItem =
    std::variant<Fill, Stroke, Text, Instanced, Image, Clip, Shadow, Blend, Save, Restore, Transform>;

}  // namespace vesk_spec
