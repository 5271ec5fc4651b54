// The bundled style drawn over every tile of levels 0 to 3 of the bundled
// archive, decoded from its bytes: balanced and repeatable lists whose
// command, label and collision counts are kept in a table beside this file,
// German labels under the "de" rewrite, and taps on a country and a place.
//
// After a deliberate change to drawing, refresh the table with
//     VESK_UPDATE_DRAW_COUNTS=1 build/piece-map-canvas/vesk_piece_map_canvas_tests --gtest_filter='BundledDrawing.*'
// and review its diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "map_data_support.h"
#include "render_support.h"
#include "vesk/piece_map/web_mercator.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/feature_query.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/vector_source.h"
#include "vesk/piece_map_canvas/style/text_field_rewrite.h"
#include "vesk/spec/draw_commands.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::run;
using namespace render_testing;

// The path leads into the source tree, so a refresh changes the table that is kept with the tests
// and not a copy in the build folder.
const char* const kCountsFile = VESK_SOURCE_DIR "/piece-map-canvas/tests/data/bundled-draw-counts.txt";

// Bytes are read untranslated, matching how the table is written. A file that cannot be opened
// gives an empty text, so a missing table fails the comparison instead of passing.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::shared_ptr<const Style> bundled_style(const char* language = nullptr) {
    auto document = nlohmann::json::parse(file_text(bundled_map_folder(VESK_SOURCE_DIR) / "style.json"));
    // The rewrite works on the JSON document, so it has to come before the style is parsed.
    if (language != nullptr) localize_text_fields(document, language);
    auto parsed = parse_style(document);
    EXPECT_TRUE(parsed);
    return std::make_shared<const Style>(std::move(parsed).value());
}

// Every tile of levels 0..3 the archive holds, decoded under `style`.
std::map<std::tuple<int, std::uint32_t, std::uint32_t>, std::shared_ptr<const DecodedTile>> bundled_tiles(
    const std::shared_ptr<const Style>& style) {
    // The archive is served by a simulated HTTP backend, so the tiles take the way through the
    // client and the source without a network.
    auto simulation = vesk_part_http::Simulation::create(std::make_shared<vesk_part_http::TimerSimClock>());
    simulation->add_route(bundled_map_route(bundled_map_folder(VESK_SOURCE_DIR)));
    vesk_part_http::ClientConfig config;
    config.backend = std::make_shared<vesk_part_http::SimulatedBackend>(simulation);
    auto client = vesk_part_http::HttpClient::build(std::move(config));
    auto source = run(open_source(client, style->sources.at("world")));
    EXPECT_TRUE(source);
    std::map<std::tuple<int, std::uint32_t, std::uint32_t>, std::shared_ptr<const DecodedTile>> tiles;
    // Levels 0 to 3 have 1 + 4 + 16 + 64 = 85 places for a tile.
    for (std::uint8_t z = 0; z <= 3; ++z) {
        for (std::uint32_t x = 0; x < (1u << z); ++x) {
            for (std::uint32_t y = 0; y < (1u << z); ++y) {
                auto fetched = run((*source)->fetch_tile({z, x, y}));
                // A tile that is absent or fails to load is passed over silently; the caller has
                // to check that enough of them arrived.
                if (!fetched || !*fetched) continue;
                auto decoded = tile_decode_job({std::move(**fetched), "world", style, {z, x, y}});
                EXPECT_TRUE(decoded);
                // The map orders its keys by level, then x, then y, which gives the table its
                // fixed line order.
                if (decoded) tiles[{z, x, y}] = *decoded;
            }
        }
    }
    return tiles;
}

// The tile filling a 512 px view at its own zoom.
RenderContext tile_view(const std::shared_ptr<const Style>& style, const std::shared_ptr<const DecodedTile>& decoded) {
    TileId id = decoded->tile();
    // The width of one tile in world units. At level 2 that is a quarter of the world, so the tile
    // with x = 1 has its centre at 1.5 quarters.
    double size = vesk_piece_map::kWorldSize / std::ldexp(1.0, id.z);
    auto centre = vesk_piece_map::world_to_lon_lat((id.x + 0.5) * size, (id.y + 0.5) * size);
    RenderContext context;
    context.style = style;
    context.camera = Camera{centre.lon, centre.lat, 512, 512, static_cast<double>(id.z), 0};
    // View and tile cover the same 512 px square from the corner, so a position in the tile needs
    // only scaling to become a position on screen.
    context.groups = {TileGroup{"world", {{0, 0, 512, 512}}, decoded, 0, 0, 512, 512}};
    context.measurer = estimating_measurer();
    context.pass = RenderPass::All;
    return context;
}

TEST(BundledDrawing, EveryLowTileDrawsBalancedRepeatableLists) {
    auto style = bundled_style();
    auto tiles = bundled_tiles(style);
    // Tiles that failed to load were skipped, so without this floor a broken archive would only
    // show as a shorter table, and a refresh would write that table down.
    ASSERT_GT(tiles.size(), 40u);
    std::string table;
    for (const auto& [key, decoded] : tiles) {
        RenderContext context = tile_view(style, decoded);
        // Two separate lists from one context: the second must match the first in its counts and,
        // below, in its encoded commands and texts, which shows that cached labels draw the same
        // as fresh ones.
        std::vector<DrawCommand> first, second;
        Stats a = draw_layers(context, first);
        Stats b = draw_layers(context, second);  // now from the label cache
        std::string name = fmt::format("{}/{}/{}", std::get<0>(key), std::get<1>(key), std::get<2>(key));
        // Stops the test at once, so a list that is not balanced never reaches the table, not even
        // during a refresh.
        ASSERT_TRUE(balanced(first)) << name;
        EXPECT_EQ(a, b) << name;
        auto encoded_a = vesk_spec::encode_draw_commands(first);
        auto encoded_b = vesk_spec::encode_draw_commands(second);
        EXPECT_EQ(encoded_a.commands, encoded_b.commands) << name;
        EXPECT_EQ(encoded_a.texts, encoded_b.texts) << name;
        table += fmt::format("{} commands {} features {} labels {} collided {}\n", name, first.size(), a.features,
                             a.labels, a.collided);
    }
    if (std::getenv("VESK_UPDATE_DRAW_COUNTS") != nullptr) {
        // The stream is a temporary, closed at the end of this statement, so the table is fully
        // written before the test reports itself skipped.
        std::ofstream(kCountsFile, std::ios::binary) << table;
        // Leaves the test here, so a refreshing run is shown as skipped and not as a pass of the
        // comparison below.
        GTEST_SKIP() << "rewrote " << kCountsFile;
    }
    EXPECT_EQ(table, file_text(kCountsFile)) << "drawing changed; see the comment at the top of this file";
}

TEST(BundledDrawing, TheGermanRewritePlacesGermanNames) {
    auto style = bundled_style("de");
    auto tiles = bundled_tiles(style);
    const auto& world = tiles.at({0, 0, 0});
    std::set<std::string> german, local;
    for (const TileLayer& layer : world->layers()) {
        if (layer.name != "places") continue;
        for (const TileFeature& feature : layer.features) {
            // Lookup with at throws on a missing key, so every place in this tile has to carry
            // both names.
            german.insert(feature.properties.at("name:de").as_string());
            local.insert(feature.properties.at("name").as_string());
        }
    }
    std::vector<DrawCommand> list;
    Stats stats = draw_layers(tile_view(style, world), list);
    // The loop below would pass on a list without texts, so a fair number of labels is asked for
    // first.
    ASSERT_GT(stats.labels, 5u);
    // Long names wrap: each drawn line is part of one German name.
    auto part_of_any = [](const std::set<std::string>& names, const std::string& line) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return name.find(line) != std::string::npos; });
    };
    std::size_t only_german = 0;
    for (const auto* text : commands_of<vesk_spec::Text>(list)) {
        EXPECT_TRUE(part_of_any(german, text->text)) << text->text;
        // Many names are the same in both languages and would pass the check above without any
        // rewrite. Only a line found in no local name proves that the German one was used.
        if (!part_of_any(local, text->text)) ++only_german;
    }
    EXPECT_GT(only_german, 0u) << "no label differs from its local name";
}

TEST(BundledDrawing, TapsFindACountryAndAPlace) {
    auto style = bundled_style();
    auto tiles = bundled_tiles(style);
    const auto& world = tiles.at({0, 0, 0});
    RenderContext context = tile_view(style, world);

    // The middle of the Sahara, in the 512 px world at zoom 0.
    auto sahara = vesk_piece_map::lon_lat_to_world(15, 22);
    // At zoom 0 the view shows the whole world from its corner, so the world position serves
    // directly as the tapped position.
    auto hits = query_features(*style, context.camera, context.groups, sahara.x, sahara.y);
    bool country = std::any_of(hits.begin(), hits.end(), [](const FeatureHit& hit) {
        return hit.layer == "land" && hit.geometry_type == GeomType::Polygon;
    });
    EXPECT_TRUE(country);

    const TileLayer* places = nullptr;
    for (const TileLayer& layer : world->layers()) {
        if (layer.name == "places") places = &layer;
    }
    ASSERT_NE(places, nullptr);
    const TileFeature& place = places->features.front();
    // Turns tile units into pixels: with an extent of 4096 the factor is 0.125, and a point at
    // 2048 lands on pixel 256.
    double scale = 512.0 / places->extent;
    // The tap is one pixel to the right of the point, so a near hit has to count too.
    auto at_place = query_features(*style, context.camera, context.groups, place.points[0].x * scale + 1,
                                   place.points[0].y * scale);
    std::set<std::string> layers;
    for (const FeatureHit& hit : at_place) {
        // A tap can also hit neighbouring features, so only hits with this place's own properties
        // are collected. Both its symbol layer and its label layer must answer.
        if (hit.properties == place.properties) layers.insert(hit.layer);
    }
    EXPECT_EQ(layers, (std::set<std::string>{"place-labels", "places"}));
    // Upper layer first.
    ASSERT_FALSE(at_place.empty());
    EXPECT_EQ(at_place.front().layer, "place-labels");
}

}  // namespace
}  // namespace vesk_piece_map_canvas
