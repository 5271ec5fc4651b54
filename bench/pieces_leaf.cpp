// The leaf pieces' hot path over the mock toolkit, each run checking what
// it sent.
//
// labels_changed: 2,000 labels whose texts read one signal, half of them
// changing with it and half answering the same text whatever it holds; the
// signal changes once per iteration. Only the 1,000 labels whose text
// changed may send an update; the updates sent per iteration are reported.
// labels_rebuilt, its peer in the same run: the same 2,000 labels torn down
// (owner disposed, nodes removed) and built again. The program prints
// labels_changed / labels_rebuilt (aim: at most 0.2).
//
// regroup_1000: one sidebar drop checked on a 1,000-row sidebar with a
// section every 10 rows (a row dragged from the first section into the
// middle of the last one), per operation. No peer exists for it.
//
// nav_flatten_1000: NavModel::flatten of a 1,000-item sidebar (a section
// every 10 items), per operation; the table must hold every row.
// nav_changed_rows_1000: the rows whose presentation differs between two
// flattenings of that sidebar, one title retitled, per operation. No peer
// exists for either.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mock_tree.h"
#include "ratio_reporter.h"
#include "vesk/core/core_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/regroup.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace {

using vesk_core::NodeId;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

constexpr int kLabels = 2'000;

using vesk_bench::check;

vesk_core::MockToolkit* mock = nullptr;

NodeId fresh_tree() {
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    mock = tree.mock;
    return tree.root;
}

// Even labels show the count; odd ones read it but always show the same.
NodeId build_labels(NodeId root, const Signal<int>& count) {
    const NodeId holder = vesk_core::add_layout_node(root, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
    for (int i = 0; i < kLabels; ++i) {
        const bool follows = i % 2 == 0;
        vesk_pieces::Label(vesk_pieces::Source<std::string>::computed([count, follows, i] {
            const int n = count.get();
            return follows ? "row " + std::to_string(i) + ": " + std::to_string(n) : "row " + std::to_string(i);
        })).build(holder);
    }
    return holder;
}

void labels_changed(benchmark::State& state) {
    const NodeId root = fresh_tree();
    Signal<int> count(0);
    build_labels(root, count);
    Runtime::run_turn();
    const std::size_t before = mock->count("update_view");
    for (auto _ : state) {
        count.set(count.get_untracked() + 1);
        Runtime::run_turn();
    }
    const std::size_t sent = mock->count("update_view") - before;
    check(sent == static_cast<std::size_t>(state.iterations()) * (kLabels / 2), "only changed texts are sent");
    state.counters["updates_per_change"] = static_cast<double>(sent) / static_cast<double>(state.iterations());
}
BENCHMARK(labels_changed)->Unit(benchmark::kMicrosecond);

void labels_rebuilt(benchmark::State& state) {
    const NodeId root = fresh_tree();
    Signal<int> count(0);
    for (auto _ : state) {
        const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
        const NodeId holder = vesk_reactive::with_owner(owner, [&] { return build_labels(root, count); });
        vesk_reactive::Owner::dispose(owner);
        vesk_core::tree_remove_node(holder);
    }
    check(vesk_core::tree_child_count(root) == 0, "every label set was removed");
}
BENCHMARK(labels_rebuilt)->Unit(benchmark::kMicrosecond);

void regroup_1000(benchmark::State& state) {
    constexpr std::size_t kRows = 1'000;
    vesk_pieces::SectionModel<std::string> model;
    for (std::size_t i = 0; i < kRows; ++i) {
        model.rows.push_back("route " + std::to_string(i));
        model.section_start.push_back(i % 10 == 0);
        model.section_key.push_back(i % 10 == 0 ? std::optional<std::string>("section " + std::to_string(i / 10))
                                                : std::nullopt);
    }
    const auto movable = std::make_shared<const std::function<vesk_pieces::RowMobility(const std::string&)>>(
        [](const std::string&) { return vesk_pieces::RowMobility::Movable; });
    // Display positions: 11 per section (a header and ten rows).
    const std::size_t from = 2;
    const std::size_t to = 99 * 11 + 5;
    for (auto _ : state) {
        auto outcome = vesk_pieces::regroup_at(model, movable, from, to);
        check(std::holds_alternative<vesk_pieces::RegroupMove<std::string>>(outcome), "the drop is a move");
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(regroup_1000)->Unit(benchmark::kMicrosecond);

struct BenchRoute {
    std::string key;
    std::string_view path() const { return key; }
    static std::optional<BenchRoute> parse(std::string_view text) { return BenchRoute{std::string(text)}; }
    std::optional<vesk_core::Text> title() const { return std::nullopt; }
    friend bool operator==(const BenchRoute&, const BenchRoute&) = default;
};

void nav_flatten_1000(benchmark::State& state) {
    constexpr std::size_t kRows = 1'000;
    std::vector<vesk_pieces::NavItem<BenchRoute>> items;
    items.reserve(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
        vesk_pieces::NavItem<BenchRoute> item(BenchRoute{"route/" + std::to_string(i)}, "Route " + std::to_string(i));
        if (i % 10 == 0) {
            item.section = vesk_pieces::NavSection{"section " + std::to_string(i / 10),
                                                   vesk_core::Text("Section " + std::to_string(i / 10))};
        }
        items.push_back(std::move(item));
    }
    Signal<std::vector<BenchRoute>> path = vesk_reactive::with_owner(
        vesk_reactive::Owner::root(), [] { return Signal<std::vector<BenchRoute>>(std::vector<BenchRoute>{}); });
    const auto model = vesk_pieces::Nav<BenchRoute>(path).items(std::move(items)).make_model();
    for (auto _ : state) {
        auto table = model->flatten();
        check(table.size() == kRows, "every row is in the table");
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(nav_flatten_1000)->Unit(benchmark::kMicrosecond);

void nav_changed_rows_1000(benchmark::State& state) {
    constexpr std::size_t kRows = 1'000;
    auto sidebar = [](std::size_t retitled) {
        std::vector<vesk_pieces::NavItem<BenchRoute>> items;
        items.reserve(kRows);
        for (std::size_t i = 0; i < kRows; ++i) {
            const std::string title = (i == retitled ? "Renamed " : "Route ") + std::to_string(i);
            vesk_pieces::NavItem<BenchRoute> item(BenchRoute{"route/" + std::to_string(i)}, title);
            if (i % 10 == 0) {
                item.section = vesk_pieces::NavSection{"section " + std::to_string(i / 10),
                                                       vesk_core::Text("Section " + std::to_string(i / 10))};
            }
            items.push_back(std::move(item));
        }
        return items;
    };
    Signal<std::vector<BenchRoute>> path = vesk_reactive::with_owner(
        vesk_reactive::Owner::root(), [] { return Signal<std::vector<BenchRoute>>(std::vector<BenchRoute>{}); });
    const auto before = vesk_pieces::Nav<BenchRoute>(path).items(sidebar(kRows)).make_model()->flatten();
    const auto after = vesk_pieces::Nav<BenchRoute>(path).items(sidebar(500)).make_model()->flatten();
    for (auto _ : state) {
        const std::vector<std::uint32_t> changed = vesk_pieces::changed_rows(before, after);
        check(changed.size() == 1 && changed[0] == 500, "exactly the retitled row changed");
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(nav_changed_rows_1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rebuilt = reporter.time_of("labels_rebuilt");
    std::printf("labels_changed / labels_rebuilt = %.3f (aim: at most 0.2)\n",
                rebuilt > 0 ? reporter.time_of("labels_changed") / rebuilt : 0.0);
    benchmark::Shutdown();
    return 0;
}
