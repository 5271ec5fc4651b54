// Label placement over hand-made tiles: cache keys, anchor words, the
// optional and overlap flags with their counts, ordering, viewport and
// bearing rules, and the bounds on hostile sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "render_support.h"
#include "vesk/core/core_state.h"
#include "vesk/core/text_measure.h"
#include "vesk/piece_map_canvas/symbol/label_placement.h"

namespace vesk_piece_map_canvas {
namespace {

using namespace render_testing;

constexpr double kPi = std::numbers::pi;

// A fixed measurer: 10 px per byte, 12 px lines.
vesk_core::TextMetrics fixed_metrics(std::string_view text, double, const FontSpec&) {
    vesk_core::TextMetrics metrics;
    metrics.width = 10.0 * static_cast<double>(text.size());
    metrics.height = 12;
    return metrics;
}

struct Placement {
    std::vector<PlacedLabel> labels;
    Stats stats;
    CollisionGrid grid{ScreenRect{0, 0, 512, 512}};
};

// Places every symbol layer of `s`, top-most first, as the draw list does.
Placement place(const std::shared_ptr<const Style>& s, std::vector<TileGroup> groups, double bearing = 0,
                std::optional<RenderSprite> with_sprite = std::nullopt, double zoom = 1) {
    RenderContext context = context_of(s, std::move(groups), RenderPass::All, zoom);
    context.camera.bearing = bearing;
    context.measurer = fixed_metrics;
    context.sprite = std::move(with_sprite);
    EvalContext layer_context{.zoom = zoom, .available_images = context.sprite ? context.sprite->names.get() : nullptr};
    Placement placement;
    for (std::size_t index = s->layers.size(); index-- > 0;) {
        const StyleLayer& layer = s->layers[index];
        const auto* symbol = layer.kind.as<LayerType::Symbol>();
        std::vector<PlacedLabel> placed;
        place_symbol_layer(placed, context, index, layer, *symbol->properties, layer_context, placement.grid,
                           placement.stats);
        placement.labels.insert(placement.labels.end(), placed.begin(), placed.end());
    }
    return placement;
}

std::shared_ptr<const Style> symbols(const std::string& layout, const std::string& paint = "{}") {
    return style(R"([{"id": "n", "type": "symbol", "source": "s", "source-layer": "p", "layout": )" + layout +
                 R"(, "paint": )" + paint + "}]");
}

ExprValue::Object named(const char* name) { return {{"name", ExprValue(name)}}; }

TEST(LabelPlacement, QuarterZoomKeys) {
    struct Case {
        double zoom;
        std::uint32_t key;
    };
    const Case cases[] = {
        {3.0, 12}, {3.1, 12}, {3.125, 13}, {0, 0}, {-2, 0}, {NAN, 0}, {22, 88}, {1e300, 4294967295u},
        {INFINITY, 4294967295u}, {0.125, 1}, {0.124, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(quarter_zoom_key(c.zoom), c.key) << c.zoom;
}

TEST(LabelPlacement, AnchorWordsShiftTheTextBlock) {
    struct Case {
        const char* anchor;
        double dx;
        double dy;
    };
    // "Oslo" measures 40 x 12; one line advance 12 at size 16 (max(12, 16) / 1.2 * 1.2 = 16 -> 16).
    const Case cases[] = {
        {"center", 0, 0},       {"top-left", 20, 8},   {"bottom-right", -20, -8},
        {"left", 20, 0},        {"top", 0, 8},         {"bottom-left", 20, -8},
    };
    for (const Case& c : cases) {
        auto s = symbols(std::string(R"({"text-field": ["get", "name"], "text-size": 16, "text-line-height": 1.2, "text-anchor": ")") +
                         c.anchor + R"("})");
        auto t = tile({layer("p", {point(200, 200, named("Oslo"))})});
        Placement placed = place(s, {group_at(t)});
        ASSERT_EQ(placed.labels.size(), 1u) << c.anchor;
        const LabelText& text = *placed.labels[0].text;
        EXPECT_EQ(text.width, 40) << c.anchor;
        EXPECT_EQ(text.height, 16) << c.anchor;
        EXPECT_EQ(text.offset_x, c.dx) << c.anchor;
        EXPECT_EQ(text.offset_y, c.dy) << c.anchor;
    }
}

TEST(LabelPlacement, MaxWidthAndLineHeightShapeTheTextBlock) {
    // 10 px per byte, 12 px measured lines.
    struct Case {
        const char* name;
        const char* layout;
        std::vector<std::string> lines;
        double width;
        double advance;
    };
    const Case cases[] = {
        // The default line height 1.2 gives the measured height itself.
        {"max width in ems of the size: 5 x 10 px", R"("text-size": 10, "text-max-width": 5)", {"ab cd", "ef"}, 50, 12},
        {"a wider block keeps one line", R"("text-size": 10, "text-max-width": 8)", {"ab cd ef"}, 80, 12},
        {"line height as a factor of 1.2", R"("text-size": 10, "text-max-width": 5, "text-line-height": 2)",
         {"ab cd", "ef"}, 50, 20},
        {"line height at least one half", R"("text-size": 10, "text-max-width": 5, "text-line-height": 0.1)",
         {"ab cd", "ef"}, 50, 5},
        {"the size when it is larger than the measured height", R"("text-size": 24, "text-max-width": 3)",
         {"ab cd", "ef"}, 50, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = symbols(std::string(R"({"text-field": ["get", "name"], )") + c.layout + "}");
        auto t = tile({layer("p", {point(200, 200, named("ab cd ef"))})});
        Placement placed = place(s, {group_at(t)});
        ASSERT_EQ(placed.labels.size(), 1u);
        const LabelText& text = *placed.labels[0].text;
        EXPECT_EQ(text.lines, c.lines);
        EXPECT_EQ(text.width, c.width);
        EXPECT_DOUBLE_EQ(text.line_advance, c.advance);
        EXPECT_DOUBLE_EQ(text.height, c.advance * static_cast<double>(c.lines.size()));
    }
}

TEST(LabelPlacement, PaddingDecidesWhetherNeighboursCollide) {
    // "Oslo" (40 px) at x = 100 and "Bern" at x = 160: the boxes' facing
    // edges are 20 px apart, so a padding of 10 makes them touch, which is
    // no collision, and anything more makes them overlap.
    struct Case {
        double padding;
        std::uint64_t labels;
        std::uint64_t collided;
    };
    const Case cases[] = {{0, 2, 0}, {10, 2, 0}, {10.5, 1, 1}, {-30, 2, 0}};
    for (const Case& c : cases) {
        auto s = symbols(R"({"text-field": ["get", "name"], "text-padding": )" + std::to_string(c.padding) + "}");
        auto t = tile({layer("p", {point(100, 200, named("Oslo")), point(160, 200, named("Bern"))})});
        Placement placed = place(s, {group_at(t)});
        EXPECT_EQ(placed.stats.labels, c.labels) << c.padding;
        EXPECT_EQ(placed.stats.collided, c.collided) << c.padding;
    }
}

TEST(LabelPlacement, TheUpperLayerWinsTheSpace) {
    // Both layers label the same point; the one later in the style is placed first.
    auto s = style(R"([
        {"id": "lower", "type": "symbol", "source": "s", "source-layer": "p", "layout": {"text-field": "lower"}},
        {"id": "upper", "type": "symbol", "source": "s", "source-layer": "p", "layout": {"text-field": "upper"}}
    ])");
    auto t = tile({layer("p", {point(200, 200)})});
    Placement placed = place(s, {group_at(t)});
    ASSERT_EQ(placed.labels.size(), 1u);
    EXPECT_EQ(placed.labels[0].text->lines, std::vector<std::string>{"upper"});
    EXPECT_EQ(placed.stats.collided, 1u);
}

TEST(LabelPlacement, OptionalFlagsAndCounts) {
    // A second label at the same point finds its icon (or text) blocked by the first.
    struct Case {
        const char* name;
        const char* flags;
        std::uint64_t labels;
        std::uint64_t icons;
        std::uint64_t collided;
    };
    const Case cases[] = {
        {"neither optional: the second is dropped", "{}", 1, 1, 1},
        {"icon optional: the second keeps its text", R"({"icon-optional": true})", 2, 1, 0},
        {"text optional: the blocked icon still takes its text along", R"({"text-optional": true})", 1, 1, 1},
        {"both may overlap", R"({"text-allow-overlap": true, "icon-allow-overlap": true})", 2, 2, 0},
    };
    for (const Case& c : cases) {
        // The first label's text lies 2 ems right of the point, the second's
        // 2 ems left, so only the icons (centred on the point) meet.
        auto first = nlohmann::json::parse(R"({"text-field": ["get", "name"], "icon-image": "pin", "text-anchor": ["get", "side"],
            "text-size": 16, "text-offset": ["match", ["get", "side"], "left", ["literal", [2, 0]], ["literal", [-2, 0]]]})");
        first.update(nlohmann::json::parse(c.flags));
        auto s = symbols(first.dump());
        auto t = tile({layer("p", {point(200, 200, {{"name", ExprValue("Alpha")}, {"side", ExprValue("left")}}),
                                   point(200, 200, {{"name", ExprValue("Beta")}, {"side", ExprValue("right")}})})});
        Placement placed = place(s, {group_at(t)}, 0, sprite({{"pin", SpriteEntry{0, 0, 20, 20, 1}}}));
        EXPECT_EQ(placed.stats.labels, c.labels) << c.name;
        EXPECT_EQ(placed.stats.icons, c.icons) << c.name;
        EXPECT_EQ(placed.stats.collided, c.collided) << c.name;
    }
}

TEST(LabelPlacement, AnOptionalTextGivesWayToItsIcon) {
    // The second label's text lands on the first label's text; its icon, far
    // off by icon-offset, is free.
    auto s = symbols(R"({"text-field": ["get", "name"], "icon-image": "pin", "text-optional": true,
        "icon-offset": ["match", ["get", "name"], "Alpha", ["literal", [0, 0]], ["literal", [0, 100]]]})");
    auto t = tile({layer("p", {point(200, 200, named("Alpha")), point(200, 200, named("Beta"))})});
    Placement placed = place(s, {group_at(t)}, 0, sprite({{"pin", SpriteEntry{0, 0, 20, 20, 1}}}));
    ASSERT_EQ(placed.labels.size(), 2u);
    EXPECT_TRUE(placed.labels[1].text == std::nullopt);
    EXPECT_EQ(placed.labels[1].icon.alignment, IconAlignment::Viewport);
    EXPECT_EQ(placed.stats.labels, 1u);
    EXPECT_EQ(placed.stats.icons, 2u);
    EXPECT_EQ(placed.stats.collided, 0u);
}

TEST(LabelPlacement, AnIconOfNoUsableSizeLeavesItsTextShowing) {
    // Sprite entries as remote indexes bring them: a ratio of 0, or a width
    // and ratio whose quotient is past the largest double. The icon is left
    // out; its text still shows at the point.
    struct Case {
        const char* name;
        SpriteEntry entry;
    };
    const Case cases[] = {
        {"pixel ratio 0", SpriteEntry{0, 0, 20, 20, 0}},
        {"pixel ratio -0", SpriteEntry{0, 0, 20, 20, -0.0}},
        {"width over a tiny ratio", SpriteEntry{0, 0, 1e300, 20, 1e-300}},
        {"height over a tiny ratio", SpriteEntry{0, 0, 20, 1e300, 1e-300}},
    };
    auto s = symbols(R"({"text-field": ["get", "name"], "icon-image": "pin"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = tile({layer("p", {point(200, 200, named("Alpha"))})});
        Placement placed = place(s, {group_at(t)}, 0, sprite({{"pin", c.entry}}));
        ASSERT_EQ(placed.labels.size(), 1u);
        EXPECT_TRUE(placed.labels[0].text.has_value());
        EXPECT_EQ(placed.labels[0].icon.alignment, IconAlignment::None);
        EXPECT_EQ(placed.stats.labels, 1u);
        EXPECT_EQ(placed.stats.collided, 0u);
    }
}

TEST(LabelPlacement, IgnorePlacementLeavesTheGridEmpty) {
    auto s = symbols(R"({"text-field": ["get", "name"], "text-ignore-placement": true})");
    auto t = tile({layer("p", {point(200, 200, named("Alpha")), point(200, 200, named("Beta"))})});
    Placement placed = place(s, {group_at(t)});
    EXPECT_EQ(placed.stats.labels, 2u);
    EXPECT_TRUE(placed.grid.boxes().empty());
}

TEST(LabelPlacement, OutsideTheViewportCountsAsCollided) {
    auto s = symbols(R"({"text-field": ["get", "name"], "text-allow-overlap": true})");
    // "Out" stands on a tile of its own, placed to the right of the view.
    auto t = tile({layer("p", {point(200, 200, named("In"))})});
    auto beside = tile({layer("p", {point(200, 200, named("Out"))})});
    Placement placed = place(s, {group_at(t), group_at(beside, 1800, 0)});
    EXPECT_EQ(placed.stats.labels, 1u);
    EXPECT_EQ(placed.stats.collided, 1u);
}

std::vector<std::string> placed_names(const Placement& placed) {
    std::vector<std::string> names;
    for (const PlacedLabel& label : placed.labels) names.push_back(label.text ? label.text->lines[0] : "-");
    return names;
}

TEST(LabelPlacement, OrderBySortKeyThenSequence) {
    // All at one point: only the first in order is placed, so the order shows.
    auto keyed = [](const char* name, ExprValue key) {
        return point(100, 100, {{"name", ExprValue(name)}, {"key", std::move(key)}});
    };
    auto t = tile({layer("p", {keyed("none", ExprValue()), keyed("five", ExprValue(5.0)), keyed("two", ExprValue(2.0)),
                               keyed("two again", ExprValue(2.0))})});
    struct Case {
        const char* z_order;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"auto", {"two", "two again", "five", "none"}},
        {"viewport-y", {"two", "two again", "five", "none"}},
        {"source", {"none", "five", "two", "two again"}},
    };
    for (const Case& c : cases) {
        auto s = symbols(std::string(R"({"text-field": ["get", "name"], "text-allow-overlap": true, "symbol-sort-key": ["get", "key"], "symbol-z-order": ")") +
                         c.z_order + R"("})");
        EXPECT_EQ(placed_names(place(s, {group_at(t)})), c.order) << c.z_order;
    }
}

TEST(LabelPlacement, SortsAreStableUnderUnorderedKeys) {
    for (std::size_t count : {7u, 20u, 21u, 200u}) {
        std::vector<LabelCandidate> labels;
        for (std::size_t i = 0; i < count; ++i) {
            LabelCandidate c;
            c.sequence = count - i;  // reversed, to see that keyed entries keep list order
            c.has_sort_key = i % 3 != 0;
            c.sort_key = i % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(i % 4);
            labels.push_back(c);
        }
        std::vector<LabelCandidate> sorted = labels;
        sort_labels(sorted);
        // Unkeyed after keyed; among neighbours, a later entry never goes
        // strictly before an earlier one, and equal ones keep input order.
        bool seen_unkeyed = false;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (!sorted[i].has_sort_key) seen_unkeyed = true;
            if (seen_unkeyed) {
                EXPECT_FALSE(sorted[i].has_sort_key) << count;
            }
            if (i > 0) {
                EXPECT_FALSE(label_before(sorted[i], sorted[i - 1])) << count << " at " << i;
            }
        }
        // Insertion and merge agree with an insertion sort of the whole list.
        std::vector<LabelCandidate> reference = labels;
        for (std::size_t i = 1; i < reference.size(); ++i) {
            for (std::size_t j = i; j > 0 && label_before(reference[j], reference[j - 1]); --j)
                std::swap(reference[j], reference[j - 1]);
        }
        if (count <= 20) {
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(sorted[i].sequence, reference[i].sequence);
        }
    }
}

TEST(LabelPlacement, PointPlacementOfLinesAndPolygons) {
    auto s = symbols(R"({"text-field": ["get", "name"], "text-allow-overlap": true})");
    auto t = tile({layer("p", {feature(GeomType::LineString, {{{0, 100}, {100, 100}, {100, 300}}}, named("road")),
                               feature(GeomType::Polygon,
                                       {{{300, 300}, {310, 300}, {310, 310}, {300, 310}, {300, 300}},
                                        {{200, 0}, {400, 0}, {400, 100}, {200, 100}, {200, 0}}},
                                       named("lake"))})});
    Placement placed = place(s, {group_at(t)});
    ASSERT_EQ(placed.labels.size(), 2u);
    EXPECT_EQ(placed.labels[0].x, 100);  // the middle by length: 150 of 300
    EXPECT_EQ(placed.labels[0].y, 150);
    EXPECT_EQ(placed.labels[0].angle, 0);
    EXPECT_EQ(placed.labels[1].x, 300);  // the centre of the larger ring's box
    EXPECT_EQ(placed.labels[1].y, 50);
}

TEST(LabelPlacement, LineLabelsFoldUprightAndTurnWithTheMap) {
    double a = 170 * kPi / 180;
    auto s = symbols(R"({"text-field": ["get", "name"], "symbol-placement": "line-center", "text-allow-overlap": true})");
    auto t = tile({layer("p", {feature(GeomType::LineString, {{{256, 256}, {256 + 200 * std::cos(a), 256 + 200 * std::sin(a)}}},
                                       named("river"))})});
    Placement upright = place(s, {group_at(t)});
    ASSERT_EQ(upright.labels.size(), 1u);
    EXPECT_NEAR(upright.labels[0].angle, -10 * kPi / 180, 1e-9);
    EXPECT_TRUE(upright.labels[0].text->rotates_with_map);

    Placement turned = place(s, {group_at(t)}, 180);
    ASSERT_EQ(turned.labels.size(), 1u);
    EXPECT_NEAR(turned.labels[0].angle, -10 * kPi / 180, 1e-9);

    auto viewport = symbols(R"({"text-field": ["get", "name"], "symbol-placement": "line", "text-rotation-alignment": "viewport", "text-allow-overlap": true})");
    // A fresh tile: the cache belongs to the tile and this is another style.
    auto fresh = tile({layer("p", {feature(GeomType::LineString, {{{0, 256}, {500, 256}}}, named("river"))})});
    Placement fixed = place(viewport, {group_at(fresh)}, 0);
    ASSERT_FALSE(fixed.labels.empty());
    EXPECT_FALSE(fixed.labels[0].text->rotates_with_map);
}

TEST(LabelPlacement, TextIsTrimmedAndCaseMappedInFullUnicode) {
    struct Case {
        const char* transform;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"uppercase", "\xE2\x80\x83stra\xC3\x9F" "e\xC2\xA0", "STRASSE"},
        {"lowercase", "\xC3\x89TAT", "\xC3\xA9tat"},
        {"none", "  Kyiv  ", "Kyiv"},
    };
    for (const Case& c : cases) {
        auto s = symbols(std::string(R"({"text-field": ["get", "name"], "text-transform": ")") + c.transform + R"("})");
        auto t = tile({layer("p", {point(100, 100, named(c.name)), point(300, 300, named(" \t "))})});
        Placement placed = place(s, {group_at(t)});
        ASSERT_EQ(placed.labels.size(), 1u) << c.transform;
        EXPECT_EQ(placed.labels[0].text->lines, std::vector<std::string>{c.expected}) << c.transform;
    }
}

TEST(LabelPlacement, LineBreaksInTheTextAreNeverDrawnInsideALine) {
    // "Wien\nVienna": two lines at a point, one line of both words along a line.
    auto at_point = symbols(R"({"text-field": ["get", "name"], "text-size": 16, "text-line-height": 1.2})");
    auto t = tile({layer("p", {point(200, 200, named("Wien\r\nVienna"))})});
    Placement placed = place(at_point, {group_at(t)});
    ASSERT_EQ(placed.labels.size(), 1u);
    const LabelText& text = *placed.labels[0].text;
    EXPECT_EQ(text.lines, (std::vector<std::string>{"Wien", "Vienna"}));
    EXPECT_EQ(text.width, 60);   // the wider line
    EXPECT_EQ(text.height, 32);  // two line advances of 16

    auto along = symbols(R"({"text-field": ["get", "name"], "symbol-placement": "line"})");
    auto road = tile({layer("p", {feature(GeomType::LineString, {{{0, 256}, {500, 256}}}, named("Wien\nVienna"))})});
    Placement on_line = place(along, {group_at(road)});
    ASSERT_FALSE(on_line.labels.empty());
    EXPECT_EQ(on_line.labels[0].text->lines, std::vector<std::string>{"Wien Vienna"});
}

TEST(LabelPlacement, EachTilePlacesOnlyTheAnchorsOnItsOwnSquare) {
    // Tiles carry a margin of their neighbours' features. The left tile holds
    // "Edge" as its own at x = 500; the right one, placed at x = 512, holds
    // it again in its margin at x = -12. Overlap is allowed, so a copy from
    // the margin would be drawn over the first.
    auto s = symbols(R"({"text-field": ["get", "name"], "text-allow-overlap": true})");
    auto left = tile({layer("p", {point(500, 200, named("Edge"))})}, TileId{1, 0, 0});
    auto right = tile({layer("p", {point(-12, 200, named("Edge"))})}, TileId{1, 1, 0});
    Placement placed = place(s, {group_at(left), group_at(right, 512, 0)});
    ASSERT_EQ(placed.labels.size(), 1u);
    EXPECT_EQ(placed.labels[0].x, 500);
    EXPECT_EQ(placed.stats.collided, 0u);

    // The near edges belong to the tile, the far edges to the next one.
    struct Case {
        double x;
        double y;
        bool kept;
    };
    const Case cases[] = {
        {0, 0, true},     {511.5, 511.5, true}, {-0.5, 100, false}, {100, -0.5, false},
        {512, 100, false}, {100, 512, false},   {NAN, 100, false},
    };
    for (const Case& c : cases) {
        auto t = tile({layer("p", {point(c.x, c.y, named("P"))})});
        // The tile drawn at half size inside the view, so that every point is in view.
        Placement one = place(s, {group_at(t, 100, 100, 256)});
        EXPECT_EQ(one.labels.size(), c.kept ? 1u : 0u) << c.x << ", " << c.y;
    }

    // Along a line through both margins, every anchor lies on the tile.
    auto along = symbols(R"({"text-field": ["get", "name"], "symbol-placement": "line", "symbol-spacing": 100,
        "text-allow-overlap": true})");
    auto road = tile({layer("p", {feature(GeomType::LineString, {{{-64, 300}, {576, 300}}}, named("Ring"))})});
    Placement on_line = place(along, {group_at(road)});
    ASSERT_EQ(on_line.labels.size(), 5u);  // of the anchors at -14, 86, ..., 586
    for (const PlacedLabel& label : on_line.labels) {
        EXPECT_GE(label.x, 0);
        EXPECT_LT(label.x, 512);
    }
}

TEST(LabelPlacement, TheCacheServesLaterPassesAtTheSameQuarterZoom) {
    auto s = symbols(R"({"text-field": ["get", "name"]})");
    auto t = tile({layer("p", {point(100, 100, named("Once"))})});
    place(s, {group_at(t)}, 0, std::nullopt, 3.0);
    auto cached = t->cached_labels(LabelCacheKey{0, 12});
    ASSERT_NE(cached, nullptr);
    place(s, {group_at(t)}, 0, std::nullopt, 3.1);
    EXPECT_EQ(t->cached_labels(LabelCacheKey{0, 12}), cached);
    place(s, {group_at(t)}, 0, std::nullopt, 3.125);
    EXPECT_NE(t->cached_labels(LabelCacheKey{0, 13}), nullptr);
}

TEST(LabelPlacement, TheSpriteArrivingLaterBringsItsIconsToCachedTiles) {
    // The sheet's index comes before its image, and tiles may come before
    // both: passes over the same tile at the same zoom see each stage.
    enum class Stage { None, IndexOnly, Loaded };
    auto sprite_at = [](Stage stage) -> std::optional<RenderSprite> {
        if (stage == Stage::None) return std::nullopt;
        RenderSprite s = sprite({{"pin", SpriteEntry{0, 0, 20, 20, 1}}});
        if (stage == Stage::IndexOnly) s.image.reset();
        return s;
    };
    struct Case {
        const char* name;
        std::vector<Stage> stages;
        std::uint64_t icons;  // in the last pass
        std::uint64_t labels;
    };
    const Case cases[] = {
        {"none, then loaded", {Stage::None, Stage::Loaded}, 2, 1},
        {"index, then loaded", {Stage::IndexOnly, Stage::Loaded}, 2, 1},
        {"none, index, loaded", {Stage::None, Stage::IndexOnly, Stage::Loaded}, 2, 1},
        {"loaded twice", {Stage::Loaded, Stage::Loaded}, 2, 1},
        {"index only", {Stage::None, Stage::IndexOnly}, 0, 1},
    };
    for (const Case& c : cases) {
        // One label with text, one icon only: without the sheet the second has nothing to show.
        auto s = symbols(R"({"icon-image": "pin", "text-field": ["get", "name"], "icon-allow-overlap": true})");
        auto t = tile({layer("p", {point(100, 100, named("Inn")), point(300, 300, {})})});
        Placement placed;
        for (Stage stage : c.stages) placed = place(s, {group_at(t)}, 0, sprite_at(stage));
        EXPECT_EQ(placed.stats.icons, c.icons) << c.name;
        EXPECT_EQ(placed.stats.labels, c.labels) << c.name;
        // At an unchanged stage the list built last serves the next pass.
        auto cached = t->cached_labels(LabelCacheKey{0, 4});
        ASSERT_NE(cached, nullptr) << c.name;
        place(s, {group_at(t)}, 0, sprite_at(c.stages.back()));
        EXPECT_EQ(t->cached_labels(LabelCacheKey{0, 4}), cached) << c.name;
    }
}

// The desktop's font or text scale changed: a tile's cached labels were
// measured in the old one, and a text without a family is drawn in the
// interface font, so every cached tile is measured again; between changes
// the list still serves.
TEST(LabelPlacement, ANewTextScaleOrFontMeasuresCachedLabelsAgain) {
    vesk_core::reset_core_state();
    double per_byte = 10;
    auto s = symbols(R"({"text-field": ["get", "name"], "text-max-width": 3})");
    auto t = tile({layer("p", {point(100, 100, named("Rio de Janeiro"))})});
    auto place_measured = [&] {
        RenderContext context = context_of(s, {group_at(t)}, RenderPass::All, 1);
        context.measurer = [&per_byte](std::string_view text, double, const FontSpec&) {
            vesk_core::TextMetrics metrics;
            metrics.width = per_byte * static_cast<double>(text.size());
            metrics.height = 12;
            return metrics;
        };
        EvalContext layer_context{.zoom = 1};
        CollisionGrid grid{ScreenRect{0, 0, 512, 512}};
        Stats stats;
        std::vector<PlacedLabel> placed;
        place_symbol_layer(placed, context, 0, s->layers[0], *s->layers[0].kind.as<LayerType::Symbol>()->properties,
                           layer_context, grid, stats);
        return placed;
    };
    std::vector<PlacedLabel> before = place_measured();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(before[0].text);
    auto cached = t->cached_labels(LabelCacheKey{0, 4});
    // The text now measures narrower, so that more of it fits a line.
    per_byte = 4;
    EXPECT_EQ(place_measured()[0].text->width, before[0].text->width) << "kept while nothing changed";
    EXPECT_EQ(t->cached_labels(LabelCacheKey{0, 4}), cached);
    EXPECT_FALSE(vesk_core::refresh_text_scale());  // no tree: the count moves all the same
    std::vector<PlacedLabel> after = place_measured();
    ASSERT_EQ(after.size(), 1u);
    ASSERT_TRUE(after[0].text);
    EXPECT_LT(after[0].text->width, before[0].text->width);
    EXPECT_NE(after[0].text->lines, before[0].text->lines);
    EXPECT_NE(t->cached_labels(LabelCacheKey{0, 4}), cached);
    vesk_core::reset_core_state();
}

TEST(LabelPlacement, HostileSizesStayWithinTheWorkBounds) {
    // text-size 1e9, text-padding 1e12, icon-size NaN, spacing 1 on a line
    // 2^40 units long, a 1 MiB label: every pass ends within the bounds.
    std::string huge;
    while (huge.size() < (std::size_t{1} << 20)) huge += "word ";
    auto s = style(R"([
        {"id": "big", "type": "symbol", "source": "s", "source-layer": "p",
         "layout": {"text-field": ["get", "name"], "text-size": 1e9, "text-padding": 1e12, "icon-image": "pin", "icon-size": ["get", "nan"]}},
        {"id": "long", "type": "symbol", "source": "s", "source-layer": "l",
         "layout": {"text-field": ["get", "name"], "symbol-placement": "line", "symbol-spacing": 1, "text-max-angle": 180}}
    ])");
    double far = std::ldexp(1.0, 40);
    std::vector<TileFeature> points;
    for (int i = 0; i < 50; ++i)
        points.push_back(point(10.0 * i, 100, {{"name", ExprValue(i == 0 ? huge : "x")}, {"nan", ExprValue(NAN)}}));
    auto t = tile({layer("p", std::move(points)),
                   layer("l", {feature(GeomType::LineString, {{{0, 200}, {far, 200}}}, named("i"))})});
    label_work() = LabelWork{};
    Placement placed = place(s, {group_at(t)}, 0, sprite({{"pin", SpriteEntry{0, 0, 20, 20, 1}}}));
    EXPECT_LE(label_work().line_positions, kMaxLinePositions);
    // Two boxes per candidate tested at most, each a bounded walk.
    EXPECT_LE(label_work().grid_cells, std::uint64_t{4} * kMaxBoxCells * (50 + kMaxLinePositions));
    ASSERT_FALSE(placed.labels.empty());
    for (const PlacedLabel& label : placed.labels) {
        if (!label.text) continue;
        EXPECT_LE(label.text->size, kMaxTextSize);
        for (const std::string& line : label.text->lines) EXPECT_LE(line.size(), kMaxLabelBytes);
        EXPECT_EQ(label.icon.alignment, IconAlignment::None);  // icon-size NaN counts as 0
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
