// Map frames: recording and rasterizing a tile, the steady frame, and the
// map window on screen. The program runs itself under
// testing/with-display-bus (a private display and bus, cairo renderer).
//
// - BM_RecordRasterDense records the densest level-5 tile of the bundled
//   map (record_tile, the raster task's pass without symbols), encodes the
//   picture into the command stream and rasterizes it at 2x (a 1024 x 1024
//   bitmap) through the shell's player into the backend's image table, as
//   a raster task does. Its peer, BM_CairoDirectDense, draws the same
//   tile's polygons and lines straight with cairo into a 1024 x 1024
//   surface in the same run; the goal is at most 1.5 times its time.
//   BM_RecordTileDense is the recording and encoding alone.
// - BM_SteadyFrame paints a 1280 x 800 frame of the bundled style whose
//   tiles, rasters and label bitmap are all current (a mock toolkit: the
//   frame's own cost). No peer exists; the budget is 0.2 ms.
// - map_window / bare_window: fresh children of the map's display-test
//   helper, timed from spawn to the first frame of a 1024 x 768 window
//   (the map piece over the bundled map, against a bare libadwaita window
//   holding an empty drawing area), with their resident memory then. Goal:
//   at most 1.3 times the bare window's time and 40 MiB more.
// - world_idle: in a fresh child, the time from the map window's first
//   frame until the world at zoom 1 is idle (Ready, no tile load, every
//   raster and the label bitmap current). Goal: 1 s.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtk/gtk.h>

#include "child_line.h"
#include "display_bus.h"
#include "map_bench_tiles.h"
#include "median.h"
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
#include "vesk/toolkit_gtk/shell/draw_export.h"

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

// An image id far above those a view hands out; each iteration replaces
// the previous bitmap under it.
constexpr std::uint64_t kBenchRaster = 1ull << 40;

void BM_RecordRasterDense(benchmark::State& state) {
    const DenseTile& d = dense();
    const std::vector<ServingTile> inputs{{"world", d.tile}};
    for (auto _ : state) {
        Picture picture = record_tile(d.style, d.tile->tile(), inputs, nullptr, d.tile->tile().z);
        const auto stream = vesk_spec::encode_draw_commands(picture.commands);
        const vesk_core::RasterOutcome outcome =
            vesk_toolkit_gtk::render_raster(kBenchRaster, &stream, picture.width, picture.height, 2.0);
        if (!std::holds_alternative<vesk_core::ImageInfo>(outcome)) {
            state.SkipWithError("the raster failed");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_RecordRasterDense)->Unit(benchmark::kMicrosecond);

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

// Start-up of the map window, in fresh children.
constexpr int kRuns = 8;

struct Sample {
    double seconds = 0;
    double value = 0;
};
std::vector<Sample> g_map_window;
std::vector<Sample> g_bare_window;
std::vector<Sample> g_world_idle;

void run_child(benchmark::State& state, const char* mode, const char* word, std::vector<Sample>& samples) {
    for (auto _ : state) {
        const vesk_bench::ChildLine line = vesk_bench::spawn_until_line(VESK_MAP_CHILD, mode, word);
        if (line.seconds <= 0) {
            state.SkipWithError("the child never reported");
            return;
        }
        samples.push_back({line.seconds, line.value});
        state.SetIterationTime(line.seconds);
    }
}

void BM_MapWindowFirstFrame(benchmark::State& state) { run_child(state, "paint", "PAINTED", g_map_window); }
BENCHMARK(BM_MapWindowFirstFrame)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_BareWindowFirstFrame(benchmark::State& state) { run_child(state, "bare", "PAINTED", g_bare_window); }
BENCHMARK(BM_BareWindowFirstFrame)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_WorldIdleAfterFirstFrame(benchmark::State& state) { run_child(state, "idle", "IDLE", g_world_idle); }
BENCHMARK(BM_WorldIdleAfterFirstFrame)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_MAP_FRAMES_WRAPPED", "map_frames"))
        return failed;
    // The rasters go into the backend's image table as textures.
    gtk_init();
    benchmark::Initialize(&argc, argv);
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double recorded = reporter.time_of("BM_RecordTileDense");
    const double rastered = reporter.time_of("BM_RecordRasterDense");
    const double cairo = reporter.time_of("BM_CairoDirectDense");
    if (rastered > 0 && cairo > 0) {
        std::printf("dense z5 tile: record %.1f us, record and rasterize at 2x %.1f us, cairo straight at 1024 px "
                    "%.1f us, ratio %.2f (goal 1.5)\n",
                    recorded, rastered, cairo, rastered / cairo);
    }
    std::printf("steady frame, every raster cached: %.3f ms (budget 0.2 ms)\n",
                reporter.time_of("BM_SteadyFrame") / 1000.0);
    auto seconds = [](const Sample& s) { return s.seconds; };
    auto value = [](const Sample& s) { return s.value; };
    const double map_s = vesk_bench::median(g_map_window, seconds);
    const double bare_s = vesk_bench::median(g_bare_window, seconds);
    if (map_s > 0 && bare_s > 0) {
        const double map_mib = vesk_bench::median(g_map_window, value) / 1024.0;
        const double bare_mib = vesk_bench::median(g_bare_window, value) / 1024.0;
        std::printf("map window to its first frame: %.3f s, %.1f MiB; bare window %.3f s, %.1f MiB; ratio %.2f "
                    "(goal 1.3), %.1f MiB more (goal 40)\n",
                    map_s, map_mib, bare_s, bare_mib, map_s / bare_s, map_mib - bare_mib);
    }
    const double idle_ms = vesk_bench::median(g_world_idle, value);
    if (idle_ms > 0) std::printf("first frame to an idle world at zoom 1: %.0f ms (goal 1000 ms)\n", idle_ms);
    benchmark::Shutdown();
    return 0;
}
