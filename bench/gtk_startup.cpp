// Start-up of a window, in fresh child processes (the toolkit's start-up
// runs once per process), under the private display and bus of
// testing/with-display-bus (cairo renderer); the program wraps itself in it.
//
// - bare_window: a bare AdwApplicationWindow with one label (the peer).
// - framework_window: the framework's run with GtkToolkit and a root of one
//   label node: fonts, the application, the main window's assembly, the
//   element tree and the first layout.
// - bare_window_20_labels / framework_window_20_labels: the same with 20
//   labels (a box of labels against a container of 20 label nodes).
// Each iteration spawns one child and times it from the spawn to its first
// "after-paint"; the child then reports its VmRSS. After the runs the
// program prints the median times, their ratio (meant to stay within 1.3)
// and the difference in resident memory (meant to stay within 40 MiB).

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

struct Sample {
    double seconds = 0;
    long rss_kib = 0;
};

std::vector<Sample> g_bare;
std::vector<Sample> g_framework;
std::vector<Sample> g_bare_labels;
std::vector<Sample> g_framework_labels;

// Spawns the child and waits for its "PAINTED <kB>" line.
Sample spawn_until_painted(const char* mode) {
    const vesk_bench::ChildLine line = vesk_bench::spawn_until_line(VESK_GTK_CHILD, mode, "PAINTED");
    return Sample{line.seconds, static_cast<long>(line.value)};
}

void run_mode(benchmark::State& state, const char* mode, std::vector<Sample>& samples) {
    for (auto _ : state) {
        Sample sample = spawn_until_painted(mode);
        if (sample.seconds <= 0) {
            state.SkipWithError("the child never painted");
            return;
        }
        samples.push_back(sample);
        state.SetIterationTime(sample.seconds);
    }
}

void BM_bare_window(benchmark::State& state) { run_mode(state, "bare", g_bare); }
BENCHMARK(BM_bare_window)->Name("bare_window")->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BM_framework_window(benchmark::State& state) { run_mode(state, "framework", g_framework); }
BENCHMARK(BM_framework_window)
    ->Name("framework_window")
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

void BM_bare_labels(benchmark::State& state) { run_mode(state, "bare-labels", g_bare_labels); }
BENCHMARK(BM_bare_labels)->Name("bare_window_20_labels")->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BM_framework_labels(benchmark::State& state) { run_mode(state, "framework-labels", g_framework_labels); }
BENCHMARK(BM_framework_labels)
    ->Name("framework_window_20_labels")
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

}  // namespace

using vesk_bench::median;

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_GTK_STARTUP_WRAPPED", "gtk_startup");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto seconds = [](const Sample& s) { return s.seconds; };
    auto rss = [](const Sample& s) { return static_cast<double>(s.rss_kib); };
    const double bare_time = median(g_bare, seconds);
    const double framework_time = median(g_framework, seconds);
    if (bare_time > 0 && framework_time > 0) {
        const double bare_rss = median(g_bare, rss) / 1024.0;
        const double framework_rss = median(g_framework, rss) / 1024.0;
        std::printf("spawn to first paint, median of %d: bare window %.3f s, framework window %.3f s, ratio %.2f "
                    "(meant to stay within 1.3)\n",
                    kRuns, bare_time, framework_time, framework_time / bare_time);
        std::printf("resident memory at first paint: bare window %.1f MiB, framework window %.1f MiB, "
                    "difference %+.1f MiB (meant to stay within 40)\n",
                    bare_rss, framework_rss, framework_rss - bare_rss);
    }
    const double bare_labels = median(g_bare_labels, seconds);
    const double framework_labels = median(g_framework_labels, seconds);
    if (bare_labels > 0 && framework_labels > 0) {
        std::printf("with 20 labels, median of %d: bare window %.3f s, framework window %.3f s, ratio %.2f "
                    "(meant to stay within 1.3)\n",
                    kRuns, bare_labels, framework_labels, framework_labels / bare_labels);
    }
    benchmark::Shutdown();
    return 0;
}
