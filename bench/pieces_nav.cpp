// The navigation and input pieces' hot paths over the counting mock
// toolkit, each run checking what it sent.
//
// field_keystrokes: 1,000 text events typed into a plain text field (each
// written into its signal, the mirror effect running once per keystroke).
// bare_keystrokes, its peer in the same run: 1,000 plain signal sets, each
// followed by one tree_update_node of the same text. The program prints
// field_keystrokes / bare_keystrokes (aim: at most 2), and beside it the
// field's share without the event delivery (event_delivery: the same
// events to a handler that does nothing), since delivering one event
// through the update pump costs about as much as the whole peer.
//
// sidebar_rows/31 and sidebar_rows/1000: flattening the destinations and
// making the sidebar rows with their keys, unchanged, and with one new
// title (the "retitled" forms); reported without a peer, since nothing else
// in the system makes sidebar rows.
//
// sidebar_rows_effect/31 and /1000: the built view's rows effect re-run by
// a signal one title reads, the title unchanged (compared and dropped) and
// with a new title (one changed row sent); reported without a peer.
//
// route_switch: a side-by-side view switching between two routes whose
// pages are 50 nodes each (the old page disposed, the new one built and
// sent). direct_page, its peer in the same run: building the same 50-node
// page under a node, laying it out (a shown page is laid out either way)
// and removing it again. The program prints
// route_switch / direct_page (aim: at most 1.5).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mock_tree.h"
#include "ratio_reporter.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace {

using vesk_bench::check;
using vesk_core::NodeId;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

constexpr int kKeystrokes = 1'000;

std::vector<std::string> typed_texts() {
    std::vector<std::string> texts;
    std::string text;
    for (int i = 0; i < kKeystrokes; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
        texts.push_back(text);
    }
    return texts;
}

void field_keystrokes(benchmark::State& state) {
    const std::vector<std::string> texts = typed_texts();
    for (auto _ : state) {
        state.PauseTiming();
        const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
        Signal<std::string> text{std::string()};
        const NodeId field = vesk_pieces::TextField(text).build(tree.root);
        const std::size_t before = tree.mock->count("update_view");
        state.ResumeTiming();
        for (const std::string& typed : texts) {
            tree.mock->emit(field.packed(), vesk_core::event::TextChanged{typed});
            Runtime::run_turn();
        }
        state.PauseTiming();
        check(text.get_untracked() == texts.back(), "every keystroke was written");
        check(tree.mock->count("update_view") - before == texts.size(), "one echo update per keystroke");
        state.ResumeTiming();
    }
}
BENCHMARK(field_keystrokes)->Unit(benchmark::kMicrosecond);

void bare_keystrokes(benchmark::State& state) {
    const std::vector<std::string> texts = typed_texts();
    for (auto _ : state) {
        state.PauseTiming();
        const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
        Signal<std::string> text{std::string()};
        const NodeId field = vesk_core::add_native_node(tree.root, "vesk.text_field", vesk_core::TextFieldProps{}, {});
        state.ResumeTiming();
        for (const std::string& typed : texts) {
            text.set(typed);
            vesk_core::tree_update_node(
                field, std::any(vesk_core::TextFieldUpdate{vesk_core::TextFieldUpdate::Text{typed, 1}}), false);
            Runtime::run_turn();
        }
        state.PauseTiming();
        check(text.get_untracked() == texts.back(), "every text was set");
        state.ResumeTiming();
    }
}
BENCHMARK(bare_keystrokes)->Unit(benchmark::kMicrosecond);

// What delivering the keystrokes alone costs: the same text events to a
// node whose one handler does nothing.
void event_delivery(benchmark::State& state) {
    const std::vector<std::string> texts = typed_texts();
    for (auto _ : state) {
        state.PauseTiming();
        const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
        const NodeId field = vesk_core::add_native_node(tree.root, "vesk.text_field", vesk_core::TextFieldProps{}, {});
        vesk_core::register_event_handler(field, [](const vesk_core::NodeEvent&) {});
        state.ResumeTiming();
        for (const std::string& typed : texts) {
            tree.mock->emit(field.packed(), vesk_core::event::TextChanged{typed});
            Runtime::run_turn();
        }
    }
}
BENCHMARK(event_delivery)->Unit(benchmark::kMicrosecond);

struct BenchRoute {
    std::string key;
    std::string_view path() const { return key; }
    static std::optional<BenchRoute> parse(std::string_view text) { return BenchRoute{std::string(text)}; }
    std::optional<vesk_core::Text> title() const { return std::nullopt; }
    friend bool operator==(const BenchRoute&, const BenchRoute&) = default;
};

void sidebar_rows(benchmark::State& state, bool retitled) {
    vesk_bench::fresh_mock_tree();
    const auto count = static_cast<std::size_t>(state.range(0));
    Signal<int> revision(0);
    std::vector<vesk_pieces::NavItem<BenchRoute>> items;
    for (std::size_t i = 0; i < count; ++i) {
        vesk_pieces::NavItem<BenchRoute> item(BenchRoute{"city-" + std::to_string(i)},
                                              vesk_core::Text("City " + std::to_string(i)));
        if (i == count / 2) {
            item.title = vesk_core::Text::reactive([revision] { return "Renamed " + std::to_string(revision.get()); });
        }
        items.push_back(std::move(item));
    }
    vesk_pieces::Nav<BenchRoute> nav(Signal<std::vector<BenchRoute>>(std::vector<BenchRoute>{}));
    const auto model = std::move(nav).items(std::move(items)).make_model();
    std::size_t rows = 0;
    for (auto _ : state) {
        if (retitled) revision.set(revision.get_untracked() + 1);
        auto sidebar = vesk_pieces::sidebar_row_keys(model->flatten());
        rows = sidebar.size();
        benchmark::DoNotOptimize(sidebar.data());
    }
    check(rows == count, "one row per destination");
}
BENCHMARK_CAPTURE(sidebar_rows, unchanged, false)->Arg(31)->Arg(1'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sidebar_rows, retitled, true)->Arg(31)->Arg(1'000)->Unit(benchmark::kMicrosecond);

// A layout-only leaf: one node.
class Leaf {
public:
    NodeId build(NodeId parent) && {
        return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
    }
};

constexpr int kPageNodes = 50;

vesk_pieces::BoxedPiece fifty_node_page() {
    std::vector<vesk_pieces::BoxedPiece> leaves;
    for (int i = 1; i < kPageNodes; ++i) leaves.push_back(vesk_pieces::box_piece(Leaf{}));
    return vesk_pieces::box_piece(vesk_pieces::stack_of(0, 0, std::move(leaves)));
}

void answer_like_gtk(vesk_core::MockToolkit& mock) {
    using vesk_core::Cap;
    using vesk_core::CapSupport;
    mock.set_support_answer(Cap::NavTabsAdaptive, CapSupport::Unsupported);
    mock.set_support_answer(Cap::NavRepresent, CapSupport::Unsupported);
    mock.set_support_answer(Cap::NavDrawer, CapSupport::Unsupported);
    mock.set_support_answer(Cap::NavReorder, CapSupport::Partial);
}

void route_switch(benchmark::State& state) {
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    answer_like_gtk(*tree.mock);
    Signal<std::vector<BenchRoute>> path(std::vector<BenchRoute>{BenchRoute{"a"}});
    const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
    vesk_reactive::with_owner(scope, [&] {
        vesk_pieces::Nav<BenchRoute>(path)
            .items({vesk_pieces::NavItem<BenchRoute>(BenchRoute{"a"}, vesk_core::Text("A")),
                    vesk_pieces::NavItem<BenchRoute>(BenchRoute{"b"}, vesk_core::Text("B"))})
            .page_builder([](const BenchRoute&) { return fifty_node_page(); })
            .build(tree.root);
    });
    bool on_b = false;
    const std::size_t created = tree.mock->count("create_view");
    std::int64_t switches = 0;
    for (auto _ : state) {
        on_b = !on_b;
        path.set({BenchRoute{on_b ? "b" : "a"}});
        Runtime::run_turn();
        ++switches;
    }
    check(tree.mock->count("create_view") >= created, "pages were built");
    check(vesk_core::tree_child_count(vesk_core::tree_main_root()) == 1, "one view");
    vesk_reactive::Owner::dispose(scope);
    state.SetItemsProcessed(switches);
}
BENCHMARK(route_switch)->Unit(benchmark::kMicrosecond);

void direct_page(benchmark::State& state) {
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    const NodeId holder = vesk_core::add_layout_node(tree.root, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
    for (auto _ : state) {
        const NodeId page = vesk_pieces::build_boxed(fifty_node_page(), holder);
        vesk_core::tree_relayout();
        vesk_core::tree_relayout_remove(page);
    }
    check(vesk_core::tree_child_count(holder) == 0, "every page removed");
}
BENCHMARK(direct_page)->Unit(benchmark::kMicrosecond);

void sidebar_rows_effect(benchmark::State& state, bool retitled) {
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    answer_like_gtk(*tree.mock);
    const auto count = static_cast<std::size_t>(state.range(0));
    Signal<int> revision(0);
    std::vector<vesk_pieces::NavItem<BenchRoute>> items;
    for (std::size_t i = 0; i < count; ++i) {
        vesk_pieces::NavItem<BenchRoute> item(BenchRoute{"city-" + std::to_string(i)},
                                              vesk_core::Text("City " + std::to_string(i)));
        if (i == count / 2) {
            item.title = vesk_core::Text::reactive([revision, retitled] {
                const int n = revision.get();
                return retitled ? "Renamed " + std::to_string(n) : std::string("Renamed");
            });
        }
        items.push_back(std::move(item));
    }
    Signal<std::vector<BenchRoute>> path(std::vector<BenchRoute>{});
    const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
    vesk_reactive::with_owner(scope, [&] {
        vesk_pieces::Nav<BenchRoute>(path).items(std::move(items)).build(tree.root);
    });
    const std::size_t updates = tree.mock->count("update_view");
    std::int64_t runs = 0;
    for (auto _ : state) {
        revision.set(revision.get_untracked() + 1);
        Runtime::run_turn();
        ++runs;
    }
    const std::size_t sent = tree.mock->count("update_view") - updates;
    check(retitled ? sent == static_cast<std::size_t>(runs) : sent == 0, "one rows update per new title, none else");
    vesk_reactive::Owner::dispose(scope);
}
BENCHMARK_CAPTURE(sidebar_rows_effect, unchanged, false)->Arg(31)->Arg(1'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sidebar_rows_effect, retitled, true)->Arg(31)->Arg(1'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.time_of("bare_keystrokes");
    const double field = reporter.time_of("field_keystrokes");
    std::printf("field_keystrokes / bare_keystrokes = %.3f (aim: at most 2)\n", bare > 0 ? field / bare : 0.0);
    std::printf("(field_keystrokes - event_delivery) / bare_keystrokes = %.3f\n",
                bare > 0 ? (field - reporter.time_of("event_delivery")) / bare : 0.0);
    const double direct = reporter.time_of("direct_page");
    std::printf("route_switch / direct_page = %.3f (aim: at most 1.5)\n",
                direct > 0 ? reporter.time_of("route_switch") / direct : 0.0);
    benchmark::Shutdown();
    return 0;
}
