// Launch and the main poster.
//
// - Launch to first layout: the activation (mount_root) over the mock
//   toolkit with a root piece of 1,000 label nodes, from the event sink to
//   the first layout and the launch's posts. Each launch runs on a fresh
//   thread (a fresh core record and reactive runtime, as a process has), and
//   that thread then drains the launch's jobs outside the timing. No peer
//   exists for mounting over the mock; the native window's first frame is
//   the GTK backend's figure. The time is printed alone.
// - Main-poster throughput: a chain of jobs, each posting the next through
//   the main poster over GLib's default context, beside a chain of bare
//   g_idle_add callbacks, each adding the next. After the runs the program
//   prints the vesk/GLib ratio per job; it is meant to stay within 1.2.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "ratio_reporter.h"
#include "vesk/core/core_state.h"
#include "vesk/core/main_loop.h"
#include "vesk/core/run.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/poster.h"

namespace {

constexpr int kRootNodes = 1000;
constexpr int kChain = 1000;

class ThousandLabels final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        for (int i = 0; i < kRootNodes; ++i) {
            const vesk_core::NodeId label = vesk_core::tree_create_native_node(
                "vesk.label", vesk_core::LabelProps{{}, "Row " + std::to_string(i)}, vesk_core::LayoutParams{});
            vesk_core::tree_append_child(parent, label);
        }
        return parent;
    }
};

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void BM_launch_to_first_layout(benchmark::State& state) {
    const vesk_core::RootBuilder builder = [] { return std::make_unique<ThousandLabels>(); };
    for (auto _ : state) {
        double seconds = 0;
        std::thread([&] {
            vesk_core::MockToolkit mock;
            mock.set_recording(vesk_core::MockRecording::Count);
            vesk_core::ViewRef content = mock.create_window_root();
            const auto start = std::chrono::steady_clock::now();
            vesk_core::mount_root(mock, builder, std::move(content), 1040, 860);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            drain();
            vesk_core::uninstall_tree();
        }).join();
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_launch_to_first_layout)->Name("launch_to_first_layout")->UseManualTime()->Unit(benchmark::kMillisecond);

void post_hop(int* remaining) {
    vesk_reactive::post_main([remaining] {
        if (--*remaining > 0) post_hop(remaining);
    });
}

void BM_main_poster_chain(benchmark::State& state) {
    for (auto _ : state) {
        int remaining = kChain;
        post_hop(&remaining);
        while (remaining > 0) g_main_context_iteration(nullptr, TRUE);
    }
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_main_poster_chain)->Name("main_poster_chain")->Unit(benchmark::kMicrosecond);

gboolean bare_hop(gpointer data) {
    int* remaining = static_cast<int*>(data);
    if (--*remaining > 0) g_idle_add(bare_hop, remaining);
    return G_SOURCE_REMOVE;
}

void BM_glib_idle_chain(benchmark::State& state) {
    for (auto _ : state) {
        int remaining = kChain;
        g_idle_add(bare_hop, &remaining);
        while (remaining > 0) g_main_context_iteration(nullptr, TRUE);
    }
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_glib_idle_chain)->Name("glib_idle_chain")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    vesk_core::install_main_poster();
    vesk_core::install_delayed_poster();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double poster = reporter.time_of("main_poster_chain");
    const double bare = reporter.time_of("glib_idle_chain");
    if (poster > 0 && bare > 0) {
        std::printf("main poster per job: %.3f us, bare g_idle_add per job: %.3f us, ratio %.2f (meant to stay within 1.2)\n",
                    poster / kChain, bare / kChain, poster / bare);
    }
    if (const double launch = reporter.time_of("launch_to_first_layout/manual_time"); launch > 0) {
        std::printf("launch to first layout, 1,000 nodes over the mock: %.2f ms (no peer)\n", launch);
    }
    benchmark::Shutdown();
    return 0;
}
