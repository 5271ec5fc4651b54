// Automation input steps against posting the same events by hand.
//
// Over a mock tree of 5,000 nodes, each pair runs one step through the
// executor (run_step: the id lookup, the visible and settle checks, the
// evidence) and, as its peer, posts the NodeEvents that step posts with
// post_event and Runtime::run_turn directly, on a node found once before
// the loop. The executor's work beyond the events is its own overhead; the
// printed ratios are meant to stay within 1.5.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "mock_tree.h"
#include "ratio_reporter.h"
#include "vesk/core/tree/key.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/executor.h"
#include "vesk/spec/node_sets.h"

namespace {

namespace event = vesk_core::event;
using vesk_core::NodeEvent;
using vesk_core::NodeId;

constexpr int kNodes = 5'000;

// 5,000 boxes under the root, the first one the step's target (laid out
// so it has a visible frame), the last ones what a lookup has to pass.
NodeId wide_tree() {
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    NodeId target;
    for (int i = 0; i < kNodes; ++i) {
        const NodeId node = vesk_core::add_native_node(tree.root, "vesk.box", {}, {});
        vesk_core::with_tree([&](vesk_core::ElementTree& t) {
            tree.mock->set_natural_size(t.native_view(node), vesk_core::Size{20, 10});
        });
        if (i == 0) target = node;
    }
    vesk_core::tree_assign_element_id(target, "target");
    vesk_core::with_tree([](vesk_core::ElementTree& t) {
        t.request_layout();
        t.layout();
    });
    vesk_spec::node_sets_add_input(target.packed());
    vesk_spec::node_sets_add_text_input(target.packed());
    return target;
}

vesk_script::Step step_of(const char* json) {
    auto step = vesk_script::Step::from_json_text(json);
    vesk_bench::check(static_cast<bool>(step), json);
    return std::move(step).value();
}

void run_step_loop(benchmark::State& state, const char* json) {
    wide_tree();
    const vesk_script::Step step = step_of(json);
    for (auto _ : state) {
        const vesk_script::Response answer = vesk_script::run_step(step, 1);
        vesk_bench::check(answer.ok, json);
    }
    vesk_core::reset_core_state();
}

void BM_TapStep(benchmark::State& state) { run_step_loop(state, R"({"op":"tap","id":"target"})"); }
BENCHMARK(BM_TapStep);

void BM_TapByHand(benchmark::State& state) {
    const NodeId node = wide_tree();
    for (auto _ : state) {
        vesk_reactive::Runtime::run_turn();
        vesk_core::post_event(node, NodeEvent(event::Activated{}));
        vesk_core::post_event(node, NodeEvent(event::Tap{10, 5}));
        vesk_reactive::Runtime::run_turn();
    }
    vesk_core::reset_core_state();
}
BENCHMARK(BM_TapByHand);

void BM_KeyStep(benchmark::State& state) { run_step_loop(state, R"({"op":"key","id":"target","key":"a"})"); }
BENCHMARK(BM_KeyStep);

void BM_KeyByHand(benchmark::State& state) {
    const NodeId node = wide_tree();
    for (auto _ : state) {
        vesk_core::KeyInput input("a", vesk_core::Key::character('a').code(), vesk_core::KeyInput::kPressed, 0);
        vesk_core::post_event(node, NodeEvent(event::Key{std::move(input)}));
        vesk_reactive::Runtime::run_turn();
    }
    vesk_core::reset_core_state();
}
BENCHMARK(BM_KeyByHand);

void BM_DragStep(benchmark::State& state) {
    run_step_loop(state, R"({"op":"drag","id":"target","from":[0,0],"to":[100,50],"steps":100})");
}
BENCHMARK(BM_DragStep);

void BM_DragByHand(benchmark::State& state) {
    const NodeId node = wide_tree();
    for (auto _ : state) {
        vesk_core::post_event(node, NodeEvent(event::Drag{0, 0, 0, 0, 0}));
        vesk_reactive::Runtime::run_turn();
        for (int i = 1; i <= 100; ++i) {
            const double t = i / 100.0;
            vesk_core::post_event(node, NodeEvent(event::Drag{100 * t, 50 * t, 100 * t, 50 * t, 1}));
            vesk_reactive::Runtime::run_turn();
        }
        vesk_core::post_event(node, NodeEvent(event::Drag{100, 50, 100, 50, 2}));
        vesk_reactive::Runtime::run_turn();
    }
    vesk_core::reset_core_state();
}
BENCHMARK(BM_DragByHand);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arm : {"Tap", "Key", "Drag"}) {
        const double step = reporter.time_of(std::string("BM_") + arm + "Step");
        const double by_hand = reporter.time_of(std::string("BM_") + arm + "ByHand");
        if (step > 0 && by_hand > 0) {
            std::printf("%s step against its events posted by hand: %.2fx (goal 1.5x)\n", arm, step / by_hand);
        }
    }
    benchmark::Shutdown();
    return 0;
}
