// Event delivery to owner-scoped handlers, beside GObject signal emission
// with as many handlers in the same run, and the cost of decorated builds
// beside the same nodes made by direct tree calls.
//
// deliver/N: one Tap to a node with N handlers registered by
// register_event_handler (the tree's dispatch: the node's list held by one
// reference, one batch, the event read in place); deliver_half_inert/N: half of them belong to a disposed
// owner. gsignal/N: g_signal_emit on a GObject with N connected handlers.
// The program prints, after the runs, each vesk/GObject time ratio, the
// allocations per registration and per delivery (a counting operator new),
// and the decorated/direct build ratio for 10,000 pieces with two modifiers.

// This file replaces the global operator new and delete with malloc and
// free; g++ then sees free() on memory from "new" wherever it inlines a
// delete here and warns, wrongly: both sides are the replacements below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>
#include <glib-object.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "vesk/core/core_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/reactive/owner.h"

namespace {

// Counting allocator: counts while `counting` is set, on this thread only.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vesk_core::NodeEvent;
using vesk_core::NodeId;
namespace event = vesk_core::event;

NodeId fresh_tree() {
    vesk_core::reset_core_state();
    auto mock = std::make_unique<vesk_core::MockToolkit>();
    auto root_view = mock->create_window_root();
    vesk_core::install_tree(std::make_unique<vesk_core::Tree>(std::move(mock), root_view, 400, 300));
    return vesk_core::tree_main_root();
}

NodeId node_with_handlers(int count, bool half_inert, int& hits) {
    const NodeId root = fresh_tree();
    const NodeId node = vesk_core::add_layout_node(root, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
    const auto gone = vesk_reactive::Owner::create();
    for (int i = 0; i < count; ++i) {
        const auto owner = half_inert && i % 2 == 1 ? gone : vesk_reactive::Owner::current();
        vesk_reactive::with_owner(owner, [&] {
            vesk_core::register_event_handler(node, [&hits](const NodeEvent& e) {
                if (e.is<event::Tap>()) ++hits;
            });
        });
    }
    vesk_reactive::Owner::dispose(gone);
    return node;
}

void deliver(benchmark::State& state, bool half_inert) {
    int hits = 0;
    const NodeId node = node_with_handlers(static_cast<int>(state.range(0)), half_inert, hits);
    const NodeEvent tap = event::Tap{1, 2};
    for (auto _ : state) vesk_core::dispatch_event(node.packed(), tap);
    const int live = half_inert ? static_cast<int>(state.range(0) + 1) / 2 : static_cast<int>(state.range(0));
    if (hits != static_cast<long>(state.iterations()) * live) state.SkipWithError("a handler was missed");
    vesk_core::reset_core_state();
}
void deliver_all_live(benchmark::State& state) { deliver(state, false); }
void deliver_half_inert(benchmark::State& state) { deliver(state, true); }

void on_gsignal(GObject*, gpointer data) { ++*static_cast<int*>(data); }

guint vesk_signal() {
    static const guint id = g_signal_new("vesk-bench-event", G_TYPE_OBJECT, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                         nullptr, G_TYPE_NONE, 0);
    return id;
}

void gsignal(benchmark::State& state) {
    const guint id = vesk_signal();
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    int hits = 0;
    for (int i = 0; i < state.range(0); ++i) {
        g_signal_connect(object, "vesk-bench-event", G_CALLBACK(on_gsignal), &hits);
    }
    for (auto _ : state) g_signal_emit(object, id, 0);
    if (hits != static_cast<long>(state.iterations() * state.range(0))) state.SkipWithError("a handler was missed");
    g_object_unref(object);
}

constexpr int kPieces = 10000;

// A wrapper with a layout node of its own around its child.
vesk_pieces::Modifier layout_wrapper() {
    return [](vesk_pieces::BoxedPiece child) -> vesk_pieces::BoxedPiece {
        return vesk_pieces::box_piece(vesk_pieces::FnPiece([child = std::move(child)](NodeId parent) mutable {
            const NodeId node =
                vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
            vesk_pieces::build_boxed(std::move(child), node);
            return node;
        }));
    };
}

NodeId leaf(NodeId parent) {
    return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
}

void decorated_build(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const NodeId root = fresh_tree();
        state.ResumeTiming();
        for (int i = 0; i < kPieces; ++i) {
            vesk_pieces::FnPiece(&leaf).with_modifier(layout_wrapper()).with_modifier(layout_wrapper()).build(root);
        }
    }
    vesk_core::reset_core_state();
}

void direct_build(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const NodeId root = fresh_tree();
        state.ResumeTiming();
        for (int i = 0; i < kPieces; ++i) {
            const NodeId outer = leaf(root);
            const NodeId middle = leaf(outer);
            const NodeId inner = leaf(middle);
            vesk_core::tree_set_alias(inner, outer);
        }
    }
    vesk_core::reset_core_state();
}

BENCHMARK(deliver_all_live)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(deliver_half_inert)->Arg(10)->Arg(100);
BENCHMARK(gsignal)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(decorated_build)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_build)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, by name, beside the console output.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void print_allocations() {
    int hits = 0;
    const NodeId root = fresh_tree();
    const NodeId node = vesk_core::add_layout_node(root, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
    // Registrations: the handler record alone (the node's list grows by
    // doubling, which one registration in a power of two pays for, and the
    // first one makes the shared list).
    constexpr int kHandlers = 64;
    std::size_t registration_total = 0;
    for (int i = 0; i < kHandlers; ++i) {
        allocations = 0;
        counting = true;
        vesk_core::register_event_handler(node, [&hits](const NodeEvent&) { ++hits; });
        counting = false;
        registration_total += allocations;
    }
    // Deliveries of an event whose text needs the heap, so any copy shows.
    const NodeEvent text = event::TextChanged{std::string(64, 'x')};
    vesk_core::dispatch_event(node.packed(), text);  // warm up
    allocations = 0;
    counting = true;
    vesk_core::dispatch_event(node.packed(), text);
    counting = false;
    std::printf("allocations: %.2f per registration (%d registrations on one node); %zu per delivery to %d "
                "live handlers (the list is held by one reference and the event read in place: 0 expected)\n",
                static_cast<double>(registration_total) / kHandlers, kHandlers, allocations, kHandlers);
    vesk_core::reset_core_state();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& a, const std::string& b) {
        auto x = reporter.times.find(a), y = reporter.times.find(b);
        if (x == reporter.times.end() || y == reporter.times.end() || y->second == 0) return;
        std::printf("%s / %s = %.2f\n", a.c_str(), b.c_str(), x->second / y->second);
    };
    for (const char* n : {"1", "10", "100"}) ratio(std::string("deliver_all_live/") + n, std::string("gsignal/") + n);
    for (const char* n : {"10", "100"}) ratio(std::string("deliver_half_inert/") + n, std::string("gsignal/") + n);
    ratio("decorated_build", "direct_build");
    print_allocations();
    benchmark::Shutdown();
    return 0;
}
