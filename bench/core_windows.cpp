// Core window services.
//
// Remembered frames: saving one frame into a 1,000-key "vesk-windows.txt"
// (lock, reread, rewrite, atomic replace with its fsyncs) beside the
// preferences store setting one key in a 1,000-key store (the same read,
// rewrite and replace road) in the same run; the program prints the ratio,
// which should stay within 1.5.
//
// Images: one raster export started, delivered by the mock backend, made
// into a handle and released, per second. No peer exists for this: it
// measures the core's bookkeeping around a backend that answers at once.
//
// The memory-profile sampler: one pass of its loop, measuring the resident
// size from /proc. A counting operator new checks that the pass allocates
// nothing; the benchmark fails if it does.

// This file replaces the global operator new and delete with malloc and
// free; g++ then sees free() on memory from "new" wherever it inlines a
// delete here and warns, wrongly: both sides are the replacements below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "ratio_reporter.h"
#include "vesk/core/frames/remembered_frames.h"
#include "vesk/core/image/images.h"
#include "vesk/core/memory_profile/memory_profile.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/part_preferences/file/preferences.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vesk_core;

constexpr int kKeys = 1000;

std::filesystem::path bench_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-core-windows-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void BM_frames_save_1000_keys(benchmark::State& state) {
    const auto folder = bench_folder() / "frames";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kKeys; ++i) {
        save_window_frame_in(folder, "window-" + std::to_string(i),
                             RememberedFrame{10.0 + i, 20.5, 1040, 860, i % 7 == 0});
    }
    int round = 0;
    for (auto _ : state) {
        const int i = round++ % kKeys;
        save_window_frame_in(folder, "window-" + std::to_string(i),
                             RememberedFrame{static_cast<double>(round), 20.5, 1040, 860, false});
    }
}
BENCHMARK(BM_frames_save_1000_keys)->Name("frames_save_1000_keys")->Unit(benchmark::kMicrosecond);

void BM_preferences_set_1000_keys(benchmark::State& state) {
    const auto folder = bench_folder() / "prefs";
    std::filesystem::create_directories(folder);
    vesk_part_preferences::PreferenceMap map;
    for (int i = 0; i < kKeys; ++i) map["window-" + std::to_string(i)] = "10\t20.5\t1040\t860\t0";
    if (!vesk_part_preferences::preferences_save(map)) state.SkipWithError("the preferences store was not written");
    int round = 0;
    for (auto _ : state) {
        const int i = round++ % kKeys;
        const bool written = vesk_part_preferences::preferences_set("window-" + std::to_string(i),
                                                                    std::to_string(round) + "\t20.5\t1040\t860\t0");
        if (!written) state.SkipWithError("a preference was not written");
    }
}
BENCHMARK(BM_preferences_set_1000_keys)->Name("preferences_set_1000_keys")->Unit(benchmark::kMicrosecond);

void BM_image_round_trip(benchmark::State& state) {
    reset_core_state();
    auto mock = std::make_unique<MockToolkit>();
    mock->set_recording(MockRecording::Count);
    MockToolkit* backend = mock.get();
    ViewRef root = backend->create_window_root();
    install_tree(std::make_unique<Tree>(std::move(mock), root, 800, 600));
    backend->set_event_sink(&event_sink);
    vesk_async::Waker waker;
    for (auto _ : state) {
        auto future = rasterize(nullptr, 64, 32, 2);
        auto answer = future.poll(waker);
        if (!answer || !answer->ok()) {
            state.SkipWithError("the raster was not delivered at once");
            break;
        }
        benchmark::DoNotOptimize(answer->value().id());
    }
    state.SetItemsProcessed(state.iterations());
    if (backend->live_images() != 0) state.SkipWithError("an image was not released");
    reset_core_state();
}
BENCHMARK(BM_image_round_trip)->Name("image_start_deliver_release");

void BM_sampler_pass(benchmark::State& state) {
    restart_memory_profile();
    const MemorySampler sampler;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(memory_sampler_pass(sampler));
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocations_per_pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0) state.SkipWithError("a sampler pass allocated");
    reset_memory_profile();
}
BENCHMARK(BM_sampler_pass)->Name("memory_sampler_pass");

}  // namespace

int main(int argc, char** argv) {
    // The store goes where the frames go; set before any thread starts.
    setenv("VESK_PREFS_DIR", (bench_folder() / "prefs").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double frames = reporter.time_of("frames_save_1000_keys");
    const double prefs = reporter.time_of("preferences_set_1000_keys");
    if (frames > 0 && prefs > 0) {
        std::printf("frames_save_1000_keys / preferences_set_1000_keys = %.2f (target: at most 1.5)\n",
                    frames / prefs);
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(bench_folder(), ec);
    return 0;
}
