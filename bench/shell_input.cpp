// The gesture handlers' cost per event and the scaling of list change runs.
//
// Drag updates and touch events go through the handler bodies (the machine
// step over the widget's gesture record and the carrying out of its answer)
// into a counting event sink; the peer in the same run builds the same
// event and calls the sink directly, which is all a handler could do at
// the least. The handlers are meant to stay within 3 × the peer's time per
// event.
//
// list_change_runs over 10,000 and 100,000 mixed edits: no peer runs here
// (the comparison is with itself); ten times the edits are meant to take
// at most 11 times the time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "ratio_reporter.h"
#include "vesk/toolkit_gtk/input/gestures.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/scroll/scroll_targets.h"

namespace {

using namespace vesk_toolkit_gtk;
using vesk_core::GestureKind;
namespace event = vesk_core::event;

constexpr int kEvents = 100'000;
std::uint64_t g_count = 0;

void install_counting_sink() {
    install_event_sink([](std::uint64_t, vesk_core::NodeEvent e) {
        g_count += e.kind();
        benchmark::DoNotOptimize(e);
    });
}

// The sink as installed, called the way emit_node_event would be, without
// a handler in front of it.
void sink_directly(std::uint64_t node, vesk_core::NodeEvent e) { emit_node_event(node, std::move(e)); }

void handler_drags(benchmark::State& state) {
    install_counting_sink();
    auto record = std::make_shared<GestureRecord>();
    record_kind(*record, 7, GestureKind::Drag);
    for (auto _ : state) {
        apply_gesture_effects(nullptr, record, drag_begin(*record, 10, 10));
        for (int i = 0; i < kEvents; ++i)
            apply_gesture_effects(nullptr, record, drag_update(*record, i * 0.01, 1.0));
        apply_gesture_effects(nullptr, record, drag_end(*record, 1, 1, std::nullopt));
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void direct_drags(benchmark::State& state) {
    install_counting_sink();
    for (auto _ : state) {
        sink_directly(7, event::Drag{10, 10, 0, 0, 0});
        for (int i = 0; i < kEvents; ++i) sink_directly(7, event::Drag{10 + i * 0.01, 11, i * 0.01, 1.0, 1});
        sink_directly(7, event::Drag{11, 11, 1, 1, 2});
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void handler_touches(benchmark::State& state) {
    install_counting_sink();
    auto record = std::make_shared<GestureRecord>();
    record_kind(*record, 8, GestureKind::Touches);
    int first = 0;
    int second = 0;
    apply_gesture_effects(nullptr, record,
                          touch_event(*record, TouchSample{true, &first, 1, 1, 1, kTouchBegan, kPointerTouch}));
    apply_gesture_effects(nullptr, record,
                          touch_event(*record, TouchSample{true, &second, 5, 5, 1, kTouchBegan, kPointerTouch}));
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i)
            apply_gesture_effects(nullptr, record,
                                  touch_event(*record, TouchSample{true, &second, 5.0 + i * 0.01, 5, 1, kTouchMoved,
                                                                   kPointerTouch}));
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void direct_touches(benchmark::State& state) {
    install_counting_sink();
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            event::Touches touches;
            touches.points.reserve(2);
            touches.points.push_back({1, 1, 0, 1, kTouchStationary, kPointerTouch});
            touches.points.push_back({5.0 + i * 0.01, 5, 1, 1, kTouchMoved, kPointerTouch});
            sink_directly(8, std::move(touches));
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

std::vector<vesk_core::RowOp> mixed_edits(std::size_t count) {
    std::mt19937 random(42);
    std::vector<vesk_core::RowOp> edits;
    edits.reserve(count);
    std::uint64_t n = 1'000;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned kind = random() % 3;
        if (kind == 0 || n < 2) {
            edits.push_back(vesk_core::RowOp::insert(random() % (n + 1)));
            ++n;
        } else if (kind == 1) {
            edits.push_back(vesk_core::RowOp::remove(random() % n));
            --n;
        } else {
            edits.push_back(vesk_core::RowOp::move(random() % n, random() % n));
        }
    }
    return edits;
}

std::uint64_t count_after(std::uint64_t before, const std::vector<vesk_core::RowOp>& edits) {
    for (const auto& e : edits) {
        if (e.tag == vesk_core::RowOpTag::Insert) ++before;
        if (e.tag == vesk_core::RowOpTag::Remove) --before;
    }
    return before;
}

void change_runs(benchmark::State& state) {
    const auto edits = mixed_edits(static_cast<std::size_t>(state.range(0)));
    const std::uint64_t after = count_after(1'000, edits);
    for (auto _ : state) {
        auto runs = list_change_runs(1'000, edits, after);
        benchmark::DoNotOptimize(runs);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(handler_drags)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_drags)->Unit(benchmark::kMillisecond);
BENCHMARK(handler_touches)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_touches)->Unit(benchmark::kMillisecond);
BENCHMARK(change_runs)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"drags", "touches"}) {
        const double handler = reporter.time_of(std::string("handler_") + name);
        const double direct = reporter.time_of(std::string("direct_") + name);
        if (handler > 0 && direct > 0)
            std::printf("%s: handlers %.1f ns per event, sink directly %.1f ns, ratio %.2f (meant to stay within 3)\n",
                        name, handler * 1e6 / kEvents, direct * 1e6 / kEvents, handler / direct);
    }
    const double small = reporter.time_of("change_runs/10000");
    const double large = reporter.time_of("change_runs/100000");
    if (small > 0 && large > 0)
        std::printf("change runs: 10,000 edits %.3f ms, 100,000 edits %.3f ms, ratio %.2f (meant to stay within 11)\n",
                    small, large, large / small);
    benchmark::Shutdown();
    return 0;
}
