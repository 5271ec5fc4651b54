// Vesk Travel on GTK, in fresh child processes (the launch runs once per
// process) under the private display and bus of testing/with-display-bus
// (cairo renderer); the program wraps itself in it.
//
// - bare_window: a bare AdwApplicationWindow with one label (the peer, the
//   backend's test helper), timed from the spawn to its first after-paint.
// - travel_app: app_main with GtkToolkit (configuration, catalogues, the
//   root view with its 28 pins, the navigation and Discover), timed the same
//   way. The ratio is meant to stay within 2 and the resident memory within
//   80 MiB of the peer's.
// - switch_to_german: on Settings, the locale written to the next frame
//   (meant to stay within 100 ms).
// - discover_to_tokyo: from Discover to Tokyo's planner, to the next frame
//   (meant to stay within 150 ms).
// Each mode runs 10 children; the figures are medians.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_line.h"
#include "display_bus.h"
#include "median.h"
#include "ratio_reporter.h"

namespace {

constexpr int kRuns = 10;
constexpr const char* kEmptyStyle = R"({"version": 8, "sources": {}, "layers": []})";

struct Sample {
    double seconds = 0;  // spawn to the line
    double value = 0;    // the number after the line's word
};

std::vector<Sample> g_bare;
std::vector<Sample> g_app;
std::vector<Sample> g_switch;
std::vector<Sample> g_navigate;

// Spawns `program mode` and waits for a line beginning with `word`.
Sample spawn_until(const char* program, const char* mode, const std::string& word) {
    const vesk_bench::ChildLine line =
        vesk_bench::spawn_until_line(program, mode, word, {{"VESK_MAP_STYLE", kEmptyStyle}});
    return Sample{line.seconds, line.value};
}

// One child per iteration; the iteration's time is the spawn to the line,
// or with `own_time` the child's own figure in milliseconds.
void run_mode(benchmark::State& state, const char* program, const char* mode, const char* word,
              std::vector<Sample>& samples, bool own_time) {
    for (auto _ : state) {
        const Sample sample = spawn_until(program, mode, word);
        if (sample.seconds <= 0) {
            state.SkipWithError("the child never reported");
            return;
        }
        samples.push_back(sample);
        state.SetIterationTime(own_time ? sample.value / 1000.0 : sample.seconds);
    }
}

void BM_bare_window(benchmark::State& state) { run_mode(state, VESK_GTK_CHILD, "bare", "PAINTED", g_bare, false); }
BENCHMARK(BM_bare_window)->Name("bare_window")->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BM_travel_app(benchmark::State& state) { run_mode(state, VESK_APP_CHILD, "paint", "PAINTED", g_app, false); }
BENCHMARK(BM_travel_app)->Name("travel_app")->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BM_switch(benchmark::State& state) { run_mode(state, VESK_APP_CHILD, "switch", "SWITCH", g_switch, true); }
BENCHMARK(BM_switch)->Name("switch_to_german")->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BM_navigate(benchmark::State& state) {
    run_mode(state, VESK_APP_CHILD, "navigate", "NAVIGATE", g_navigate, true);
}
BENCHMARK(BM_navigate)->Name("discover_to_tokyo")->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

using vesk_bench::median;

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_TRAVEL_APP_WRAPPED", "travel_app");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto seconds = [](const Sample& s) { return s.seconds; };
    auto value = [](const Sample& s) { return s.value; };
    const double bare_time = median(g_bare, seconds);
    const double app_time = median(g_app, seconds);
    if (bare_time > 0 && app_time > 0) {
        const double bare_rss = median(g_bare, value) / 1024.0;
        const double app_rss = median(g_app, value) / 1024.0;
        std::printf("spawn to first paint, median of %d: bare window %.3f s, Vesk Travel %.3f s, ratio %.2f "
                    "(meant to stay within 2)\n",
                    kRuns, bare_time, app_time, app_time / bare_time);
        std::printf("resident memory at first paint: bare window %.1f MiB, Vesk Travel %.1f MiB, difference "
                    "%+.1f MiB (meant to stay within 80)\n",
                    bare_rss, app_rss, app_rss - bare_rss);
    }
    if (!g_switch.empty()) {
        std::printf("switch to German on Settings, to the next frame, median of %d: %.1f ms (meant to stay within "
                    "100)\n",
                    kRuns, median(g_switch, value));
    }
    if (!g_navigate.empty()) {
        std::printf("Discover to Tokyo's planner, to the next frame, median of %d: %.1f ms (meant to stay within "
                    "150)\n",
                    kRuns, median(g_navigate, value));
    }
    benchmark::Shutdown();
    return 0;
}
