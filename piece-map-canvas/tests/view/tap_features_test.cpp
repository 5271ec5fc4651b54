// Tap resolution with a loaded style: a tap that hits no pin publishes the
// features under it from the groups the last frame drew.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "view_test_support.h"
#include "vesk/piece_map_canvas/view/gestures.h"

namespace map_view_testing {
namespace {

using vesk_piece_map::LonLat;
using vesk_piece_map::MapEvent;
using vesk_piece_map::MarkerSpec;

// Taps a map view at fixed pixels and reads back what the tap published: the list of features
// under it and the map's latest event. The style and the drawn tile groups are put into the view
// by hand, so no frame is painted. Later taps build on the state left by earlier ones, so their
// order matters.
class TapFeatures : public MapViewTest {};

TEST_F(TapFeatures, ATapOnNoPinListsTheFeaturesUnderIt) {
    MapView view = make_view();
    auto style = parse_style(nlohmann::json::parse(R"({"version": 8, "sources": {"s": {"type": "vector", "tiles": []}},
        "layers": [{"id": "dots", "type": "circle", "source": "s", "source-layer": "p"}]})"));
    ASSERT_TRUE(style);
    TileFeature dot;
    dot.points = {{400, 300}};
    dot.part_starts = {0};
    dot.geometry_type = 1;
    dot.properties["name"] = ExprValue("Here");
    auto tile = std::make_shared<const DecodedTile>(std::vector<TileLayer>{TileLayer{"p", {dot}, 2, 1024}},
                                                    TileId{3, 4, 3});

    // No style yet: nothing is queried.
    map_tap_handler(view, 400, 300);
    EXPECT_TRUE(options().tapped_features.get_untracked().empty());
    {
        auto inner = view->inner.borrow_mut();
        inner->style = std::make_shared<const Style>(std::move(style).value());
        // The group's rectangle starts at (0, 0) and is 1024 wide like the tile's own units, so
        // the dot at (400, 300) lies at pixel (400, 300).
        inner->tile_groups = {TileGroup{"s", {{0, 0, 1024, 1024}}, tile, 0, 0, 1024, 1024}};
    }
    map_tap_handler(view, 400, 300);
    std::vector<FeatureHit> hits = options().tapped_features.get_untracked();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].layer, "dots");
    EXPECT_EQ(hits[0].properties.at("name"), ExprValue("Here"));
    ASSERT_TRUE(map().event.get_untracked().has_value());
    EXPECT_EQ(map().event.get_untracked()->kind, MapEvent::Kind::Tapped);

    // This tap is 300 pixels left of the dot and 200 above it; the earlier hit must not stay
    // listed.
    map_tap_handler(view, 100, 100);
    EXPECT_TRUE(options().tapped_features.get_untracked().empty());

    // A pin over the feature wins, and the list is emptied.
    map_tap_handler(view, 400, 300);
    // The marker's point is set at pixel (400, 318), 18 pixels below the tap, which still counts
    // as a tap on the pin.
    const WorldPoint w = screen_to_world(current_camera(*view), {400, 318});
    const LonLat at = vesk_piece_map::world_to_lon_lat(w.x, w.y);
    MarkerSpec spec;
    spec.lon = at.lon;
    spec.lat = at.lat;
    map().add_marker(spec);
    map_tap_handler(view, 400, 300);
    EXPECT_EQ(map().event.get_untracked()->kind, MapEvent::Kind::MarkerTapped);
    EXPECT_TRUE(options().tapped_features.get_untracked().empty());
}

}  // namespace
}  // namespace map_view_testing
