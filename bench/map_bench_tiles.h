// The bundled map's style and its densest level-5 tile, shared by the map
// benchmarks so they all measure the same input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "vesk/async/local_executor.h"
#include "vesk/part_http/simulation/simulation.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/vector_source.h"

namespace vesk_bench {

// If the file can't be opened, the result is an empty string, which the JSON parser in
// bundled_style rejects by throwing.
inline std::string bundled_style_text() {
    std::ifstream in(vesk_piece_map_canvas::bundled_map_folder(VESK_SOURCE_DIR) / "style.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Malformed JSON throws from the parser, while JSON that isn't accepted as a style aborts the
// program.
inline std::shared_ptr<const vesk_piece_map_canvas::Style> bundled_style() {
    auto parsed = vesk_piece_map_canvas::parse_style(nlohmann::json::parse(bundled_style_text()));
    if (!parsed) std::abort();
    return std::make_shared<const vesk_piece_map_canvas::Style>(std::move(parsed).value());
}

// Sums over all layers, so layers of 3 and 5 features count as 8; DenseTile ranks tiles by this
// number.
inline std::size_t feature_count(const vesk_piece_map_canvas::DecodedTile& tile) {
    std::size_t count = 0;
    for (const vesk_piece_map_canvas::TileLayer& layer : tile.layers()) count += layer.features.size();
    return count;
}

// The bundled archive's level-5 tile with the most features, decoded under
// the bundled style, with the source it came from.
struct DenseTile {
    // Initialized before the constructor body runs, which needs it both to find the "world" source
    // and to decode tiles.
    std::shared_ptr<const vesk_piece_map_canvas::Style> style = bundled_style();
    std::shared_ptr<const vesk_piece_map_canvas::DecodedTile> tile;
    std::shared_ptr<const vesk_piece_map_canvas::TileSource> source;

    // The archive is served through an HTTP client with a simulated backend, and each request is
    // driven to completion with block_on before the next begins.
    DenseTile() {
        using namespace vesk_piece_map_canvas;
        auto simulation = vesk_part_http::Simulation::create(std::make_shared<vesk_part_http::TimerSimClock>());
        simulation->add_route(bundled_map_route(bundled_map_folder(VESK_SOURCE_DIR)));
        vesk_part_http::ClientConfig config;
        config.backend = std::make_shared<vesk_part_http::SimulatedBackend>(simulation);
        auto client = vesk_part_http::HttpClient::build(std::move(config));
        vesk_async::LocalExecutor executor;
        auto opened = executor.block_on(open_source(client, style->sources.at("world")));
        if (!opened) std::abort();
        source = *opened;
        // Level 5 has 2^5 = 32 tiles per axis, so the scan covers 1024 coordinates.
        for (std::uint32_t x = 0; x < 32; ++x) {
            for (std::uint32_t y = 0; y < 32; ++y) {
                auto fetched = executor.block_on(source->fetch_tile({5, x, y}));
                // Skips both a failed fetch and a successful one that holds no tile.
                if (!fetched || !*fetched) continue;
                auto decoded = tile_decode_job({std::move(**fetched), "world", style, {5, x, y}});
                // The strict comparison keeps the first tile on a tie: counts of 40, 70 and 70
                // select the second.
                if (decoded && (!tile || feature_count(**decoded) > feature_count(*tile))) tile = *decoded;
            }
        }
        if (!tile) std::abort();
    }
};

// The full scan runs once, on the first call; later calls return the same object.
inline const DenseTile& dense() {
    static const DenseTile tile;
    return tile;
}

}  // namespace vesk_bench
