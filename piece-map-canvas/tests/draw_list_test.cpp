// The draw list over hand-made tiles: the passes, backgrounds, fills with
// outlines and patterns, line styles, circles, label drawing and the counts.

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "render_support.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/font_spec.h"

namespace vesk_piece_map_canvas {
namespace {

using namespace render_testing;

struct Drawn {
    std::vector<DrawCommand> list;
    Stats stats;
};

// The way most tests here draw: besides returning commands and counts, it checks that saves and
// restores pair up, so a test that goes through it covers that too.
Drawn draw(const RenderContext& context) {
    Drawn drawn;
    drawn.stats = draw_layers(context, drawn.list);
    EXPECT_TRUE(balanced(drawn.list)) << kinds(drawn.list);
    return drawn;
}

TEST(DrawList, BackgroundIsDrawnEvenTransparent) {
    auto s = style(R"([{"id": "bg", "type": "background", "paint": {"background-color": "#ff0000", "background-opacity": 0}}])");
    Drawn drawn = draw(context_of(s, {}));
    EXPECT_EQ(kinds(drawn.list), "(CF)");
    const auto* fill = commands_of<vesk_spec::Fill>(drawn.list)[0];
    // The layer's opacity ends up in the colour's alpha; the red itself is left as it was.
    EXPECT_EQ(std::get<vesk_core::ThemeColor>(fill->paint), vesk_core::ThemeColor::fixed(Rgba{1, 0, 0, 0}));
    EXPECT_EQ(drawn.stats.layers, 1u);
}

TEST(DrawList, PassesChooseTheirLayers) {
    auto s = style(R"([
        {"id": "bg", "type": "background"},
        {"id": "land", "type": "fill", "source": "s", "source-layer": "land"},
        {"id": "names", "type": "symbol", "source": "s", "source-layer": "places", "layout": {"text-field": ["get", "name"]}},
        {"id": "hidden", "type": "fill", "source": "s", "source-layer": "land", "layout": {"visibility": "none"}},
        {"id": "later", "type": "fill", "source": "s", "source-layer": "land", "minzoom": 5},
        {"id": "odd", "type": "heatmap", "source": "s", "source-layer": "land"}
    ])");
    auto t = tile({layer("land", {square(10, 10, 100)}), layer("places", {point(200, 200, {{"name", ExprValue("Oslo")}})})});
    struct Case {
        RenderPass pass;
        std::uint64_t layers;
        std::uint64_t labels;
    };
    // The full pass counts bg, land and names. The layer with visibility none, the one with a
    // minzoom of 5 and the heatmap count in no pass. NoSymbols and SymbolsOnly split the full pass
    // between them, 2 + 1 layers.
    const Case cases[] = {
        {RenderPass::All, 3, 1},
        {RenderPass::NoSymbols, 2, 0},
        {RenderPass::BackgroundOnly, 1, 0},
        {RenderPass::SymbolsOnly, 1, 1},
    };
    for (const Case& c : cases) {
        Drawn drawn = draw(context_of(s, {group_at(t)}, c.pass));
        EXPECT_EQ(drawn.stats.layers, c.layers) << int(c.pass);
        EXPECT_EQ(drawn.stats.labels, c.labels) << int(c.pass);
        EXPECT_EQ(drawn.stats.bitmaps, 0u);
    }
}

TEST(DrawList, FillsWithOutlinesAndClips) {
    // One feature to draw and three to leave out, so that the count of 1 below shows what is
    // skipped as well as what is drawn.
    auto t = tile({layer("land", {square(10, 10, 100), feature(GeomType::LineString, {{{0, 0}, {50, 50}}}),
                                  square(600, 600, 50), square(20, 20, 0.5)})});
    auto plain = style(R"([{"id": "land", "type": "fill", "source": "s", "source-layer": "land", "paint": {"fill-color": "#00ff00"}}])");
    Drawn drawn = draw(context_of(plain, {group_at(t)}));
    // Only the visible square is drawn; the line, the far square and the speck are not.
    EXPECT_EQ(kinds(drawn.list), "(C(CF))");
    // Counts features drawn, not features read.
    EXPECT_EQ(drawn.stats.features, 1u);
    // The group's own rectangle grown by half a pixel.
    const auto* clip = commands_of<vesk_spec::Clip>(drawn.list)[1];
    const auto& rect = std::get<vesk_spec::Rect>(clip->shape);
    // The group spans 0 to 512, so growing it by half a pixel on each side gives -0.5 and a size
    // of 513.
    EXPECT_EQ((std::vector<double>{rect.x, rect.y, rect.width, rect.height}), (std::vector<double>{-0.5, -0.5, 513, 513}));

    auto outlined = style(R"([{"id": "land", "type": "fill", "source": "s", "source-layer": "land",
        "paint": {"fill-color": "#00ff00", "fill-outline-color": "#000000", "fill-opacity": 0.5}}])");
    Drawn with_outline = draw(context_of(outlined, {group_at(t)}));
    // The outline is stroked straight after its fill and inside the same save.
    EXPECT_EQ(kinds(with_outline.list), "(C(CFS))");
    const auto* stroke = commands_of<vesk_spec::Stroke>(with_outline.list)[0];
    EXPECT_EQ(stroke->style.width, 1.0);
    // fill-opacity applies to the outline as well: opaque black becomes black at 0.5.
    EXPECT_EQ(std::get<vesk_core::ThemeColor>(stroke->paint), vesk_core::ThemeColor::fixed(Rgba{0, 0, 0, 0.5}));

    // A group standing in for two covering tiles clips to a path of both.
    TileGroup ancestor = group_at(t);
    // Two squares side by side, which replace the single rectangle of the group.
    ancestor.clips = {{0, 0, 256, 256}, {256, 0, 256, 256}};
    Drawn clipped = draw(context_of(plain, {ancestor}));
    const auto* path_clip = commands_of<vesk_spec::Clip>(clipped.list)[1];
    const auto& path = std::get<vesk_spec::Path>(path_clip->shape);
    // Five elements a rectangle: a MoveTo, three LineTo and a close.
    EXPECT_EQ(path.elements.size(), 10u);
    const auto& first = std::get<vesk_spec::MoveTo>(path.elements[0]);
    EXPECT_EQ(first.x, -0.5);
    // Elements 0 to 4 are the first rectangle and 5 is the MoveTo of the second, so 6 is the
    // second one's right corner: 256 + 256 + 0.5 = 512.5. The rectangles are grown one by one and
    // so overlap by a pixel where they meet.
    const auto& corner = std::get<vesk_spec::LineTo>(path.elements[6]);
    EXPECT_EQ(corner.x, 512.5);
}

TEST(DrawList, ExtrusionsDrawAsFlatFills) {
    auto s = style(R"([{"id": "b", "type": "fill-extrusion", "source": "s", "source-layer": "land",
        "paint": {"fill-extrusion-color": "#0000ff", "fill-extrusion-opacity": 0.5}}])");
    auto t = tile({layer("land", {square(10, 10, 100)})});
    Drawn drawn = draw(context_of(s, {group_at(t)}));
    auto fills = commands_of<vesk_spec::Fill>(drawn.list);
    ASSERT_EQ(fills.size(), 1u);
    // The extrusion's own colour and opacity are used, in the way a fill's are.
    EXPECT_EQ(std::get<vesk_core::ThemeColor>(fills[0]->paint), vesk_core::ThemeColor::fixed(Rgba{0, 0, 1, 0.5}));
}

// A colour curve of a large exponential base, 1e20 over zooms 0 to 22, is
// 1e20^-0.5 = 1e-10 of the way to blue at zoom 21.5: the fill is drawn red.
TEST(DrawList, FillsOnASteepExponentialColourCurveAreDrawn) {
    auto s = style(R"([{"id": "land", "type": "fill", "source": "s", "source-layer": "land",
        "paint": {"fill-color": ["interpolate", ["exponential", 1e20], ["zoom"], 0, "red", 22, "blue"]}}])");
    auto t = tile({layer("land", {square(10, 10, 100)})});
    // Just below the upper stop. 1e20^22 is 1e440, beyond the range of a double, so dividing the
    // powers as they stand would give no usable fraction.
    Drawn drawn = draw(context_of(s, {group_at(t)}, RenderPass::All, 21.5));
    auto fills = commands_of<vesk_spec::Fill>(drawn.list);
    ASSERT_EQ(fills.size(), 1u);
    const auto& colour = std::get<Rgba>(std::get<vesk_core::ThemeColor>(fills[0]->paint).value);
    EXPECT_NEAR(colour.r, 1, 1e-9);
    EXPECT_EQ(colour.g, 0);
    // The tolerance is relative to the tiny value: 1e-19 on 1e-10 asks for about nine correct
    // digits, where a blue of plain 0 would fail.
    EXPECT_NEAR(colour.b, 1e-10, 1e-19);
    EXPECT_EQ(colour.a, 1);
}

TEST(DrawList, TwoGroupsDrawTheLayerOnceEach) {
    auto s = style(R"([{"id": "land", "type": "fill", "source": "s", "source-layer": "land"}])");
    auto a = tile({layer("land", {square(10, 10, 100)})});
    // The second tile has its own id and an extra square, which tells the two groups apart in the
    // command string.
    auto b = tile({layer("land", {square(10, 10, 100), square(300, 300, 20)})}, {1, 1, 0});
    Drawn drawn = draw(context_of(s, {group_at(a, 0, 0, 256), group_at(b, 256, 0, 256)}));
    // One outer save for the layer, and within it a save and a clip for each group.
    EXPECT_EQ(kinds(drawn.list), "(C(CF)(CFF))");
    EXPECT_EQ(drawn.stats.features, 3u);
    // Features add up over the groups, 1 + 2, but the layer counts once.
    EXPECT_EQ(drawn.stats.layers, 1u);
    // A group from another source draws nothing.
    TileGroup other = group_at(a);
    // The layer reads source "s", so this group has nothing for it, and a layer without a matching
    // group is not counted.
    other.source = "t";
    EXPECT_EQ(draw(context_of(s, {other})).stats.layers, 0u);
}

TEST(DrawList, Patterns) {
    auto s = style(R"([{"id": "p", "type": "fill", "source": "s", "source-layer": "land", "paint": {"fill-pattern": "dots", "fill-outline-color": "#000"}}])");
    struct Case {
        const char* name;
        double size;             // of the square feature, px
        // False leaves the context without any sprite, as opposed to a sprite that lacks the icon.
        bool with_sprite;
        const char* icon;        // the icon the sprite holds
        // The icon's size on screen. The sprite entry is twice that at a pixel ratio of 2.
        double icon_px;
        const char* expected;
    };
    const Case cases[] = {
        {"missing icon: nothing, no fallback, no outline", 100, true, "stripes", 16, "(C(C))"},
        {"no sprite", 100, false, "dots", 16, "(C(C))"},
        // 300 px at 16 px needs (19 + 1) x (19 + 1) = 400 tiles.
        {"400 tiles refused", 300, true, "dots", 16, "(C(C))"},
        // 60 px from x = 10: columns ceil(60 / 32) + 1 = 3, rows 3.
        {"nine tiles", 60, true, "dots", 32, "(C(C(CGGGGGGGGG)))"},
    };
    for (const Case& c : cases) {
        auto t = tile({layer("land", {square(10, 10, c.size)})});
        RenderContext context = context_of(s, {group_at(t)});
        // The entry reads as x, y, width, height and pixel ratio. An icon of 32 px therefore takes
        // up 64 px of the sheet, which the checks on dest and source below rely on.
        if (c.with_sprite) context.sprite = sprite({{c.icon, SpriteEntry{4, 8, c.icon_px * 2, c.icon_px * 2, 2}}});
        Drawn drawn = draw(context);
        EXPECT_EQ(kinds(drawn.list), c.expected) << c.name;
        if (std::string(c.name) == "nine tiles") {
            auto images = commands_of<vesk_spec::Image>(drawn.list);
            // Aligned to the screen origin: floor(10 / 32) * 32 = 0.
            EXPECT_EQ(images[0]->dest.x, 0);
            // Tiles go row by row, three to a row, so index 4 is the second tile of the second
            // row, at 32, 32.
            EXPECT_EQ(images[4]->dest.x, 32);
            EXPECT_EQ(images[4]->dest.y, 32);
            EXPECT_EQ(images[0]->dest.width, 32);
            // The source rectangle is in pixels of the sheet, so it is twice the 32 px drawn.
            EXPECT_EQ(images[0]->source.width, 64);
            EXPECT_EQ(images[0]->image_id, 99u);
            // The nine images still make up one feature.
            EXPECT_EQ(drawn.stats.features, 1u);
        }
    }
}

TEST(DrawList, LineStyles) {
    struct Case {
        const char* paint;
        std::vector<double> dashes;
        LineJoin join;
        LineCap cap;
        double miter;
    };
    // Dashes are multiplied by the width, so [2, 1] at 3 gives 6, 3, and a list of zeros is
    // dropped for a solid line. A round join at width 2 is drawn as a bevel, while at width 3 it
    // stays round. A miter limit of 0.2 is raised to 1, and one left unset is 2.
    const Case cases[] = {
        {R"({"line-width": 3, "line-dasharray": [2, 1]})", {6, 3}, LineJoin::Miter, LineCap::Butt, 2},
        {R"({"line-width": 3, "line-dasharray": [0, 0]})", {}, LineJoin::Miter, LineCap::Butt, 2},
        {R"({"line-width": 2, "line-join": "round"})", {}, LineJoin::Bevel, LineCap::Butt, 2},
        {R"({"line-width": 3, "line-join": "round", "line-cap": "round"})", {}, LineJoin::Round, LineCap::Round, 2},
        {R"({"line-width": 1, "line-join": "bevel", "line-cap": "square", "line-miter-limit": 0.2})", {},
         LineJoin::Bevel, LineCap::Square, 1},
    };
    auto t = tile({layer("roads", {feature(GeomType::LineString, {{{0, 0}, {100, 100}}})})});
    for (const Case& c : cases) {
        auto s = style(std::string(R"([{"id": "r", "type": "line", "source": "s", "source-layer": "roads", "paint": )") +
                       c.paint + "}]");
        Drawn drawn = draw(context_of(s, {group_at(t)}));
        auto strokes = commands_of<vesk_spec::Stroke>(drawn.list);
        // An assertion that stops the test, since strokes[0] is read right after it.
        ASSERT_EQ(strokes.size(), 1u) << c.paint;
        EXPECT_EQ(strokes[0]->style.dashes, c.dashes) << c.paint;
        EXPECT_EQ(strokes[0]->style.join, c.join) << c.paint;
        EXPECT_EQ(strokes[0]->style.cap, c.cap) << c.paint;
        EXPECT_EQ(strokes[0]->style.miter_limit, c.miter) << c.paint;
    }
}

TEST(DrawList, DashedLinesReachingFarAreCutToTheView) {
    // Width 2, dashes [1, 2]: 2 px on, 4 off, a period of 6 (12 for the
    // odd list, which cairo repeats with on and off swapped).
    struct Case {
        const char* name;
        GeomType type;
        std::vector<std::vector<TilePoint>> parts;
        const char* dasharray;
        // The length in pixels after which the pattern repeats with on and off in the same places.
        // For [1, 2, 1] at width 2 the list is 2, 4, 2 and sums to 8, so that is 16.
        double period;
        // Stretches of the line near the view, each drawn as its own stroke.
        std::size_t pieces;
    };
    // The third line enters from the left, turns down at x = 200, leaves the view far below and
    // comes back up at x = 300, hence two pieces. The ring crosses the view twice, along y = 100
    // and y = 300, while its sides are 1e6 px away.
    const Case cases[] = {
        {"a straight line", GeomType::LineString, {{{-1e7, 100}, {1e7, 100}}}, "[1, 2]", 6, 1},
        {"an odd list", GeomType::LineString, {{{-1e7, 100}, {1e7, 100}}}, "[1, 2, 1]", 16, 1},
        {"in and out and in", GeomType::LineString, {{{-1e6, 100}, {200, 100}, {200, 1e6}, {300, 1e6}, {300, 0}}},
         "[1, 2]", 6, 2},
        {"a ring crossing the view", GeomType::Polygon, {{{-1e6, 100}, {1e6, 100}, {1e6, 300}, {-1e6, 300}}}, "[1, 2]", 6,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = style(std::string(R"([{"id": "r", "type": "line", "source": "s", "source-layer": "l",
            "paint": {"line-width": 2, "line-dasharray": )") + c.dasharray + "}}]");
        Drawn drawn = draw(context_of(s, {group_at(tile({layer("l", {feature(c.type, c.parts)})}))}));
        auto strokes = commands_of<vesk_spec::Stroke>(drawn.list);
        ASSERT_EQ(strokes.size(), c.pieces);
        // Cutting a line into pieces does not raise the feature count.
        EXPECT_EQ(drawn.stats.features, 1u);
        for (const auto* stroke : strokes) {
            const auto& elements = std::get<vesk_spec::Path>(stroke->shape).elements;
            ASSERT_GE(elements.size(), 2u);
            for (const auto& element : elements) {
                std::visit(
                    [](const auto& e) {
                        // Path elements that carry no x, such as a close, have no position to
                        // check and are passed over at compile time.
                        if constexpr (requires { e.x; }) {
                            // The cut keeps kDashedLineReach around the 512 px view. The further
                            // 10 px are slack, so the test does not depend on the exact place of
                            // the cut.
                            EXPECT_GT(e.x, -kDashedLineReach - 10);
                            EXPECT_LT(e.x, 512 + kDashedLineReach + 10);
                            EXPECT_GT(e.y, -kDashedLineReach - 10);
                            EXPECT_LT(e.y, 512 + kDashedLineReach + 10);
                        }
                    },
                    element);
            }
            // Each piece starts where the whole line's pattern stood there:
            // the distance from the line's start, along the line.
            const auto& first = std::get<vesk_spec::MoveTo>(elements.front());
            const auto& start = c.parts.front().front();
            double along = 0;
            // The ring's lower piece starts on the right and runs left. The top (2e6) and the
            // right side (200) come before it, and then the way back from x = 1e6.
            if (c.type == GeomType::Polygon && first.y > 200) {
                along = 2e6 + 200 + (1e6 - first.x);  // by the top and the right side
            } else if (first.x == 300) {
                // The piece that comes back up, with the legs before it in order: 1e6 + 200
                // across, 1e6 - 100 down, 100 across, then up from y = 1e6. Comparing with 300
                // exactly works because cutting a vertical line leaves its x unchanged.
                along = 1e6 + 200 + (1e6 - 100) + 100 + (1e6 - first.y);
            } else {
                // The remaining pieces lie on a horizontal first leg, so the difference in x is
                // the distance along the line.
                along = first.x - start.x;
            }
            // The offset is the distance reduced by whole periods. Without it each piece would
            // start its pattern afresh at the cut, and the dashes would shift as the cut moves
            // with the view.
            EXPECT_NEAR(stroke->style.dash_offset, std::fmod(along, c.period), 1e-6) << first.x << ", " << first.y;
            // With the next check this holds the offset to at least 0 and below one period, so the
            // large distances never reach cairo.
            EXPECT_GE(stroke->style.dash_offset, 0);
            EXPECT_LT(stroke->style.dash_offset, c.period);
        }
    }

    // Reaching less far, the line is one stroke of the whole path, its
    // pattern from the start.
    auto s = style(R"([{"id": "r", "type": "line", "source": "s", "source-layer": "l",
        "paint": {"line-width": 2, "line-dasharray": [1, 2]}}])");
    Drawn inside = draw(context_of(s, {group_at(tile({layer("l", {feature(GeomType::LineString, {{{-60000, 10}, {60000, 10}}})})}))}));
    auto strokes = commands_of<vesk_spec::Stroke>(inside.list);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0]->style.dash_offset, 0);
    // The path still starts at its own first point, so nothing was cut off.
    EXPECT_EQ(std::get<vesk_spec::MoveTo>(std::get<vesk_spec::Path>(strokes[0]->shape).elements.front()).x, -60000);
}

TEST(DrawList, LinesByGeometryKind) {
    auto s = style(R"([{"id": "r", "type": "line", "source": "s", "source-layer": "l"}])");
    // The three kinds of geometry in one layer, with the point first: it gets no stroke and is not
    // counted.
    auto t = tile({layer("l", {point(5, 5), square(10, 10, 50), feature(GeomType::LineString, {{{0, 0}, {9, 9}}})})});
    Drawn drawn = draw(context_of(s, {group_at(t)}));
    auto strokes = commands_of<vesk_spec::Stroke>(drawn.list);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(drawn.stats.features, 2u);
    // The polygon is stroked as a closed ring: back to its start by a LineTo.
    const auto& ring = std::get<vesk_spec::Path>(strokes[0]->shape).elements;
    // A MoveTo and four LineTo. The tile's ring has four corners, and the fifth element leads back
    // to the first.
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(std::get<vesk_spec::LineTo>(ring[4]).x, 10);
    EXPECT_EQ(std::get<vesk_spec::Path>(strokes[1]->shape).elements.size(), 2u);

    // A line layer with a pattern draws no feature, not even in its plain colour.
    auto patterned = style(R"([{"id": "r", "type": "line", "source": "s", "source-layer": "l", "paint": {"line-pattern": "x"}}])");
    EXPECT_EQ(draw(context_of(patterned, {group_at(t)})).stats.features, 0u);
}

TEST(DrawList, Circles) {
    struct Case {
        const char* paint;
        const char* expected;
        std::uint64_t features;
    };
    // Fill and stroke are separate instanced commands. With radius 0 the stroke alone remains, and
    // with no stroke either the feature is not counted. An opacity of 0 also emits nothing, yet
    // that feature still counts as 1.
    const Case cases[] = {
        {R"({"circle-radius": 4, "circle-stroke-width": 1})", "(C(CII))", 1},
        {R"({"circle-radius": 0, "circle-stroke-width": 2})", "(C(CI))", 1},
        {R"({"circle-radius": 0, "circle-stroke-width": 0})", "(C(C))", 0},
        {R"({"circle-radius": 4, "circle-opacity": 0})", "(C(C))", 1},
    };
    // One feature with three points, so the count is 1 however many of them are in view.
    auto t = tile({layer("p", {feature(GeomType::Point, {{{10, 10}}, {{20, 20}}, {{-100, -100}}})})});
    for (const Case& c : cases) {
        auto s = style(std::string(R"([{"id": "c", "type": "circle", "source": "s", "source-layer": "p", "paint": )") +
                       c.paint + "}]");
        Drawn drawn = draw(context_of(s, {group_at(t)}));
        EXPECT_EQ(kinds(drawn.list), c.expected) << c.paint;
        EXPECT_EQ(drawn.stats.features, c.features) << c.paint;
        for (const auto* instanced : commands_of<vesk_spec::Instanced>(drawn.list)) {
            // A command holds the shape once and an offset for each point, so two visible points
            // do not mean two commands.
            EXPECT_EQ(instanced->offsets.size(), 2u);  // the far point is culled
        }
    }
}

TEST(DrawList, AStrokedCircleOfNoSizeIsADiscOfTheStrokesWidth) {
    auto s = style(R"([{"id": "c", "type": "circle", "source": "s", "source-layer": "p",
        "paint": {"circle-radius": 0, "circle-stroke-width": 6, "circle-stroke-color": "#0000ff"}}])");
    auto t = tile({layer("p", {point(10, 10)})});
    Drawn drawn = draw(context_of(s, {group_at(t)}));
    auto instanced = commands_of<vesk_spec::Instanced>(drawn.list);
    ASSERT_EQ(instanced.size(), 1u);
    // cairo strokes nothing around an ellipse of no size.
    EXPECT_FALSE(instanced[0]->stroke.has_value());
    // The box runs from -3 to 3: half of the stroke's width of 6 to each side of the offset.
    EXPECT_EQ(instanced[0]->shape, CanvasShape(vesk_spec::Ellipse{-3, -3, 6, 6}));
    // Filled in the stroke's colour, not the circle's own.
    EXPECT_EQ(instanced[0]->paint, Paint(vesk_core::ThemeColor::fixed(Rgba{0, 0, 1, 1})));
    EXPECT_EQ(drawn.stats.features, 1u);
}

// A stroke at least twice as wide as its circle's radius covers the whole
// disc out to the stroke's outer edge, which cairo would stroke as a ring
// with a hole: such a stroke is that disc, filled.
TEST(DrawList, ACircleStrokeReachingPastTheCentreIsTheDiscItCovers) {
    struct Case {
        double radius, stroke_width;
        std::optional<double> stroked;  // the width stroked, or none: a disc of this outer radius
        double outer;
    };
    // The limit is twice the radius. At radius 5 a stroke of 9 is still stroked on the circle
    // itself, while 10 turns into a disc of 5 + 10 / 2 = 10. Radius 3 with stroke 8 gives 3 + 4 =
    // 7.
    const Case cases[] = {
        {5, 9, 9, 5},
        {5, 10, std::nullopt, 10},
        {3, 8, std::nullopt, 7},
        {2, 1e6, std::nullopt, 2 + 5e5},
    };
    auto t = tile({layer("p", {point(10, 10)})});
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("radius {}, stroke {}", c.radius, c.stroke_width));
        // Braces that belong to the JSON are doubled, since fmt takes a single pair as a place for
        // an argument.
        auto s = style(fmt::format(R"([{{"id": "c", "type": "circle", "source": "s", "source-layer": "p",
            "paint": {{"circle-radius": {}, "circle-stroke-width": {}, "circle-stroke-color": "#0000ff"}}}}])",
                                   c.radius, c.stroke_width));
        Drawn drawn = draw(context_of(s, {group_at(t)}));
        auto instanced = commands_of<vesk_spec::Instanced>(drawn.list);
        // The circle's own fill comes first and the stroke over it. The fill is emitted even where
        // the stroke's disc covers it entirely.
        ASSERT_EQ(instanced.size(), 2u);
        EXPECT_EQ(instanced[0]->shape, CanvasShape(vesk_spec::Ellipse{-c.radius, -c.radius, 2 * c.radius, 2 * c.radius}));
        const vesk_spec::Instanced& stroke = *instanced[1];
        // A stroke set on the command means a ring; none means that the shape is filled.
        EXPECT_EQ(stroke.stroke.has_value(), c.stroked.has_value());
        if (stroke.stroke && c.stroked) {
            EXPECT_EQ(stroke.stroke->width, *c.stroked);
        }
        EXPECT_EQ(stroke.shape, CanvasShape(vesk_spec::Ellipse{-c.outer, -c.outer, 2 * c.outer, 2 * c.outer}));
        EXPECT_EQ(stroke.paint, Paint(vesk_core::ThemeColor::fixed(Rgba{0, 0, 1, 1})));
    }
}

// A sprite index as large as a style server may send, shared by the runs:
// each image the features ask for is looked up in it in a few comparisons,
// not by reading every name.
TEST(DrawList, ImagesAreLookedUpInALargeSpriteIndexInFewComparisons) {
    auto s = style(R"([
        {"id": "f", "type": "fill", "source": "s", "source-layer": "a",
         "paint": {"fill-pattern": ["coalesce", ["image", ["get", "p"]], ["image", "dots"]]}},
        {"id": "n", "type": "symbol", "source": "s", "source-layer": "b",
         "layout": {"icon-image": ["image", ["get", "p"]], "icon-allow-overlap": true}}
    ])");
    constexpr std::size_t kNames = 100000;
    std::vector<std::string> names;
    // std::less<> lets find take a string_view without building a string for every lookup.
    auto entries = std::make_shared<std::map<std::string, SpriteEntry, std::less<>>>();
    for (std::size_t i = 0; i < kNames; ++i) names.push_back("icon-" + std::to_string(i));
    names.push_back("dots");
    // This has to come before the names are moved into the index below.
    for (const std::string& name : names) (*entries)[name] = SpriteEntry{0, 0, 16, 16, 1};
    RenderSprite large;
    large.names = std::make_shared<const ImageNames>(std::move(names));
    // Holds the entries by shared pointer, so they live as long as any copy of the function does.
    large.find = [entries](std::string_view name) -> std::optional<SpriteEntry> {
        auto found = entries->find(name);
        if (found == entries->end()) return std::nullopt;
        return found->second;
    };
    large.image = 99;

    std::vector<TileFeature> squares;
    std::vector<TileFeature> points;
    for (int i = 0; i < 400; ++i) {
        // Even features ask for an icon that exists, at most icon-38606 of 100000; odd ones ask
        // for a name that is not in the index.
        ExprValue::Object properties{{"p", ExprValue(i % 2 == 0 ? "icon-" + std::to_string(i * 97) : "absent")}};
        // A grid of 20 by 20 in steps of 25 px, ending at 495, so every square and point is inside
        // the 512 px view and none escapes its lookup by being culled.
        squares.push_back(square(25.0 * (i % 20), 25.0 * (i / 20), 20, properties));
        points.push_back(point(25.0 * (i % 20) + 10, 25.0 * (i / 20) + 10, properties));
    }
    auto t = tile({layer("a", std::move(squares)), layer("b", std::move(points))});
    RenderContext context = context_of(s, {group_at(t)});
    context.sprite = large;
    // The counter is shared beyond this test, so it is cleared right before the drawing that is
    // measured.
    image_name_work() = ImageNameWork{};
    Drawn drawn = draw(context);
    EXPECT_EQ(drawn.stats.features, 400u);
    // Half of the points, those whose name is in the index. The other half have no fallback and
    // place nothing.
    EXPECT_EQ(drawn.stats.icons, 200u);
    // At most two lookups a square and one a point, each a binary search.
    EXPECT_LE(image_name_work().comparisons, std::uint64_t{3} * 400 * (std::bit_width(kNames) + 2));
}

TEST(DrawList, LabelsDrawIconBeforeTextWithHalo) {
    auto s = style(R"([{"id": "n", "type": "symbol", "source": "s", "source-layer": "p",
        "layout": {"text-field": ["get", "name"], "icon-image": "pin", "text-offset": [0, 2]},
        "paint": {"text-halo-width": 2, "text-halo-color": "#ffffff", "text-color": "#ff0000"}}])");
    auto t = tile({layer("p", {point(200, 200, {{"name", ExprValue("Bergen")}})})});
    RenderContext context = context_of(s, {group_at(t)});
    // 40 px at a pixel ratio of 2 is 20 px on screen.
    context.sprite = sprite({{"pin", SpriteEntry{0, 0, 40, 40, 2}}});
    Drawn drawn = draw(context);
    // Icon and text each get their own save and transform. The five texts are four copies for the
    // halo and the label itself.
    EXPECT_EQ(kinds(drawn.list), "(C(XG)(XTTTTT))");
    EXPECT_EQ(drawn.stats.labels, 1u);
    EXPECT_EQ(drawn.stats.icons, 1u);
    auto texts = commands_of<vesk_spec::Text>(drawn.list);
    // The label comes last so that it lies over its halo; the copies before it carry the halo
    // colour.
    EXPECT_EQ(texts[4]->color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(texts[0]->color, (Rgba{1, 1, 1, 1}));
    // The first two copies are shifted by the halo width, 2 px to the right and 2 to the left.
    EXPECT_EQ(texts[0]->x - texts[4]->x, 2);
    EXPECT_EQ(texts[1]->x - texts[4]->x, -2);
    const auto* icon = commands_of<vesk_spec::Image>(drawn.list)[0];
    EXPECT_EQ(icon->dest.width, 20);
    // Half of the 20 px width to the left: the icon is centred on the origin, which the transform
    // puts at the point.
    EXPECT_EQ(icon->dest.x, -10);
    const auto* transform = commands_of<vesk_spec::Transform>(drawn.list)[0];
    EXPECT_EQ(transform->x0, 200);
    EXPECT_EQ(transform->y0, 200);

    // Without a loaded image no icon is placed, the text stands alone.
    context.sprite->image.reset();
    Drawn text_only = draw(context);
    EXPECT_EQ(kinds(text_only.list), "(C(XTTTTT))");
    // A layer with nothing placed is not counted.
    auto t_empty = tile({layer("p", {point(200, 200)})});
    EXPECT_EQ(draw(context_of(s, {group_at(t_empty)})).stats.layers, 0u);
}

// An icon named with a token draws each feature's own image of the sprite;
// a feature whose name finds no image draws none.
TEST(DrawList, IconNamedWithATokenDrawsEachFeaturesImage) {
    auto s = style(R"([{"id": "n", "type": "symbol", "source": "s", "source-layer": "p",
        "layout": {"icon-image": "{maki}-11", "icon-allow-overlap": true}}])");
    // The third point has no "maki", so its token has nothing to fill in.
    auto t = tile({layer("p", {point(100, 100, {{"maki", ExprValue("park")}}), point(300, 300, {{"maki", ExprValue("cafe")}}),
                               point(400, 100)})});
    RenderContext context = context_of(s, {group_at(t)});
    // The sprite also holds an image under the unreplaced name, at x = 22. If the token were taken
    // literally, that image would show up here.
    context.sprite = sprite({{"cafe-11", SpriteEntry{0, 0, 11, 11, 1}}, {"park-11", SpriteEntry{11, 0, 11, 11, 1}},
                             {"{maki}-11", SpriteEntry{22, 0, 11, 11, 1}}});
    Drawn drawn = draw(context);
    EXPECT_EQ(drawn.stats.icons, 2u);
    auto transforms = commands_of<vesk_spec::Transform>(drawn.list);
    auto icons = commands_of<vesk_spec::Image>(drawn.list);
    ASSERT_EQ(icons.size(), 2u);
    ASSERT_EQ(transforms.size(), 2u);
    // Keyed by the point's screen x, so the check does not depend on the order in which the icons
    // are drawn.
    std::map<double, double> source_x_at;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(icons[i]->image_id, 99u);
        source_x_at[transforms[i]->x0] = icons[i]->source.x;
    }
    // The point with "park" at 100 takes the image at x = 11 and the one with "cafe" at 300 the
    // image at 0. Nothing is drawn at 400.
    EXPECT_EQ(source_x_at, (std::map<double, double>{{100, 11}, {300, 0}}));
}

TEST(DrawList, WrappedLinesAreEachCentredOnTheLabel) {
    // The estimating measurer: 6 px per character at size 10, 12 px lines.
    // A 40 px block wraps "ab cd ef" as "ab cd" over "ef", a block 24 px
    // high centred on the point; each line is centred on its own point.
    auto s = style(R"([{"id": "n", "type": "symbol", "source": "s", "source-layer": "p",
        "layout": {"text-field": ["get", "name"], "text-size": 10, "text-max-width": 4}}])");
    // "ab cd ef" is 8 characters or 48 px, too wide for 40, while "ab cd" takes 30.
    auto t = tile({layer("p", {point(200, 200, {{"name", ExprValue("ab cd ef")}})})});
    Drawn drawn = draw(context_of(s, {group_at(t)}));
    auto texts = commands_of<vesk_spec::Text>(drawn.list);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "ab cd");
    EXPECT_EQ(texts[1]->text, "ef");
    for (const auto* text : texts) {
        // Centring is left to the text's alignment: both lines keep x = 0 whatever their widths. A
        // shared left edge would need a different x.
        EXPECT_EQ(text->x, 0);
        EXPECT_EQ(text->align, vesk_spec::TextAlign::Center);
        EXPECT_EQ(text->baseline, vesk_spec::TextBaseline::Middle);
    }
    // The 24 px block runs from -12 to 12, so the middles of its two 12 px lines are at -6 and 6.
    EXPECT_DOUBLE_EQ(texts[0]->y, -6);
    EXPECT_DOUBLE_EQ(texts[1]->y, 6);
}

TEST(DrawList, FontWords) {
    struct Case {
        const char* name;
        // 255 stands for a name that sets no weight; "Regular" and an empty name both give it.
        std::uint8_t weight;
        bool italic;
    };
    // Weights are matched without regard to case. The longer words have to win over the "Bold"
    // they contain: SemiBold, in one word or two, gives 5 and ExtraBold 7, not 6. Oblique counts
    // as italic.
    const Case cases[] = {
        {"Open Sans Regular", 255, false},  {"Arial Unicode MS Regular", 255, false},
        {"Open Sans Bold", 6, false},       {"Noto Sans SemiBold", 5, false},
        {"Noto Sans ExtraBold", 7, false},  {"Noto Sans Semi Bold", 5, false},
        {"Roboto tHiN OBLIQUE", 1, true},   {"Roboto Black Italic", 8, true},
        {"Source Heavy", 8, false},         {"Lato Medium", 4, false},
        {"Lato Light", 2, false},           {"", 255, false},
    };
    for (const Case& c : cases) {
        FontSpec font = font_spec_from_name(c.name);
        EXPECT_EQ(font.weight, c.weight) << c.name;
        EXPECT_EQ(font.italic, c.italic) << c.name;
        // The family in the name is not passed on, so only weight and slant come from the style.
        EXPECT_FALSE(font.family.has_value());
    }
    EXPECT_EQ(font_spec_from_name(std::nullopt), FontSpec{});
}

TEST(DrawList, SavesAndRestoresBalanceForRandomStyles) {
    // A fixed seed makes the generator's sequence the same on each run, so a failing round can be
    // repeated.
    std::mt19937_64 random(11);
    auto s = style(R"([
        {"id": "bg", "type": "background"},
        {"id": "f", "type": "fill", "source": "s", "source-layer": "a", "paint": {"fill-pattern": ["get", "pattern"]}},
        {"id": "l", "type": "line", "source": "s", "source-layer": "a", "paint": {"line-width": ["get", "w"]}},
        {"id": "c", "type": "circle", "source": "s", "source-layer": "a"},
        {"id": "n", "type": "symbol", "source": "s", "source-layer": "a",
         "layout": {"text-field": ["get", "name"], "icon-image": ["get", "pattern"]}},
        {"id": "m", "type": "symbol", "source": "s", "source-layer": "a",
         "layout": {"text-field": ["get", "name"], "icon-image": ["get", "pattern"], "symbol-placement": "line"}}
    ])");
    // Reaches past the 512 px view on both sides, so shapes fall inside, outside and across its
    // edge.
    std::uniform_real_distribution<double> coordinate(-200, 700);
    // The three geometry types, point, line and polygon, by their numbers in the tile format.
    std::uniform_int_distribution<int> kind(1, 3);
    for (int round = 0; round < 30; ++round) {
        std::vector<TileFeature> features;
        for (int i = 0; i < 20; ++i) {
            std::vector<TilePoint> ring;
            for (int k = 0; k < 5; ++k) ring.push_back({coordinate(random), coordinate(random)});
            // The cycles of 3, 2 and 4 mix labels with empty names, known patterns with unknown
            // ones, and widths from 0 to 3, so layers stop at different points after a save.
            ExprValue::Object properties{{"name", ExprValue(i % 3 == 0 ? "" : "Label")},
                                         {"pattern", ExprValue(i % 2 == 0 ? "dots" : "none")},
                                         {"w", ExprValue(static_cast<double>(i % 4))}};
            features.push_back(feature(static_cast<GeomType>(kind(random)), {ring}, std::move(properties)));
        }
        auto t = tile({layer("a", std::move(features))});
        // Moves the whole tile at random too, so some groups lie partly or wholly out of view.
        RenderContext context = context_of(s, {group_at(t, coordinate(random), coordinate(random))});
        context.camera.bearing = coordinate(random);
        // Every other round has no sprite, so patterns and icons take both routes.
        if (round % 2 == 0) context.sprite = sprite({{"dots", SpriteEntry{0, 0, 16, 16, 1}}});
        std::vector<DrawCommand> list;
        draw_layers(context, list);
        // Calls draw_layers directly rather than draw() so that the message names the round and
        // the first unbalanced list ends the test.
        ASSERT_TRUE(balanced(list)) << round << ": " << kinds(list);
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
