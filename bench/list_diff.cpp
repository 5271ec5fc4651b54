// Keyed row diff and list row updates for 10,000 rows: inserting, removing
// and moving one row, appending 100, and a shuffle and a reverse (which take
// the reset path). Each case runs beside a naive rebuild of every row in the
// same program: removing all old rows and inserting all new ones, and for
// the list update a reload that rebinds every bound cell.
//
// The naive rebuild is a strawman that shows what the diff saves, not a
// peer: no peer runs here. The comparison with a real GTK list model update
// is bench/list_views.cpp: the backend's native list against a GtkListView
// whose GtkStringList gets the same splices directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/reactive/owner.h"

namespace {

using namespace vesk_core;
using Keys = std::vector<std::uint64_t>;

constexpr std::uint64_t kRows = 10'000;

enum Case : int { InsertOne, RemoveOne, MoveOne, Append100, Shuffle, Reverse };

std::pair<Keys, Keys> keys_for(int which) {
    Keys before(kRows);
    for (std::uint64_t i = 0; i < kRows; ++i) before[i] = i + 1;
    Keys after = before;
    switch (which) {
        case InsertOne: after.insert(after.begin() + kRows / 2, 900'000); break;
        case RemoveOne: after.erase(after.begin() + kRows / 2); break;
        case MoveOne: std::rotate(after.begin() + 10, after.begin() + 11, after.begin() + 9'000); break;
        case Append100: for (std::uint64_t i = 0; i < 100; ++i) after.push_back(900'000 + i); break;
        case Shuffle: std::shuffle(after.begin(), after.end(), std::mt19937_64(7)); break;
        case Reverse: std::reverse(after.begin(), after.end()); break;
    }
    return {before, after};
}

const char* case_name(int which) {
    static const char* names[] = {"insert_one", "remove_one", "move_one", "append_100", "shuffle", "reverse"};
    return names[which];
}

std::vector<RowOp> naive_ops(const Keys& before, const Keys& after) {
    std::vector<RowOp> ops;
    ops.reserve(before.size() + after.size());
    for (std::size_t i = before.size(); i > 0; --i) ops.push_back(RowOp::remove(i - 1));
    for (std::size_t i = 0; i < after.size(); ++i) ops.push_back(RowOp::insert(i));
    return ops;
}

void BM_KeyedDiff(benchmark::State& state) {
    const auto [before, after] = keys_for(static_cast<int>(state.range(0)));
    state.SetLabel(case_name(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        RowDiff diff = keyed_row_diff(before, after);
        benchmark::DoNotOptimize(diff);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(after.size()));
}

void BM_NaiveRebuildOps(benchmark::State& state) {
    const auto [before, after] = keys_for(static_cast<int>(state.range(0)));
    state.SetLabel(case_name(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        auto ops = naive_ops(before, after);
        benchmark::DoNotOptimize(ops);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(after.size()));
}

// A registered list over the mock with 40 bound cells (a screenful).
struct ListFixture {
    Keys items;
    NodeId list;
    std::uint64_t rebinds = 0;

    explicit ListFixture(Keys initial) : items(std::move(initial)) {
        reset_core_state();
        auto mock = std::make_unique<MockToolkit>();
        MockToolkit* m = mock.get();
        m->set_recording(MockRecording::Count);  // its figures time the diff, not a growing call log
        ViewRef root_view = m->create_window_root();
        install_tree(std::make_unique<Tree>(std::move(mock), root_view, 400, 800));
        list = with_tree([](ElementTree& t) {
            NodeId l = t.create_node("vesk.list", std::any{}, std::make_shared<NativeLayout>(), {}, true, true, {});
            t.append_child(t.main_root(), l);
            return l;
        });
        ListConfig c;
        c.row_count = [this] { return static_cast<std::uint64_t>(items.size()); };
        c.item_key = [this](std::uint64_t i) { return items[i]; };
        c.build_row = [this](std::uint64_t, NodeId) {
            return RowContent{vesk_reactive::Owner::create(), [this](std::uint64_t) { ++rebinds; }};
        };
        list_register(list, std::move(c));
        auto callbacks = with_tree([&](ElementTree& t) { return m->list_callbacks(t.native_view(list)); });
        for (std::uint64_t row = 0; row < 40; ++row) callbacks->bind(row, m->create_view("vesk.row", {}, 0));
    }
    ~ListFixture() { reset_core_state(); }
};

void BM_ListUpdate(benchmark::State& state) {
    auto [before, after] = keys_for(static_cast<int>(state.range(0)));
    state.SetLabel(case_name(static_cast<int>(state.range(0))));
    ListFixture f(before);
    const RowSnapshot old_rows{before, std::nullopt}, new_rows{after, std::nullopt};
    for (auto _ : state) {
        f.items = after;
        benchmark::DoNotOptimize(list_update_rows(f.list, old_rows, new_rows));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(after.size()));
}

void BM_ListNaiveRebuild(benchmark::State& state) {
    auto [before, after] = keys_for(static_cast<int>(state.range(0)));
    state.SetLabel(case_name(static_cast<int>(state.range(0))));
    ListFixture f(before);
    for (auto _ : state) {
        f.items = after;
        auto ops = naive_ops(before, after);
        with_tree([&](ElementTree& t) { t.list_apply_ops(f.list, ops); });
        rebind_cells_after_update(f.list);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(after.size()));
}

}  // namespace

BENCHMARK(BM_KeyedDiff)->DenseRange(InsertOne, Reverse);
BENCHMARK(BM_NaiveRebuildOps)->DenseRange(InsertOne, Reverse);
BENCHMARK(BM_ListUpdate)->DenseRange(InsertOne, Reverse);
BENCHMARK(BM_ListNaiveRebuild)->DenseRange(InsertOne, Reverse);
