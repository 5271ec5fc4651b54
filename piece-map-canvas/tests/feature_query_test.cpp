// The feature query by layer kind, on rotated maps, over holes and closing
// edges, and the tile groups it searches.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render_support.h"
#include "vesk/piece_map_canvas/render/feature_query.h"

namespace vesk_piece_map_canvas {
namespace {

using namespace render_testing;

// Taps built-in-memory tiles at chosen screen points and checks which style layers answer. A query
// test parses a small style, builds a tile, places it on screen with group_at and passes both with
// a camera to query_features. Many cases compare the result through layers_hit, which keeps order
// and repeats, so a wrong layer order or a double hit fails as surely as a missing one. The last
// test calls select_tile_groups directly, since the groups it makes are what the query searches.
// The tests share only helpers, no state, so they can run in any order.
std::vector<std::string> layers_hit(const std::vector<FeatureHit>& hits) {
    std::vector<std::string> out;
    for (const FeatureHit& hit : hits) out.push_back(hit.layer);
    return out;
}

// The view is 512 px square, so its centre, about which a bearing turns the map, is (256, 256).
// Cases below rely on that point.
Camera view(double bearing = 0) { return Camera{0, 0, 512, 512, 1, bearing}; }

TEST(FeatureQuery, LinesHitWithinHalfTheirWidthOrSixPixels) {
    auto s = style(R"([{"id": "road", "type": "line", "source": "s", "source-layer": "roads", "paint": {"line-width": ["get", "w"]}}])");
    auto road = [](double y, double width) {
        return feature(GeomType::LineString, {{{0, y}, {400, y}}}, {{"w", ExprValue(width)}});
    };
    // One width on each side of the six pixel floor: width 1 has a half width of 0.5, so 6 px
    // applies, while width 20 reaches 10 px.
    auto t = tile({layer("roads", {road(100, 1), road(300, 20)})});
    struct Case {
        double y;
        std::size_t hits;
    };
    // Both limits are inclusive. For the thin line at y = 100, 106 and 94 hit and 106.5 misses;
    // for the wide one at y = 300, 310 hits and 310.5 misses.
    const Case cases[] = {{106, 1}, {106.5, 0}, {94, 1}, {310, 1}, {310.5, 0}, {200, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(query_features(*s, view(), {group_at(t)}, 50, c.y).size(), c.hits) << c.y;
    }
}

TEST(FeatureQuery, PolygonOutlinesAndFillsWithHoles) {
    auto s = style(R"([
        {"id": "area", "type": "fill", "source": "s", "source-layer": "a"},
        {"id": "edge", "type": "line", "source": "s", "source-layer": "a"}
    ])");
    // Both rings repeat their first point at the end, and the hole winds the other way round from
    // the outer ring. The outer ring's last segment, from (100, 300) to (100, 100), is the closing
    // edge tapped below.
    auto donut = feature(GeomType::Polygon, {{{100, 100}, {300, 100}, {300, 300}, {100, 300}, {100, 100}},
                                             {{150, 150}, {150, 250}, {250, 250}, {250, 150}, {150, 150}}},
                         {{"name", ExprValue("Freedonia")}});
    donut.id = ExprValue(7.0);
    auto t = tile({layer("a", {donut, feature(GeomType::LineString, {{{0, 400}, {10, 400}}})})});
    struct Case {
        const char* name;
        double x, y;
        std::vector<std::string> layers;
    };
    // The fill taps away from an edge keep more than 6 px from every outline, so "edge" stays out:
    // (120, 200) is 20 px from the outer ring and 30 px from the hole. At x = 150 the point counts
    // as in the hole, so only the outline answers.
    const Case cases[] = {
        {"inside the ring", 120, 200, {"area"}},
        {"inside the hole", 200, 200, {}},
        {"on the closing edge", 100, 200, {"edge", "area"}},  // upper layer first
        {"on the hole's edge: the hole's side", 150, 200, {"edge"}},
        {"outside", 350, 350, {}},
        {"a line feature under the fill layer", 5, 400, {"edge"}},
    };
    for (const Case& c : cases) EXPECT_EQ(layers_hit(query_features(*s, view(), {group_at(t)}, c.x, c.y)), c.layers) << c.name;

    auto hits = query_features(*s, view(), {group_at(t)}, 120, 200);
    // An assertion that stops the test, because the lines after it index hits[0].
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].source_layer, "a");
    EXPECT_EQ(hits[0].id, ExprValue(7.0));
    EXPECT_EQ(hits[0].properties.at("name"), ExprValue("Freedonia"));
    EXPECT_EQ(hits[0].geometry_type, GeomType::Polygon);
}

TEST(FeatureQuery, SymbolsAndCircles) {
    auto s = style(R"([
        {"id": "dots", "type": "circle", "source": "s", "source-layer": "p", "paint": {"circle-radius": 10}},
        {"id": "names", "type": "symbol", "source": "s", "source-layer": "p", "layout": {"text-field": "x"}},
        {"id": "fills", "type": "fill", "source": "s", "source-layer": "p"}
    ])");
    // The line feature is in the same source layer to show that symbol layers pass it over. It
    // runs along y = 0, far from the taps at y = 200.
    auto t = tile({layer("p", {point(200, 200), feature(GeomType::LineString, {{{0, 0}, {50, 0}}})})});
    struct Case {
        double x;
        std::vector<std::string> layers;
    };
    // Symbols: 12 px and only points; circles: radius + 6; fills: never a point.
    const Case cases[] = {{212, {"names", "dots"}}, {216, {"dots"}}, {216.5, {}}};
    for (const Case& c : cases) EXPECT_EQ(layers_hit(query_features(*s, view(), {group_at(t)}, c.x, 200)), c.layers) << c.x;
    // The tap is on the line's first vertex: the circle layer answers for a line feature too, the
    // symbol layer and the fill do not.
    EXPECT_EQ(layers_hit(query_features(*s, view(), {group_at(t)}, 0, 0)), (std::vector<std::string>{"dots"}));
}

TEST(FeatureQuery, LineLayersAnswerOnlyForWhatTheyDraw) {
    // A line layer strokes lines and polygon outlines; a point in its
    // source layer draws nothing and is no hit, however near the tap.
    auto s = style(R"([{"id": "paths", "type": "line", "source": "s", "source-layer": "mixed"}])");
    auto t = tile({layer("mixed", {point(100, 100), feature(GeomType::LineString, {{{0, 300}, {400, 300}}}),
                                   square(300, 50, 100)})});
    struct Case {
        const char* name;
        double x, y;
        std::size_t hits;
    };
    const Case cases[] = {
        {"on a point", 100, 100, 0},
        {"on the line", 200, 300, 1},
        {"on the polygon's outline", 300, 100, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(query_features(*s, view(), {group_at(t)}, c.x, c.y).size(), c.hits) << c.name;
}

TEST(FeatureQuery, TapsOnRotatedMaps) {
    // The small radius keeps the reach at 2 + 6 = 8 px, so a tap at the unrotated place cannot hit
    // by nearness once the map has turned.
    auto s = style(R"([{"id": "dots", "type": "circle", "source": "s", "source-layer": "p", "paint": {"circle-radius": 2}}])");
    // A point 100 px right of the centre, unrotated.
    auto t = tile({layer("p", {point(356, 256)})});
    struct Case {
        double bearing;
        double x, y;
        std::size_t hits;
    };
    const double c30 = std::cos(30 * std::numbers::pi / 180), s30 = std::sin(30 * std::numbers::pi / 180);
    // At 30 degrees the point shows near (342.6, 206), about 52 px from (356, 256), so the old
    // place misses. At 90 degrees it shows straight above the centre, at 256 - 100 = 156.
    const Case cases[] = {
        {0, 356, 256, 1},
        {30, 356, 256, 0},
        // On screen the point shows turned by -30 degrees about the centre.
        {30, 256 + 100 * c30, 256 - 100 * s30, 1},
        {90, 256, 156, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(query_features(*s, view(c.bearing), {group_at(t)}, c.x, c.y).size(), c.hits) << c.bearing;
    }
    // The centre is the fixed point of the rotation, so a feature there is found at any bearing,
    // negative ones included.
    auto centre = tile({layer("p", {point(256, 256)})});
    for (double bearing : {0.0, 30.0, -170.0}) {
        EXPECT_EQ(query_features(*s, view(bearing), {group_at(centre)}, 256, 256).size(), 1u) << bearing;
    }
}

TEST(FeatureQuery, OnlyGroupsWhoseClipsHoldThePoint) {
    auto s = style(R"([{"id": "dots", "type": "circle", "source": "s", "source-layer": "p"}])");
    auto t = tile({layer("p", {point(100, 100)})});
    TileGroup group = group_at(t);
    // The clip ends at (50, 50). The dot lies right under the tap, yet the group is skipped, since
    // clips decide before geometry can match. One clip that holds the point is enough, as the
    // second query shows.
    group.clips = {{0, 0, 50, 50}};
    EXPECT_TRUE(query_features(*s, view(), {group}, 100, 100).empty());
    group.clips.push_back({50, 50, 50, 50});  // inclusive edges: (100, 100) is its corner
    EXPECT_EQ(query_features(*s, view(), {group}, 100, 100).size(), 1u);
    EXPECT_TRUE(query_features(*s, view(), {}, 100, 100).empty());
}

// Tiles lie edge to edge and a feature crossing their edge is in both, each
// copy reaching into the tile's buffer. A tap on the shared edge is held by
// both clips; it finds the feature once, in the tile drawn last.
TEST(FeatureQuery, ATapOnTheEdgeTwoTilesShareFindsEachFeatureOnce) {
    auto s = style(R"([{"id": "land", "type": "fill", "source": "s", "source-layer": "a"},
                       {"id": "coast", "type": "line", "source": "s", "source-layer": "a"}])");
    // The "tile" property differs between the two copies, so a hit tells which tile answered and
    // not just that one did.
    auto west = tile({layer("a", {square(400, 100, 150, {{"tile", ExprValue("west")}})})}, {1, 0, 0});
    auto east = tile({layer("a", {square(-50, 100, 150, {{"tile", ExprValue("east")}})})}, {1, 1, 0});
    // The order matters: the east group is last, hence drawn last, and must win at x = 512, where
    // both clips hold the point.
    const std::vector<TileGroup> groups = {group_at(west), group_at(east, 512, 0)};
    const Camera camera{0, 0, 1024, 512, 1, 0};
    struct Case {
        const char* name;
        double x, y;
        std::vector<std::string> layers;
        const char* tile;
    };
    // The first three taps are at y = 150, 50 px below the squares' top edge, so "coast" stays
    // out. At y = 100 the tap is on that edge and both layers answer, once each.
    const Case cases[] = {
        {"in the west tile", 500, 150, {"land"}, "west"},
        {"in the east tile", 520, 150, {"land"}, "east"},
        {"on the edge they share", 512, 150, {"land"}, "east"},
        {"on the edge, on the coast", 512, 100, {"coast", "land"}, "east"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FeatureHit> hits = query_features(*s, camera, groups, c.x, c.y);
        EXPECT_EQ(layers_hit(hits), c.layers);
        for (const FeatureHit& hit : hits) EXPECT_EQ(hit.properties.at("tile"), ExprValue(c.tile));
    }
}

TEST(TileGroups, AncestorsStandInAndGroupsSortByZoom) {
    // Camera at (0, 0) zoom 2 over a 1024 x 1024 view: world (256, 256) at the centre.
    Camera camera{0, 0, 1024, 1024, 2, 0};
    auto parent = tile({}, {1, 1, 1});
    auto child = tile({}, {2, 1, 1});
    // Covering tiles are written x, y, zoom, world copy, whereas TileId is zoom, x, y: {1, 1, 2,
    // 0} is looked up as {2, 1, 1}.
    std::vector<CoveringTile> covering{{2, 2, 2, 0}, {3, 2, 2, 0}, {1, 1, 2, 0}, {2, 3, 2, 0}, {3, 3, 2, 0},
                                       {0, 0, 2, 0}};
    auto lookup = [&](TileId id) -> std::shared_ptr<const DecodedTile> {
        if (id == TileId{1, 1, 1}) return parent;
        if (id == TileId{2, 1, 1}) return child;
        // Tile (0, 0) finds neither itself nor an ancestor, so it yields no group, which is why
        // two groups are expected from six covering tiles.
        return nullptr;
    };
    auto groups = select_tile_groups(camera, "s", covering, lookup);
    ASSERT_EQ(groups.size(), 2u);
    // The parent came second but sorts first; it stands in for four children.
    EXPECT_EQ(groups[0].tile, parent);
    EXPECT_EQ(groups[0].clips.size(), 4u);
    // At zoom 2 the parent starts at world pixel 1024 and the view at 1024 - 512 = 512, which
    // leaves 512 on screen. A zoom 1 tile doubles in size there, hence the scale of 1024.
    EXPECT_EQ(groups[0].origin_x, 512);
    EXPECT_EQ(groups[0].origin_y, 512);
    EXPECT_EQ(groups[0].scale_x, 1024);
    // Clips keep the covering order and stay the size of the missing child: x = 3 starts at 3 *
    // 512 - 512 = 1024.
    EXPECT_EQ(groups[0].clips[1], (ScreenRect{1024, 512, 512, 512}));
    EXPECT_EQ(groups[1].tile, child);
    EXPECT_EQ(groups[1].clips, (std::vector<ScreenRect>{{0, 0, 512, 512}}));
    EXPECT_EQ(groups[1].source, "s");

    // The same tile in two world copies makes two groups.
    auto world = tile({}, {0, 0, 0});
    // The lookup returns the same pointer for both entries, so grouping by tile alone would merge
    // them. The world copy has to count as well, and the origins lie one 512 px world apart.
    auto copies = select_tile_groups(Camera{0, 0, 1024, 512, 0, 0}, "s", {{0, 0, 0, -1}, {0, 0, 0, 0}},
                                     [&](TileId) { return world; });
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].origin_x - copies[0].origin_x, 512);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
