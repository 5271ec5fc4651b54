// The application's shapes and pins: which commands each draws, their
// geometry on a rotated map, the stem's exact corner, and pin labels.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "paint_test_support.h"
#include "vesk/piece_map_canvas/render/font_spec.h"

namespace map_view_testing {
namespace {

using vesk_piece_map::CircleShape;
using vesk_piece_map::LineShape;
using vesk_piece_map::LonLat;
using vesk_piece_map::Marker;
using vesk_piece_map::PolygonShape;

// Zoom 10 with no rotation on an 800 by 600 canvas. The camera's centre projects to (400, 300), so
// anything placed at 2.35, 48.85 has known pixel coordinates in the tests below.
const Camera kCamera = camera_at(2.35, 48.85, 10, 0, 800, 600);

// Works for a Fill or a Stroke whose shape is a Points ring, as polygons and circles produce. A
// line's stroke holds a Path instead, so calling this on it, or on a Text command, makes std::get
// throw.
std::size_t points_of(const DrawCommand& command) {
    const CanvasShape& shape = std::holds_alternative<vesk_spec::Fill>(command)
                                   ? std::get<vesk_spec::Fill>(command).shape
                                   : std::get<vesk_spec::Stroke>(command).shape;
    return std::get<vesk_spec::Points>(shape).points.size();
}

TEST(MapShapes, EachShapeDrawsItsCommandsWhereverItLies) {
    const vesk_piece_map::Rgba red{1, 0, 0, 1};
    struct Case {
        const char* name;
        vesk_piece_map::Shape shape;
        // One letter per command in drawing order, F for a fill and S for a stroke. An empty
        // string means the shape draws nothing.
        const char* kinds;
        double stroke_width;
    };
    // The rows cover the minimum vertex counts (one point makes no line, two make no polygon), a
    // circle that still yields both commands though it is far off screen, and a width of -4 that
    // is raised to 0.
    const Case cases[] = {
        {"a line of one point", LineShape{{{2.35, 48.85}}, red, 2}, "", 0},
        {"a line", LineShape{{{2.35, 48.85}, {2.4, 48.9}, {2.5, 48.9}}, red, 2}, "S", 2},
        {"a polygon of two points", PolygonShape{{{2.35, 48.85}, {2.4, 48.9}}, red, red, 1}, "", 0},
        {"a polygon", PolygonShape{{{2.35, 48.85}, {2.4, 48.9}, {2.5, 48.9}}, red, red, 1}, "FS", 1},
        {"a circle far outside the view", CircleShape{-120, -40, 1000, red, red, 1}, "FS", 1},
        {"a negative width strokes with 0", CircleShape{2.35, 48.85, 1000, red, red, -4}, "FS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawCommand> list;
        draw_shapes({c.shape}, kCamera, list);
        EXPECT_EQ(kinds(list), c.kinds);
        // back() on an empty vector is undefined, so rows that draw nothing stop here and their
        // stroke_width of 0 is never compared.
        if (list.empty()) continue;
        // The stroke comes after the fill, so it is the last command for lines, polygons and
        // circles alike.
        EXPECT_EQ(std::get<vesk_spec::Stroke>(list.back()).style, plain_stroke(c.stroke_width));
    }

    std::vector<DrawCommand> line;
    draw_shapes({LineShape{{{2.35, 48.85}, {2.4, 48.9}}, red, 2}}, kCamera, line);
    const auto& path = std::get<vesk_spec::Path>(std::get<vesk_spec::Stroke>(line[0]).shape);
    EXPECT_EQ(path.even_odd, 0);
    ASSERT_EQ(path.elements.size(), 2u);
    // The first vertex is the camera's own centre, which must land on exactly half the canvas
    // size: 800 / 2 and 600 / 2.
    EXPECT_EQ(std::get<vesk_spec::MoveTo>(path.elements[0]), (vesk_spec::MoveTo{400, 300}));

    std::vector<DrawCommand> polygon;
    draw_shapes({PolygonShape{{{2.35, 48.85}, {2.4, 48.9}, {2.5, 48.9}}, red, red, 1}}, kCamera, polygon);
    EXPECT_EQ(points_of(polygon[0]), 3u) << "the ring is not closed by a repeated point";
}

TEST(MapShapes, CirclesHave96PointsWithinTheirRadiusLimits) {
    const vesk_piece_map::Rgba blue{0, 0, 1, 0.5};
    std::vector<DrawCommand> collapsed;
    // A radius of -50 is treated as 0: the ring keeps its 96 points, but they all collapse onto
    // the centre at (400, 300).
    draw_shapes({CircleShape{2.35, 48.85, -50, blue, blue, 1}}, kCamera, collapsed);
    ASSERT_EQ(points_of(collapsed[0]), 96u);
    for (const auto& p : std::get<vesk_spec::Points>(std::get<vesk_spec::Fill>(collapsed[0]).shape).points) {
        EXPECT_NEAR(p.x, 400, 1e-6);
        EXPECT_NEAR(p.y, 300, 1e-6);
    }
    std::vector<DrawCommand> huge;
    std::vector<DrawCommand> limit;
    draw_shapes({CircleShape{2.35, 48.85, 30'000'000, blue, blue, 1}}, kCamera, huge);
    draw_shapes({CircleShape{2.35, 48.85, 20'000'000, blue, blue, 1}}, kCamera, limit);
    // Radii are capped at 20,000,000, so 30,000,000 must give the very same commands. Comparing
    // the whole lists covers every point, both colours and the stroke style.
    EXPECT_EQ(huge, limit);
    EXPECT_EQ(points_of(huge[1]), 96u);
}

// The winding number of the ring around p.
int winding(const std::vector<vesk_spec::Point>& ring, vesk_spec::Point p) {
    int w = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // The modulo joins the last point back to the first, which is needed because rings are
        // stored without a repeated closing point.
        const vesk_spec::Point a = ring[i], b = ring[(i + 1) % ring.size()];
        const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        // One end is compared with <= and the other with >, so a vertex exactly level with p is
        // counted for one of its two edges and not twice.
        if (a.y <= p.y && b.y > p.y && side > 0) ++w;
        if (a.y > p.y && b.y <= p.y && side < 0) --w;
    }
    return w;
}

// cairo, which plays the commands on GTK, holds device coordinates in 24.8
// fixed point: past 2^23 device pixels (2^22 pixels at scale 2) they wrap
// round. Zoomed in, shapes reaching other continents lie that far away, and
// what shows of them must come through in coordinates cairo can hold.
TEST(MapShapes, ShapesReachingFarBeyondTheViewComeWithinWhatTheBackendCanPlace) {
    const vesk_piece_map::Rgba red{1, 0, 0, 1};
    const Camera zoomed = camera_at(0, 0, 16, 0, 800, 600);
    // 2^22 is 4,194,304 pixels, the limit at scale 2. The world at zoom 16 is 512 * 65536 =
    // 33,554,432 pixels wide, so raw projected coordinates can easily exceed it.
    const double placeable = 1 << 22;
    const auto placeable_point = [&](double x, double y) { return std::abs(x) < placeable && std::abs(y) < placeable; };
    // Returns the elements by value, so the result does not depend on the command list. It throws
    // if the list is empty or its first command is not a stroked path.
    const auto path_of = [](const std::vector<DrawCommand>& list) {
        return std::get<vesk_spec::Path>(std::get<vesk_spec::Stroke>(list.at(0)).shape).elements;
    };

    // From the centre east to longitude 100 (9.3 million pixels away): the
    // line still leaves the view to the east, level with the centre.
    std::vector<DrawCommand> east;
    draw_shapes({LineShape{{{0, 0}, {100, 0}}, red, 2}}, zoomed, east);
    ASSERT_EQ(kinds(east), "S");
    const auto east_path = path_of(east);
    ASSERT_EQ(east_path.size(), 2u);
    EXPECT_EQ(std::get<vesk_spec::MoveTo>(east_path[0]), (vesk_spec::MoveTo{400, 300}));
    const auto end = std::get<vesk_spec::LineTo>(east_path[1]);
    // The cut end must still lie past the right edge at 800, otherwise the line would visibly stop
    // inside the view.
    EXPECT_GT(end.x, 800);
    EXPECT_TRUE(placeable_point(end.x, end.y)) << end.x;
    EXPECT_NEAR(end.y, 300, 1e-6);

    // Through the view from far west to far east, bending at the centre, and
    // on past a stretch that leaves every reach: the pieces that can show
    // keep their places, the bend joined.
    std::vector<DrawCommand> through;
    draw_shapes({LineShape{{{-100, 0}, {0, 0}, {100, 0}, {100, 60}, {-100, 60}, {0.001, 0.001}}, red, 2}}, zoomed,
                through);
    const auto through_path = path_of(through);
    // The five elements are a start in the west, the bend at the centre, an end in the east, then
    // a new start and the last vertex. The two segments that run via latitude 60 add nothing.
    ASSERT_EQ(through_path.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<vesk_spec::MoveTo>(through_path[0]));
    EXPECT_EQ(std::get<vesk_spec::LineTo>(through_path[1]), (vesk_spec::LineTo{400, 300}));
    EXPECT_TRUE(std::holds_alternative<vesk_spec::LineTo>(through_path[2]));
    EXPECT_TRUE(std::holds_alternative<vesk_spec::MoveTo>(through_path[3])) << "the far stretch is left out";
    const auto back = std::get<vesk_spec::LineTo>(through_path[4]);
    // Longitude 0.001 is 0.001 * 512 / 360 * 65536, about 93.2 pixels east of the centre, so x is
    // near 493.2. The last vertex is in view and must not be moved by the cutting.
    EXPECT_NEAR(back.x, 400 + 0.001 * 512 / 360 * 65536, 1e-6);
    for (const auto& element : through_path) {
        std::visit(
            [&](const auto& e) {
                // Path elements without an x member have no position to check, and the if
                // constexpr drops them at compile time.
                if constexpr (requires { e.x; }) {
                    EXPECT_TRUE(placeable_point(e.x, e.y)) << e.x << ", " << e.y;
                }
            },
            element);
    }

    // A polygon and a circle around the whole view fill all of it.
    const struct {
        const char* name;
        vesk_piece_map::Shape shape;
        Camera camera;
    } around[] = {
        {"a polygon", PolygonShape{{{-100, -60}, {100, -60}, {100, 60}, {-100, 60}}, red, red, 1}, zoomed},
        {"a circle", CircleShape{0, 0, 5'000'000, red, red, 1}, camera_at(0, 0, 18, 30, 800, 600)},
    };
    for (const auto& c : around) {
        SCOPED_TRACE(c.name);
        std::vector<DrawCommand> list;
        draw_shapes({c.shape}, c.camera, list);
        ASSERT_EQ(kinds(list), "FS");
        const auto& ring = std::get<vesk_spec::Points>(std::get<vesk_spec::Fill>(list[0]).shape).points;
        // Fill and outline must share one ring. If they were cut differently, the border would
        // part from the area it encloses.
        EXPECT_EQ(std::get<vesk_spec::Stroke>(list[1]).shape, std::get<vesk_spec::Fill>(list[0]).shape);
        for (const vesk_spec::Point& p : ring) EXPECT_TRUE(placeable_point(p.x, p.y)) << p.x << ", " << p.y;
        // The four canvas corners and the centre stand for the whole view. The test is for
        // non-zero because the sign depends on the ring's direction: the polygon runs bottom left,
        // bottom right, top right, top left on screen, which counts as -1.
        for (const vesk_spec::Point p : {vesk_spec::Point{0, 0}, {800, 0}, {400, 300}, {0, 600}, {800, 600}})
            EXPECT_NE(winding(ring, p), 0) << p.x << ", " << p.y;
    }
}

// Builds a pin with a fixed id and colour, so tests vary just its position and text. Leaving out
// detail gives a pin with a label alone.
Marker marker(double lon, double lat, std::string label, std::string detail = {}) {
    Marker m;
    m.id = 1;
    m.spec.lon = lon;
    m.spec.lat = lat;
    m.spec.label = std::move(label);
    m.spec.detail = std::move(detail);
    m.spec.color = {0.2, 0.4, 0.6, 1};
    return m;
}

TEST(MapPins, APinDrawsItsStemHeadAndHaloedLabel) {
    std::vector<DrawCommand> list;
    draw_pins({marker(2.35, 48.85, "Paris")}, kCamera, list);
    // Six shape commands, then five copies of the text. This must be an ASSERT because the checks
    // below index the list up to 10.
    ASSERT_EQ(kinds(list), "FSFFFFTTTTT");
    const Rgba white{1, 1, 1, 1};
    const Rgba colour{0.2, 0.4, 0.6, 1};
    // The tip is the anchor at (400, 300) and the head centre sits 18 pixels above it, at y 282.
    // The two upper corners lie 6.3 to each side and 0.3 of those 18 pixels below the head centre.
    // Shapes are compared exactly, so the expression has to round as the drawing code does.
    const CanvasShape stem = vesk_spec::Points{{{400 - 6.3, 282 + 18 * 0.3}, {400 + 6.3, 282 + 18 * 0.3}, {400, 300}}};
    EXPECT_NE(18 * 0.3, 5.4) << "the stem corner is the product, not the literal";
    EXPECT_EQ(list[0], DrawCommand(vesk_spec::Fill{stem, vesk_core::ThemeColor::fixed(white)}));
    // Half of the 3 pixel stroke falls outside the stem, giving a white rim of 1.5 pixels. That
    // matches the head, where a disc 21 wide lies under one 18 wide.
    EXPECT_EQ(list[1], DrawCommand(vesk_spec::Stroke{stem, plain_stroke(3), vesk_core::ThemeColor::fixed(white)}));
    EXPECT_EQ(list[2], DrawCommand(vesk_spec::Fill{stem, vesk_core::ThemeColor::fixed(colour)}));
    // An Ellipse is given by its top left corner and size: 389.5 + 21 / 2 = 400 and 271.5 + 21 / 2
    // = 282. The discs of 18 and 6 below share that centre.
    EXPECT_EQ(std::get<vesk_spec::Fill>(list[3]).shape, CanvasShape(vesk_spec::Ellipse{389.5, 271.5, 21, 21}));
    EXPECT_EQ(list[4], DrawCommand(vesk_spec::Fill{vesk_spec::Ellipse{391, 273, 18, 18},
                                                    vesk_core::ThemeColor::fixed(colour)}));
    EXPECT_EQ(std::get<vesk_spec::Fill>(list[5]).shape, CanvasShape(vesk_spec::Ellipse{397, 279, 6, 6}));

    const FontSpec bold = font_spec_from_name("Noto Sans Bold");
    // Four copies shifted by one pixel along the diagonals form the halo, and the fifth at the
    // true position goes last so that it covers them. The text starts 15 pixels right of the head
    // centre.
    const double at[5][2] = {{414, 281}, {416, 281}, {414, 283}, {416, 283}, {415, 282}};
    for (int i = 0; i < 5; ++i) {
        const auto& text = std::get<vesk_spec::Text>(list[6 + i]);
        EXPECT_EQ(text.text, "Paris");
        EXPECT_EQ(text.x, at[i][0]);
        EXPECT_EQ(text.y, at[i][1]) << "level with the head centre";
        EXPECT_EQ(text.size, 13);
        EXPECT_EQ(text.weight, bold.weight);
        // Checked beside bold.weight so that a change in how the font name is parsed cannot shift
        // both sides of the comparison unnoticed.
        EXPECT_EQ(text.weight, 6);
        EXPECT_EQ(text.family, std::nullopt);
        EXPECT_EQ(text.align, vesk_spec::TextAlign::Left);
        EXPECT_EQ(text.baseline, vesk_spec::TextBaseline::Middle);
        EXPECT_EQ(text.color, i < 4 ? white : (Rgba{0.1, 0.1, 0.1, 1.0}));
    }
}

// A text command is drawn as one line, a newline in it as a glyph: a
// detail is a line of its own below the label, the two meeting at the head
// centre's height, each haloed.
TEST(MapPins, TheLabelTextFollowsLabelAndDetail) {
    using vesk_spec::TextBaseline;
    struct Line {
        const char* text;
        TextBaseline baseline;
    };
    // Both lines use the same y. The baseline separates them: Bottom puts the label above that
    // height and Top puts the detail below it. A detail without a label keeps Top and is not
    // centred.
    const struct {
        const char* label;
        const char* detail;
        std::vector<Line> lines;  // empty: no text commands
    } cases[] = {
        {"Paris", "", {{"Paris", TextBaseline::Middle}}},
        {"Paris", "France", {{"Paris", TextBaseline::Bottom}, {"France", TextBaseline::Top}}},
        {"", "France", {{"France", TextBaseline::Top}}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " / " + c.detail);
        std::vector<DrawCommand> list;
        draw_pins({marker(2.35, 48.85, c.label, c.detail)}, kCamera, list);
        const std::vector<const vesk_spec::Text*> texts = render_testing::commands_of<vesk_spec::Text>(list);
        // Stops the test on a wrong count, since i / 5 below would otherwise index past the end of
        // lines.
        ASSERT_EQ(texts.size(), 5 * c.lines.size());
        EXPECT_EQ(kinds(list), "FSFFFF" + std::string(texts.size(), 'T'));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const Line& line = c.lines[i / 5];
            EXPECT_EQ(texts[i]->text, line.text);
            EXPECT_EQ(texts[i]->baseline, line.baseline);
            // Within each group of five, copies 0 and 1 are one pixel up, 2 and 3 one pixel down,
            // and 4 is unshifted. For i = 7 the line is 7 / 5 = 1, the copy is 2 and y is 283.
            EXPECT_EQ(texts[i]->y, 282 + (i % 5 == 4 ? 0 : (i % 5 < 2 ? -1 : 1)));
            EXPECT_EQ(texts[i]->color, i % 5 == 4 ? (Rgba{0.1, 0.1, 0.1, 1.0}) : (Rgba{1, 1, 1, 1}));
        }
    }
}

TEST(MapPins, OnARotatedMapTheAnchorTurnsButTheHeadStaysAbove) {
    const Camera rotated = camera_at(2.35, 48.85, 10, 90, 800, 600);
    std::vector<DrawCommand> list;
    draw_pins({marker(2.35, 48.9, "North")}, rotated, list);
    ASSERT_FALSE(list.empty());
    // Point 2 of the stem is its tip, the spot where the anchor is projected.
    const auto& tip = std::get<vesk_spec::Points>(std::get<vesk_spec::Fill>(list[0]).shape).points[2];
    EXPECT_LT(tip.x, 400) << "north lies to the left with east up";
    EXPECT_NEAR(tip.y, 300, 1e-6);
    // The head is measured from the tip in screen pixels: 18 up to its centre, then 9 more to the
    // top left corner of the disc. The rotation therefore moves the pin without tilting it.
    EXPECT_EQ(std::get<vesk_spec::Fill>(list[4]).shape,
              CanvasShape(vesk_spec::Ellipse{tip.x - 9, tip.y - 18 - 9, 18, 18}));
}

TEST(MapPins, APinIsDrawnOnEveryCopyOfTheWorldInView) {
    // At zoom 0 the world is 512 px wide: a 1600 px canvas centred on
    // longitude 0 shows the pin at 800 and at 800 +- 512; the copies at
    // 800 +- 1024 lie beyond the 40 px margin.
    const Camera wide = camera_at(0, 0, 0, 0, 1600, 400);
    std::vector<DrawCommand> one;
    draw_pins({marker(2.35, 48.85, "")}, kCamera, one);
    std::vector<DrawCommand> list;
    draw_pins({marker(0.001, 0, "")}, wide, list);
    ASSERT_FALSE(one.empty());
    // An unlabelled pin is six commands, so three copies make 18. The single pin for comparison
    // comes from zoom 10, where the world is 524,288 pixels wide and one copy fits the view.
    EXPECT_EQ(list.size(), 3 * one.size());
    std::vector<double> xs;
    // The inner disc of width 6 occurs once per pin, so it serves to count the pins. Adding 3
    // turns its left edge into its centre, and rounding removes the 0.0014 pixels that longitude
    // 0.001 contributes. The comparison also fixes the order from left to right.
    for (const vesk_spec::Fill* fill : render_testing::commands_of<vesk_spec::Fill>(list))
        if (const auto* disc = std::get_if<vesk_spec::Ellipse>(&fill->shape); disc && disc->width == 6)
            xs.push_back(std::round(disc->x + 3));
    EXPECT_EQ(xs, (std::vector<double>{288, 800, 1312}));
}

TEST(MapPins, PinsBeyond40PixelsOutsideTheCanvasAreSkipped) {
    const struct {
        double x, y;
        bool drawn;
    } cases[] = {
        {-39, 300, true}, {-41, 300, false}, {839, 300, true}, {841, 300, false},
        {400, -39, true}, {400, -41, false}, {400, 639, true}, {400, 641, false},
    };
    for (const auto& c : cases) {
        // Starts from the wanted screen position and converts back to longitude and latitude, so
        // draw_pins projects the anchor to that same pixel. It is the anchor that the margin is
        // measured from, not the head above it.
        const WorldPoint world = screen_to_world(kCamera, {c.x, c.y});
        const LonLat at = vesk_piece_map::world_to_lon_lat(world.x, world.y);
        std::vector<DrawCommand> list;
        draw_pins({marker(at.lon, at.lat, "")}, kCamera, list);
        EXPECT_EQ(!list.empty(), c.drawn) << c.x << ", " << c.y;
    }
}

}  // namespace
}  // namespace map_view_testing
