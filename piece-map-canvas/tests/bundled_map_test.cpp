// The bundled world map: its route, its archive opened through it, every
// tile decoded and bucketed for its own style.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "map_data_support.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/fetch.h"
#include "vesk/piece_map_canvas/source/pmtiles.h"
#include "vesk/piece_map_canvas/source/vector_source.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::run;

struct BundledNetwork {
    BundledNetwork() {
        auto simulation = vesk_part_http::Simulation::create(std::make_shared<vesk_part_http::TimerSimClock>());
        simulation->add_route(bundled_map_route(bundled_map_folder(VESK_SOURCE_DIR)));
        vesk_part_http::ClientConfig config;
        config.backend = std::make_shared<vesk_part_http::SimulatedBackend>(simulation);
        client = vesk_part_http::HttpClient::build(std::move(config));
    }
    vesk_part_http::HttpClient client = vesk_part_http::HttpClient::create();
};

std::string file_text(const char* name) {
    std::ifstream in(bundled_map_folder(VESK_SOURCE_DIR) / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(BundledMapRoute, AnswersOnlyItsTwoFiles) {
    BundledNetwork network;
    std::string archive = file_text("world.pmtiles");
    ASSERT_GT(archive.size(), 127u);
    struct Case {
        std::string url;
        std::optional<std::string> range;
        std::uint16_t status;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {std::string(kBundledArchiveUrl), "bytes=0-6", 206, "PMTiles"},
        {std::string(kBundledArchiveUrl), "bytes=7-", 206, archive.substr(7)},
        {std::string(kBundledArchiveUrl), std::nullopt, 200, archive},
        {std::string(kBundledArchiveUrl), "bytes=99999999-", 416, std::nullopt},
        {std::string(kBundledStyleUrl), std::nullopt, 200, file_text("style.json")},
        {"https://map.vesk.invalid/ATTRIBUTION", std::nullopt, 404, std::nullopt},
        {"https://map.vesk.invalid/world.pmtiles?x=1", std::nullopt, 404, std::nullopt},
        {"https://map.vesk.invalid/data/../style.json", std::nullopt, 200, file_text("style.json")},
    };
    for (const auto& c : cases) {
        auto request = map_request(c.url);
        if (c.range) request = std::move(request).header("Range", *c.range);
        auto response = run(fetch(network.client, std::move(request)));
        ASSERT_TRUE(response) << c.url << ": " << response.error().to_text();
        EXPECT_EQ(response->status, c.status) << c.url;
        if (c.body) {
            EXPECT_TRUE(map_data_testing::text_of(response->body) == *c.body) << c.url;
        }
    }
    auto post = map_request(std::string(kBundledStyleUrl));
    post.method = vesk_part_http::HttpMethod::Post;
    EXPECT_EQ(run(fetch(network.client, std::move(post)))->status, 404);
}

TEST(BundledMap, EveryTileDecodesUnderItsStyle) {
    BundledNetwork network;
    auto style_json = nlohmann::json::parse(file_text("style.json"));
    auto style = parse_style(style_json);
    ASSERT_TRUE(style) << style.error().to_text();
    auto shared_style = std::make_shared<const Style>(std::move(*style));
    const auto& spec = shared_style->sources.at("world");
    auto source = run(open_source(network.client, spec));
    ASSERT_TRUE(source) << source.error().to_text();
    EXPECT_EQ((*source)->min_zoom(), 0);
    EXPECT_EQ((*source)->max_zoom(), 5);
    ASSERT_TRUE((*source)->attribution());
    EXPECT_NE((*source)->attribution()->find("https://www.naturalearthdata.com/"), std::string::npos);

    std::size_t tiles = 0;
    std::size_t places = 0;
    for (std::uint8_t z = 0; z <= 5; ++z) {
        for (std::uint32_t x = 0; x < (1u << z); ++x) {
            for (std::uint32_t y = 0; y < (1u << z); ++y) {
                auto fetched = run((*source)->fetch_tile({z, x, y}));
                ASSERT_TRUE(fetched) << fetched.error().to_text();
                if (!*fetched) continue;
                ++tiles;
                auto decoded = tile_decode_job({std::move(**fetched), "world", shared_style, {z, x, y}});
                ASSERT_TRUE(decoded) << int(z) << "/" << x << "/" << y << ": " << decoded.error().to_text();
                for (const auto& layer : (*decoded)->layers()) {
                    if (layer.name != "places" || z != 0) continue;
                    places = layer.features.size();
                    for (const auto& feature : layer.features) {
                        EXPECT_EQ(feature.type(), GeomType::Point);
                        for (const char* key : {"name", "name:fr", "name:de", "name:ja", "name:zh-CN", "name:ko",
                                                "name:ar", "rank"}) {
                            EXPECT_TRUE(feature.properties.contains(key)) << key;
                        }
                    }
                }
                EXPECT_GT((*decoded)->bucket_count(), 0u);
            }
        }
    }
    EXPECT_GT(tiles, 100u);
    EXPECT_LT(tiles, 1365u) << "open ocean tiles are left out";
    EXPECT_GE(places, 60u);
    EXPECT_LE(file_text("world.pmtiles").size(), std::size_t{4} << 20);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
