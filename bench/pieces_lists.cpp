// The list and tree pieces' hot paths over the counting mock toolkit, each
// checking what it sent.
//
// sync_unchanged: the rows synchronisation rerun over 10,000 rows whose
// items did not change: one snapshot, one key comparison, nothing sent
// (checked; aim: at most 1 ms). sync_insert, sync_remove, sync_move,
// sync_append_100, sync_shuffle: one change of 10,000 rows through the
// keyed update (the shuffle takes the reload path), each beside its peer in
// the same run, full_reload: the model reloaded and the whole native list
// reloaded, what a list without keyed updates does for every change; the
// program prints each ratio to it. user_delete: the user's delete met by
// the application's matching items change: one key comparison, no tree
// operation (checked). tree_model_build: TreeModel::build of 10,000 items
// in 100 sections (aim: at most 5 ms). fallback_expand: the tree's list
// fallback opening a 1,000-child section of a 10,000-row tree (aim: at most
// 10 ms). The last two have no peer; their times are reported. The keyed
// diff itself is the element tree's and is measured there.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mock_tree.h"
#include "ratio_reporter.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/structure/list.h"
#include "vesk/pieces/structure/tree_model.h"
#include "vesk/pieces/structure/tree_piece.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace {

using vesk_bench::check;
using vesk_core::NodeId;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;
using Items = std::vector<std::uint64_t>;
using U64List = vesk_pieces::List<std::uint64_t, std::uint64_t>;

// The base items are the values 1 to kRows, so kRows + 1 is the first value not yet in use; the
// insert and append cases count on that to add rows with new keys.
constexpr std::uint64_t kRows = 10'000;

// The queue behind the poster that main installs: posted jobs wait here until drain runs them.
// Being a function-local static, it is built at its first use.
std::deque<vesk_reactive::Job>& jobs() {
    static std::deque<vesk_reactive::Job> queue;
    return queue;
}
// Runs queued jobs in posting order until none is left, including those posted by a job while it
// runs, because emptiness is tested again after each one. A job is taken off the queue before it
// is called, so a nested drain would not meet it a second time.
void drain() {
    while (!jobs().empty()) {
        vesk_reactive::Job job = std::move(jobs().front());
        jobs().pop_front();
        job();
    }
}

// The value at index i is i + 1. No value repeats, which matters because list_over uses the value
// itself as the row's key.
Items base_items() {
    Items v;
    for (std::uint64_t i = 0; i < kRows; ++i) v.push_back(i + 1);
    return v;
}

// The signal is optional because it is filled only after the fresh mock tree exists. The mock is a
// borrowed pointer, used here for its call counts.
struct Fixture {
    vesk_core::MockToolkit* mock = nullptr;
    std::optional<Signal<Items>> items;
    NodeId node;
    std::vector<std::uint64_t> deleted;
};

// The items are read with get(), a tracked read, so setting the signal is what makes the built
// list synchronise again. Rows are empty pieces, which keeps row content out of the measurements.
U64List list_over(Signal<Items> items) {
    return U64List::of([items] { return items.get(); }, [](const std::uint64_t& v) { return v; },
                       [](const U64List::Handle&) { return vesk_pieces::box_piece(vesk_pieces::EmptyPiece()); });
}

// Builds the list under a new tree's root and drains the queue before returning, so that jobs
// posted by the build do not run inside a caller's timed loop. Callers take their starting counts
// after this.
Fixture fresh_list() {
    Fixture f;
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    f.mock = tree.mock;
    f.items.emplace(base_items());
    f.node = list_over(*f.items).build(tree.root);
    drain();
    return f;
}

// Alternates the items between the base and `changed` on every iteration.
void sync_change(benchmark::State& state, Items changed) {
    Fixture f = fresh_list();
    const Items base = base_items();
    bool at_base = true;
    std::size_t sent = 0;
    for (auto _ : state) {
        // Flipped before the set, so the first iteration goes to the changed items and the second
        // back to the base. The reported time is therefore a mean of the change and its inverse:
        // sync_insert, for example, also times the removal of the same row.
        at_base = !at_base;
        const std::size_t before = f.mock->count("update_view");
        f.items->set(at_base ? base : changed);
        Runtime::run_turn();
        sent += f.mock->count("update_view") - before;
    }
    // A lower bound on the total, since one change may take more than one update.
    check(sent >= static_cast<std::size_t>(state.iterations()), "every change reached the native list");
    // The expected size depends on where the loop stopped: for sync_insert, 10,001 rows after an
    // odd number of iterations and 10,000 after an even one.
    check(vesk_core::tree_list_config(f.node)->row_count() == (at_base ? base : changed).size(), "rows follow the items");
}

void sync_unchanged(benchmark::State& state) {
    Fixture f = fresh_list();
    const Items base = base_items();
    // Counted after fresh_list, so updates sent by the build do not spoil the check for zero.
    const std::size_t before = f.mock->count("update_view");
    for (auto _ : state) {
        f.items->set(base);
        Runtime::run_turn();
    }
    check(f.mock->count("update_view") == before, "an unchanged rerun sends nothing");
}
BENCHMARK(sync_unchanged)->Unit(benchmark::kMicrosecond);

void sync_insert(benchmark::State& state) {
    Items v = base_items();
    // Puts the new key 10,001 at index 5,000, between the values 5,000 and 5,001.
    v.insert(v.begin() + 5'000, kRows + 1);
    sync_change(state, v);
}
BENCHMARK(sync_insert)->Unit(benchmark::kMicrosecond);

void sync_remove(benchmark::State& state) {
    Items v = base_items();
    // Takes out the value 5,001 and leaves 9,999 rows; every second iteration puts it back.
    v.erase(v.begin() + 5'000);
    sync_change(state, v);
}
BENCHMARK(sync_remove)->Unit(benchmark::kMicrosecond);

void sync_move(benchmark::State& state) {
    Items v = base_items();
    // Rotating by one moves a single item: the value 101 goes from index 100 to index 9,000, and
    // the items at 101 to 9,000 each slide down by one.
    std::rotate(v.begin() + 100, v.begin() + 101, v.begin() + 9'001);
    sync_change(state, v);
}
BENCHMARK(sync_move)->Unit(benchmark::kMicrosecond);

void sync_append_100(benchmark::State& state) {
    Items v = base_items();
    // Adds the keys 10,001 to 10,100 at the end; the way back removes those 100 rows.
    for (std::uint64_t i = 0; i < 100; ++i) v.push_back(kRows + 1 + i);
    sync_change(state, v);
}
BENCHMARK(sync_append_100)->Unit(benchmark::kMicrosecond);

void sync_shuffle(benchmark::State& state) {
    Items v = base_items();
    // The fixed seed gives the same order each time the function is entered, so repeated runs
    // measure the same permutation.
    std::mt19937_64 random(7);
    std::shuffle(v.begin(), v.end(), random);
    sync_change(state, v);
}
BENCHMARK(sync_shuffle)->Unit(benchmark::kMicrosecond);

// The peer: the model reloaded from the items and the whole native list
// reloaded.
void full_reload(benchmark::State& state) {
    Fixture f = fresh_list();
    // This model is separate from the one inside the built list, but reads the same signal. The
    // read is untracked because reload is called directly from the loop, not to be rerun by a
    // change.
    auto items = std::make_shared<const std::function<Items()>>([s = *f.items] { return s.get_untracked(); });
    auto model = vesk_pieces::ListModel<std::uint64_t, std::uint64_t>::create(
        items, std::make_shared<const std::function<std::uint64_t(const std::uint64_t&)>>(
                   [](const std::uint64_t& v) { return v; }));
    const std::size_t before = f.mock->count("update_view");
    for (auto _ : state) {
        benchmark::DoNotOptimize(model->reload());
        vesk_core::tree_list_reload(f.node);
    }
    // The loop runs no turn, so the exact count holds only if each tree_list_reload call sends its
    // one update itself.
    check(f.mock->count("update_view") - before == static_cast<std::size_t>(state.iterations()), "one reload each");
}
BENCHMARK(full_reload)->Unit(benchmark::kMicrosecond);

void user_delete(benchmark::State& state) {
    Fixture f;
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    f.mock = tree.mock;
    f.items.emplace(base_items());
    // Copies of a signal refer to the same state: this one is captured by the delete handler and
    // also used below to restore the items, and the built list follows both.
    Signal<Items> items = *f.items;
    f.node = list_over(items)
                 .deletion(vesk_pieces::RowDelete{
                     std::nullopt, std::make_shared<const std::function<void(std::uint64_t)>>([items](std::uint64_t row) {
                         // The row is a zero-based position, not a key: row 4,000 erases the value
                         // 4,001. It must be less than the current item count.
                         items.update([row](Items& v) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(row)); });
                     }),
                     nullptr, true})
                 .build(tree.root);
    drain();
    auto config = vesk_core::tree_list_config(f.node);
    const Items base = base_items();
    std::size_t sent = 0;
    for (auto _ : state) {
        const std::size_t before = f.mock->count("update_view");
        config->on_delete(4'000);  // the native list already shows it
        Runtime::run_turn();
        sent += f.mock->count("update_view") - before;
        state.PauseTiming();
        // Puts the deleted item back outside the timed part and after the count was added, so
        // whatever the restoration sends is not held against the check. Without it the list would
        // lose a row per iteration, and after 6,000 of them row 4,000 would no longer exist.
        items.set(base);
        Runtime::run_turn();
        state.ResumeTiming();
    }
    check(sent == 0, "a matched delete sends nothing");
}
BENCHMARK(user_delete)->Unit(benchmark::kMicrosecond);

// An entry without a parent is a top-level section; otherwise the parent holds the key of the
// section it belongs to.
struct Entry {
    std::string key;
    std::optional<std::string> parent;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The header counts towards per_section: sectioned(100, 100) gives 100 headers with 99 items each,
// 10,000 entries in all. Each header comes before its items.
std::vector<Entry> sectioned(std::uint64_t sections, std::uint64_t per_section) {
    std::vector<Entry> out;
    for (std::uint64_t s = 0; s < sections; ++s) {
        const std::string head = "header:" + std::to_string(s);
        out.push_back({head, std::nullopt});
        for (std::uint64_t i = 1; i < per_section; ++i) out.push_back({"item:" + std::to_string(s) + "." + std::to_string(i), head});
    }
    return out;
}

// T has to be written out at the call, since a lambda's type does not let it be deduced through
// std::function.
template <typename T>
vesk_pieces::SharedFn<T> shared(std::function<T> f) {
    return std::make_shared<const std::function<T>>(std::move(f));
}

void tree_model_build(benchmark::State& state) {
    const std::vector<Entry> items = sectioned(100, 100);
    auto model = vesk_pieces::TreeModel<Entry>::create(
        shared<std::vector<Entry>()>([&items] { return items; }),
        shared<std::string(const Entry&)>([](const Entry& e) { return e.key; }),
        shared<std::optional<std::string>(const Entry&)>([](const Entry& e) { return e.parent; }));
    for (auto _ : state) benchmark::DoNotOptimize(model->build());
    check(model->child_count(std::nullopt) == 100, "100 sections");
    check(model->child_count(vesk_pieces::row_key(std::string("header:7"))) == 99, "99 rows in each");
}
BENCHMARK(tree_model_build)->Unit(benchmark::kMicrosecond);

void fallback_expand(benchmark::State& state) {
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    // Set before the build, so the piece already meets this answer when it is built; the checks
    // below then read its rows through the list configuration.
    tree.mock->set_support_answer(vesk_core::Cap::Tree, vesk_core::CapSupport::Unsupported);
    Signal<std::vector<Entry>> items(sectioned(10, 1'000));
    using Piece = vesk_pieces::TreePiece<Entry>;
    const NodeId node =
        Piece(shared<std::vector<Entry>()>([items] { return items.get(); }),
              shared<std::string(const Entry&)>([](const Entry& e) { return e.key; }),
              shared<std::optional<std::string>(const Entry&)>([](const Entry& e) { return e.parent; }),
              shared<vesk_pieces::BoxedPiece(const Piece::Handle&)>(
                  [](const Piece::Handle&) { return vesk_pieces::box_piece(vesk_pieces::EmptyPiece()); }))
            .build(tree.root);
    drain();
    auto config = vesk_core::tree_list_config(node);
    check(config->row_count() == 10, "ten closed sections");
    // The expansion event names its row by the hashed key, so the text is hashed with the same
    // row_key the tree's keys use.
    const std::uint64_t section = vesk_pieces::row_key(std::string("header:3"));
    for (auto _ : state) {
        vesk_core::post_event(node, vesk_core::NodeEvent(vesk_core::event::TreeRowExpanded{section, true}));
        Runtime::run_turn();
        state.PauseTiming();
        // Ten headers plus the 999 items of the opened section make 1,009 rows. The check and the
        // closing below are untimed, and the closing makes each iteration start from ten closed
        // sections.
        check(config->row_count() == 10 + 999, "the section's rows are shown");
        vesk_core::post_event(node, vesk_core::NodeEvent(vesk_core::event::TreeRowExpanded{section, false}));
        Runtime::run_turn();
        state.ResumeTiming();
    }
    check(config->row_count() == 10, "closed again");
}
BENCHMARK(fallback_expand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Installed before any benchmark runs, because building a list may post jobs and drain can run
    // only what this poster has queued.
    vesk_reactive::install_main_poster([](vesk_reactive::Job job) { jobs().push_back(std::move(job)); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reload = reporter.time_of("full_reload");
    for (const char* name : {"sync_insert", "sync_remove", "sync_move", "sync_append_100", "sync_shuffle"}) {
        // The guard prints 0 instead of dividing by zero when there is no full_reload time, as
        // when a filter leaves it out.
        std::printf("%s / full_reload = %.3f\n", name, reload > 0 ? reporter.time_of(name) / reload : 0.0);
    }
    std::printf("sync_unchanged = %.3f ms (aim: at most 1 ms)\n", reporter.time_of("sync_unchanged") / 1e3);
    std::printf("tree_model_build = %.3f ms (aim: at most 5 ms)\n", reporter.time_of("tree_model_build") / 1e3);
    // Not divided by 1e3 like the two above: this benchmark is registered in milliseconds, they in
    // microseconds. A change of a registered unit must be matched here.
    std::printf("fallback_expand = %.3f ms (aim: at most 10 ms)\n", reporter.time_of("fallback_expand"));
    benchmark::Shutdown();
    drain();
    return 0;
}
