// The map view's hot paths. No peer library exists for these: they are the
// view's own bookkeeping, so the figures are reported against the budgets
// the view promises instead of a ratio.
//
// - 1,000 pinch events between two display frames, then the frame: every
//   event only replaces the pending camera, so the burst costs one commit
//   (counted) and should stay within 1 ms in all.
// - covering_tiles at zoom 22 for a 3840 x 2160 view rotated by 30 degrees
//   (about a hundred tiles): within 20 microseconds.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/piece_map/map_state.h"
#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/view/gestures.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "ratio_reporter.h"

namespace {

using namespace vesk_piece_map_canvas;

constexpr const char* kEmptyStyle = R"({"version": 8, "sources": {}, "layers": []})";

// Fixture that installs process-wide core state, so one instance is meant to live at a time.
// Frames and reactive turns happen only where the benchmark asks for them.
struct ViewBench {
    ViewBench() {
        vesk_core::reset_core_state();
        auto mock = std::make_unique<vesk_core::MockToolkit>();
        mock->set_recording(vesk_core::MockRecording::Count);
        vesk_core::ViewRef root_view = mock->create_window_root();
        auto tree = std::make_unique<vesk_core::Tree>(std::move(mock), root_view, 800, 600);
        root = tree->main_root();
        vesk_core::install_tree(std::move(tree));
        // With an empty scheduler nothing runs a turn on its own; pending reactive work waits for
        // an explicit run_turn().
        vesk_reactive::Runtime::install_turn_scheduler([] {});
        owner = vesk_reactive::Owner::create();
        vesk_reactive::set_current_owner(owner);
        // Stands in for the display: requested ticks queue up until frame() runs them. The hook
        // captures this, so the fixture must stay at one address, and the returned handle cancels
        // nothing, so a queued tick stays queued.
        vesk_core::set_frame_request_hook([this](vesk_core::NodeId, vesk_core::TickHandler tick) {
            ticks.push_back(std::move(tick));
            return vesk_core::CancelHandle([] {});
        });
        map.emplace(vesk_piece_map::MapState::create(2.35, 48.85, 8));
        view = create_map_view_state(kEmptyStyle, MapViewOptions::create(*map), root);
        set_viewport(*view, 1280, 800);
        // The effect subscribes to center alone, so commits counts turns in which the center
        // changed, however many times it was set in between.
        vesk_reactive::Effect::create([this] {
            map->center.get();
            ++commits;
        });
        // Settles the setup work, including the effect's first run, before the counter is zeroed;
        // otherwise setup would be counted as a commit.
        vesk_reactive::Runtime::run_turn();
        commits = 0;
    }
    ~ViewBench() {
        // The owner goes first, while the view and the installed tree still exist for its cleanups
        // to use.
        vesk_reactive::Owner::dispose(owner);
        view.reset();
        vesk_core::reset_core_state();
    }
    void frame(double t) {
        // Taking the queue before running it lets a tick request another frame: the request lands
        // in the emptied member and waits for the next call, and the vector being iterated never
        // grows.
        std::vector<vesk_core::TickHandler> due = std::move(ticks);
        ticks.clear();
        for (auto& tick : due) tick(vesk_core::TickInfo{std::nullopt, t});
        vesk_reactive::Runtime::run_turn();
    }

    vesk_core::NodeId root;
    vesk_reactive::OwnerKey owner;
    std::optional<vesk_piece_map::MapState> map;
    MapView view;
    std::vector<vesk_core::TickHandler> ticks;
    long commits = 0;
};

void BM_PinchBurstOneFrame(benchmark::State& state) {
    ViewBench bench;
    namespace event = vesk_core::event;
    double t = 0;
    long bursts = 0;
    for (auto _ : state) {
        map_pinch_handler(bench.view, vesk_core::NodeEvent(event::Pinch{1, 640, 400, 0}));
        for (int i = 1; i <= 1000; ++i) {
            // Scale climbs from 1.0005 at i = 1 to 1.5 at i = 1000.
            const double scale = 1 + 0.0005 * i;
            map_pinch_handler(bench.view, vesk_core::NodeEvent(event::Pinch{scale, 640, 400, 1}));
        }
        bench.frame(t += 1);
        ++bursts;
        // Puts the zoom back to the constructor's value so that bursts do not compound. This is
        // inside the timed loop, so its cost is part of the figure.
        bench.map->zoom.set(8);
    }
    state.counters["commits_per_burst"] = static_cast<double>(bench.commits) / static_cast<double>(bursts);
}
BENCHMARK(BM_PinchBurstOneFrame)->Unit(benchmark::kMicrosecond);

void BM_CoveringTilesZoom22Rotated(benchmark::State& state) {
    // Built once outside the loop, so the timing covers the tile computation and its vector's
    // allocation and release, not the camera setup.
    const Camera camera = camera_at(2.35, 48.85, 22, 30, 3840, 2160);
    std::size_t count = 0;
    for (auto _ : state) {
        std::vector<CoveringTile> tiles = covering_tiles(camera, 22);
        count = tiles.size();
        benchmark::DoNotOptimize(tiles.data());
    }
    state.counters["tiles"] = static_cast<double>(count);
}
BENCHMARK(BM_CoveringTilesZoom22Rotated)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The division relies on the kMicrosecond unit given at registration: 850 us becomes 0.85 ms.
    // Changing that unit means changing this line too.
    const double burst = reporter.time_of("BM_PinchBurstOneFrame") / 1000.0;  // ms
    const double tiles = reporter.time_of("BM_CoveringTilesZoom22Rotated");   // us
    // Budgets are only printed beside the figures; exceeding one leaves the exit status at 0.
    std::printf("pinch burst of 1,000 events and its frame: %.3f ms (budget 1 ms)\n", burst);
    std::printf("covering_tiles, zoom 22, 3840 x 2160 at 30 degrees: %.2f us (budget 20 us)\n", tiles);
    benchmark::Shutdown();
    return 0;
}
