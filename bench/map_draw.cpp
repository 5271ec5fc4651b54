// Map drawing on the user-interface thread, with the bundled offline style
// and archive. No peer exists: the figures stand against the frame budget
// (at least 200 tiles per second drawn without symbols, label placement of
// 1,000 point labels within 5 ms cold and 1 ms warm, a tap query within
// 50 µs).
//
// BM_DrawLayersNoSymbols draws the densest level-5 tile (most features) with
// the pass that rasters use; BM_PlaceLabels places 1,000 point labels with
// the estimating measurer, once with an empty label cache per iteration
// (Cold) and once from the cache (Warm); BM_QueryFeatures asks for the
// features under the centre of the same level-5 tile.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "map_bench_tiles.h"
#include "vesk/async/local_executor.h"
#include "vesk/part_http/simulation/simulation.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/feature_query.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/vector_source.h"
#include "vesk/piece_map_canvas/symbol/label_placement.h"

namespace {

using namespace vesk_piece_map_canvas;

using vesk_bench::dense;
using vesk_bench::DenseTile;
using vesk_bench::feature_count;

RenderContext dense_context(RenderPass pass) {
    const DenseTile& d = dense();
    RenderContext c;
    c.style = d.style;
    c.camera = Camera{0, 0, 512, 512, 5, 0};
    c.groups = {TileGroup{"world", {{0, 0, 512, 512}}, d.tile, 0, 0, 512, 512}};
    c.measurer = estimating_measurer();
    c.pass = pass;
    return c;
}

void BM_DrawLayersNoSymbols(benchmark::State& state) {
    const RenderContext context = dense_context(RenderPass::NoSymbols);
    std::vector<DrawCommand> list;
    for (auto _ : state) {
        list.clear();
        benchmark::DoNotOptimize(draw_layers(context, list));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["features"] = static_cast<double>(feature_count(*dense().tile));
}
BENCHMARK(BM_DrawLayersNoSymbols)->Unit(benchmark::kMicrosecond);

// 1,000 named points spread over the tile, on one symbol layer.
struct LabelFixture {
    std::shared_ptr<const Style> style;
    std::vector<TileLayer> layers;

    LabelFixture() {
        auto parsed = parse_style(nlohmann::json::parse(R"({"version": 8, "sources": {"s": {"type": "vector", "tiles": []}},
            "layers": [{"id": "n", "type": "symbol", "source": "s", "source-layer": "p",
                        "layout": {"text-field": ["get", "name"], "text-size": 12}}]})"));
        if (!parsed) std::abort();
        style = std::make_shared<const Style>(std::move(parsed).value());
        TileLayer layer{"p", {}, 2, 4096};
        for (int i = 0; i < 1000; ++i) {
            TileFeature f;
            f.points = {{static_cast<double>((i * 397) % 4096), static_cast<double>((i * 211) % 4096)}};
            f.part_starts = {0};
            f.geometry_type = 1;
            f.properties["name"] = ExprValue("Place " + std::to_string(i));
            layer.features.push_back(std::move(f));
        }
        layers = {std::move(layer)};
    }

    RenderContext context(std::shared_ptr<const DecodedTile> tile) const {
        RenderContext c;
        c.style = style;
        c.camera = Camera{0, 0, 512, 512, 5, 0};
        c.groups = {TileGroup{"s", {{0, 0, 512, 512}}, std::move(tile), 0, 0, 512, 512}};
        c.measurer = estimating_measurer();
        return c;
    }

    void place(const RenderContext& c) const {
        const StyleLayer& layer = style->layers[0];
        CollisionGrid grid(ScreenRect{0, 0, 512, 512});
        Stats stats;
        std::vector<PlacedLabel> placed;
        EvalContext layer_context{.zoom = 5};
        place_symbol_layer(placed, c, 0, layer, *layer.kind.as<LayerType::Symbol>()->properties, layer_context, grid,
                           stats);
        benchmark::DoNotOptimize(placed.data());
    }
};

void BM_PlaceLabelsCold(benchmark::State& state) {
    LabelFixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        auto tile = std::make_shared<const DecodedTile>(fixture.layers, TileId{5, 0, 0});
        RenderContext c = fixture.context(tile);
        state.ResumeTiming();
        fixture.place(c);
    }
}
BENCHMARK(BM_PlaceLabelsCold)->Unit(benchmark::kMicrosecond);

void BM_PlaceLabelsWarm(benchmark::State& state) {
    LabelFixture fixture;
    auto tile = std::make_shared<const DecodedTile>(fixture.layers, TileId{5, 0, 0});
    RenderContext c = fixture.context(tile);
    fixture.place(c);
    for (auto _ : state) fixture.place(c);
}
BENCHMARK(BM_PlaceLabelsWarm)->Unit(benchmark::kMicrosecond);

void BM_QueryFeatures(benchmark::State& state) {
    const RenderContext context = dense_context(RenderPass::All);
    for (auto _ : state) {
        benchmark::DoNotOptimize(query_features(*context.style, context.camera, context.groups, 256, 256));
    }
}
BENCHMARK(BM_QueryFeatures)->Unit(benchmark::kMicrosecond);

}  // namespace
