// Toolbar rebuilds: re-declaring a bar with fresh handler ids (the stable
// ids make it send nothing), changing one toggle (one update), and bars of
// 100 and 1,000 items shuffled and reversed. Each case runs beside a naive
// rebuild of the same bars in this program, one that removes every shown
// item and puts every new one; counters report the ops (and updates) per
// rebuild and the time per item, so the growth from 100 to 1,000 items can
// be read off directly; after the run the program prints that growth for
// the diff and the naive rebuild of the shuffled and reversed bars.
//
// The naive rebuild is a strawman that shows what the diff saves; no peer
// library runs here. The comparison with native header-bar widget churn
// belongs with the GTK backend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ratio_reporter.h"
#include "vesk/core/core_state.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/toolbar/toolbar_rebuild.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"

namespace {

using namespace vesk_core;
using Kind = ToolbarItemKind;

std::vector<ToolbarItem> make_bar(std::size_t n) {
    std::vector<ToolbarItem> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        items[i].id = "item" + std::to_string(i);
        items[i].label = items[i].id;
        items[i].kind = i % 3 == 0 ? Kind{Kind::Toggle{false}} : Kind{Kind::Button{}};
    }
    return items;
}

std::vector<HeaderOp> naive_ops(const std::vector<ToolbarItem>& old_items, const std::vector<ToolbarItem>& new_items) {
    std::vector<HeaderOp> ops;
    ops.reserve(old_items.size() + new_items.size());
    for (const ToolbarItem& item : old_items) ops.push_back(HeaderOp{HeaderOp::Remove{item.id}});
    for (std::size_t i = 0; i < new_items.size(); ++i) ops.push_back(HeaderOp{HeaderOp::Put{new_items[i], i}});
    return ops;
}

enum class Change { Shuffle, Reverse };

std::vector<ToolbarItem> changed(const std::vector<ToolbarItem>& items, Change change) {
    std::vector<ToolbarItem> out = items;
    if (change == Change::Reverse) {
        std::reverse(out.begin(), out.end());
    } else {
        std::mt19937 rng(42);
        std::shuffle(out.begin(), out.end(), rng);
    }
    return out;
}

void report(benchmark::State& state, std::size_t items, std::size_t ops) {
    state.counters["ops"] = static_cast<double>(ops);
    // Seconds per item per rebuild.
    state.counters["per_item"] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DiffReordered(benchmark::State& state) {
    const auto old_items = make_bar(static_cast<std::size_t>(state.range(0)));
    const auto new_items = changed(old_items, static_cast<Change>(state.range(1)));
    std::size_t ops = 0;
    for (auto _ : state) {
        ToolbarDiff diff = diff_toolbar(old_items, new_items);
        ops = diff.ops.size() + diff.updates.size();
        benchmark::DoNotOptimize(diff);
    }
    report(state, old_items.size(), ops);
}

void BM_NaiveReordered(benchmark::State& state) {
    const auto old_items = make_bar(static_cast<std::size_t>(state.range(0)));
    const auto new_items = changed(old_items, static_cast<Change>(state.range(1)));
    std::size_t ops = 0;
    for (auto _ : state) {
        auto all = naive_ops(old_items, new_items);
        ops = all.size();
        benchmark::DoNotOptimize(all);
    }
    report(state, old_items.size(), ops);
}

// A tree over the mock with one bar of `n` items contributed once.
struct BarFixture {
    explicit BarFixture(std::size_t n) {
        reset_core_state();
        auto toolkit = std::make_unique<MockToolkit>();
        mock = toolkit.get();
        ViewRef window = toolkit->create_window_root();
        install_tree(std::make_unique<Tree>(std::move(toolkit), window, 800, 600));
        items = make_bar(n);
        for (ToolbarItem& item : items) item.action = register_toolbar_action([](const ToolbarEvent&) {});
        key = add_toolbar_items({}, items);
    }
    ~BarFixture() { reset_core_state(); }
    MockToolkit* mock = nullptr;
    std::vector<ToolbarItem> items;
    std::uint64_t key = 0;
};

void BM_RebuildFreshIds(benchmark::State& state) {
    BarFixture bar(static_cast<std::size_t>(state.range(0)));
    std::size_t ops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (ToolbarItem& item : bar.items) item.action = register_toolbar_action([](const ToolbarEvent&) {});
        bar.mock->clear_header_records();
        state.ResumeTiming();
        set_toolbar_items(bar.key, bar.items);
        state.PauseTiming();
        ops = bar.mock->last_header_ops().size() * bar.mock->header_op_calls().size() +
              bar.mock->performed_updates().size();
        state.ResumeTiming();
    }
    report(state, bar.items.size(), ops);
}

void BM_RebuildOneToggle(benchmark::State& state) {
    BarFixture bar(static_cast<std::size_t>(state.range(0)));
    std::size_t ops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* toggle = bar.items[0].kind.get_if<Kind::Toggle>();
        toggle->on = !toggle->on;
        bar.mock->clear_header_records();
        state.ResumeTiming();
        set_toolbar_items(bar.key, bar.items);
        state.PauseTiming();
        ops = bar.mock->header_op_calls().size() + bar.mock->performed_updates().size();
        state.ResumeTiming();
    }
    report(state, bar.items.size(), ops);
}

// What the naive rebuild sends for the same two cases: every item out and in.
void BM_NaiveRebuild(benchmark::State& state) {
    const auto items = make_bar(static_cast<std::size_t>(state.range(0)));
    std::size_t ops = 0;
    for (auto _ : state) {
        auto all = naive_ops(items, items);
        ops = all.size();
        benchmark::DoNotOptimize(all);
    }
    report(state, items.size(), ops);
}

}  // namespace

BENCHMARK(BM_DiffReordered)->ArgsProduct({{100, 1000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveReordered)->ArgsProduct({{100, 1000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildFreshIds)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildOneToggle)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveRebuild)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

namespace {

// Time per item at 1,000 items over that at 100, from the medians when the
// run was repeated; 0 when either figure is missing (a filtered run).
double per_item_growth(const vesk_bench::RatioReporter& reporter, const std::string& name, const char* change) {
    const auto time_of = [&](const std::string& run) {
        const double median = reporter.time_of(run + "_median");
        return median > 0 ? median : reporter.time_of(run);
    };
    const double small = time_of(name + "/100/" + change);
    const double large = time_of(name + "/1000/" + change);
    return small > 0 && large > 0 ? (large / 1000) / (small / 100) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [label, change] : {std::pair{"shuffled", "0"}, std::pair{"reversed", "1"}}) {
        const double diff = per_item_growth(reporter, "BM_DiffReordered", change);
        const double naive = per_item_growth(reporter, "BM_NaiveReordered", change);
        if (diff > 0 && naive > 0) {
            std::printf("time per item from 100 to 1,000 items, %s: diff %.2fx, naive rebuild %.2fx\n", label, diff,
                        naive);
        }
    }
    benchmark::Shutdown();
    return 0;
}
