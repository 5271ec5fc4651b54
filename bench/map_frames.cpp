// Map frames: recording a tile for its raster, and the steady frame.
//
// - BM_RecordTileDense records the densest level-5 tile of the bundled map
//   (record_tile, the raster task's pass without symbols) and encodes the
//   picture into the command stream the backend plays; its peer,
//   BM_CairoDirectDense, draws the same tile's polygons and lines straight
//   with cairo into a 1024 x 1024 surface, the bitmap a raster at 2x has.
//   The printed ratio is meant to stay within 1.5 once the raster includes
//   its rasterization through the backend's player. The GTK backend does
//   not play canvas commands or export rasters yet, so this run measures
//   recording and encoding only and says so.
// - BM_SteadyFrame paints a 1280 x 800 frame of the bundled style whose
//   tiles, rasters and label bitmap are all current (a mock toolkit: the
//   frame's own cost). No peer exists; the budget is 0.2 ms.
// - The map window's first frame beside a bare window and the time to an
//   idle world need the backend's canvas playback; until it exists they are
//   reported as skipped.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "map_bench_tiles.h"
#include "ratio_reporter.h"
#include "vesk/async/local_executor.h"
#include "vesk/core/core_state.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/part_http/simulation/simulation.h"
#include "vesk/piece_map/map_state.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/vector_source.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/spec/draw_commands.h"

namespace {

using namespace vesk_piece_map_canvas;

using vesk_bench::bundled_style;
using vesk_bench::bundled_style_text;
using vesk_bench::dense;
using vesk_bench::DenseTile;
using vesk_bench::feature_count;

void BM_RecordTileDense(benchmark::State& state) {
    const DenseTile& d = dense();
    const std::vector<ServingTile> inputs{{"world", d.tile}};
    std::size_t ops = 0;
    for (auto _ : state) {
        Picture picture = record_tile(d.style, d.tile->tile(), inputs, nullptr, d.tile->tile().z);
        ops = picture.commands.size();
        auto stream = vesk_spec::encode_draw_commands(picture.commands);
        benchmark::DoNotOptimize(stream);
    }
    state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_RecordTileDense)->Unit(benchmark::kMicrosecond);

void BM_CairoDirectDense(benchmark::State& state) {
    const DenseTile& d = dense();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 1024);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.88);
        cairo_paint(cr);
        for (const TileLayer& layer : d.tile->layers()) {
            const double scale = 1024.0 / layer.extent;
            for (const TileFeature& feature : layer.features) {
                if (feature.type() != GeomType::Polygon && feature.type() != GeomType::LineString) continue;
                cairo_new_path(cr);
                for (std::size_t part = 0; part < feature.part_count(); ++part) {
                    bool first = true;
                    for (const TilePoint& p : feature.part(part)) {
                        if (first) {
                            cairo_move_to(cr, p.x * scale, p.y * scale);
                            first = false;
                        } else {
                            cairo_line_to(cr, p.x * scale, p.y * scale);
                        }
                    }
                }
                cairo_set_source_rgb(cr, 0.3, 0.5, 0.4);
                if (feature.type() == GeomType::Polygon) {
                    cairo_fill(cr);
                } else {
                    cairo_set_line_width(cr, 2);
                    cairo_stroke(cr);
                }
            }
        }
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["features"] = static_cast<double>(feature_count(*d.tile));
}
BENCHMARK(BM_CairoDirectDense)->Unit(benchmark::kMicrosecond);

// A view over the mock toolkit whose frame finds every raster current.
struct SteadyView {
    SteadyView() {
        vesk_core::reset_core_state();
        auto mock = std::make_unique<vesk_core::MockToolkit>();
        mock->set_recording(vesk_core::MockRecording::Count);
        vesk_core::ViewRef root_view = mock->create_window_root();
        auto tree = std::make_unique<vesk_core::Tree>(std::move(mock), root_view, 1280, 800);
        vesk_core::NodeId root = tree->main_root();
        vesk_core::install_tree(std::move(tree));
        vesk_reactive::Runtime::install_turn_scheduler([] {});
        owner = vesk_reactive::Owner::create();
        vesk_reactive::set_current_owner(owner);
        vesk_core::set_frame_request_hook([](vesk_core::NodeId, vesk_core::TickHandler) {
            return vesk_core::CancelHandle([] {});
        });
        map.emplace(vesk_piece_map::MapState::create(10, 45, 1.5));
        view = create_map_view_state(R"({"version": 8, "sources": {}, "layers": []})", MapViewOptions::create(*map),
                                     root);
        vesk_reactive::Runtime::run_turn();
        const DenseTile& d = dense();
        const Camera camera = frame_camera({10, 45}, 1.5, 0, 1280, 800);
        std::uint64_t image = 1 << 20;
        {
            auto inner = view->inner.borrow_mut();
            inner->style = d.style;
            inner->sources["world"] = d.source;
            for (const CoveringTile& t : covering_tiles(camera, 1)) {
                const TileId id{1, t.x, t.y};
                auto tile = std::make_shared<const DecodedTile>(d.tile->layers(), id);
                inner->tiles[TileKey{"world", id}] = TileSlot::ready(tile);
                RasterEntry entry{{{"world", id}}, vesk_core::ImageHandle(image++, {1024, 1024, 2.0, 0, true}), 0,
                                  false};
                inner->rasters[id] = std::move(entry);
            }
            inner->labels = LabelImage{vesk_core::ImageHandle(image++, {2560, 1600, 2.0, 0, true}), camera, 0};
            inner->label_pass_groups = 1000;
        }
        map->status.set(vesk_piece_map::MapStatus::ready());
        vesk_reactive::Runtime::run_turn();
    }
    ~SteadyView() {
        vesk_reactive::Owner::dispose(owner);
        view.reset();
        vesk_core::reset_core_state();
    }

    vesk_reactive::OwnerKey owner;
    std::optional<vesk_piece_map::MapState> map;
    MapView view;
};

void BM_SteadyFrame(benchmark::State& state) {
    SteadyView steady;
    std::vector<DrawCommand> list;
    std::size_t ops = 0;
    for (auto _ : state) {
        list.clear();
        paint_map(steady.view, list, 1280, 800);
        ops = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time_of("BM_RecordTileDense");
    const double cairo = reporter.time_of("BM_CairoDirectDense");
    if (ours > 0 && cairo > 0) {
        std::printf("dense z5 tile: record and encode %.1f us, cairo straight at 1024 px %.1f us, ratio %.2f "
                    "(goal 1.5 with rasterization; rasterizing through the backend's player is skipped: the GTK "
                    "backend does not play canvas commands yet)\n",
                    ours, cairo, ours / cairo);
    }
    std::printf("steady frame, every raster cached: %.3f ms (budget 0.2 ms)\n",
                reporter.time_of("BM_SteadyFrame") / 1000.0);
    std::printf("map window to its first frame beside a bare window, and first frame to an idle world: skipped "
                "(the GTK backend does not play canvas commands or export rasters yet)\n");
    benchmark::Shutdown();
    return 0;
}
