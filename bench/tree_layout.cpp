// Element tree: building, laying out and updating a 5,000-node tree of
// stacks, labels and scroll views over the mock toolkit, and one layout pass
// after a single leaf changed size. Counters report nodes per second.
//
// No peer: the element tree and its layout run over the mock toolkit (set to
// count calls, not keep them), which no outside library can stand in for.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/updates.h"

namespace {

using namespace vesk_core;

constexpr int kSections = 51;        // each: scroll → column → 24 rows
constexpr int kRowsPerSection = 24;  // each row: a stack with three labels

struct Built {
    std::unique_ptr<Tree> tree;
    std::vector<NodeId> leaves;
};

Built build_tree() {
    auto mock = std::make_unique<MockToolkit>();
    mock->set_recording(MockRecording::Count);  // a call log growing without limit would be timed too
    ViewRef root_view = mock->create_window_root();
    Built b;
    b.tree = std::make_unique<Tree>(std::move(mock), root_view, 1280, 800);
    Tree& t = *b.tree;
    auto column = std::make_shared<StackLayout>(4.0, StackAlignment::Start, StackAxis::Vertical);
    auto row = std::make_shared<StackLayout>(8.0, StackAlignment::Baseline, StackAxis::Horizontal);
    auto scroll = std::make_shared<ScrollLayout>(Insets{8, 8, 8, 8}, ScrollAxis::Vertical);
    auto native = std::make_shared<NativeLayout>();
    const NodeId page = t.create_node("vesk.layout", EmptyProps{}, column, {}, false, false, {});
    t.append_child(t.main_root(), page);
    for (int s = 0; s < kSections; ++s) {
        const NodeId sv = t.create_node("vesk.scroll", EmptyProps{}, scroll, {}, true, true, {});
        t.append_child(page, sv);
        const NodeId col = t.create_node("vesk.layout", EmptyProps{}, column, {}, false, false, {});
        t.append_child(sv, col);
        for (int r = 0; r < kRowsPerSection; ++r) {
            const NodeId rw = t.create_node("vesk.layout", EmptyProps{}, row, {}, false, false, {});
            t.append_child(col, rw);
            for (int l = 0; l < 3; ++l) {
                LabelProps props;
                props.text = "Row " + std::to_string(r) + " column " + std::to_string(l);
                const NodeId leaf = t.create_node("vesk.label", props, native, {}, true, false, {});
                t.append_child(rw, leaf);
                b.leaves.push_back(leaf);
            }
        }
    }
    return b;
}

void BM_BuildAndLayout(benchmark::State& state) {
    std::size_t nodes = 0;
    for (auto _ : state) {
        Built b = build_tree();
        b.tree->request_layout();
        b.tree->layout();
        nodes = b.tree->node_count();
        benchmark::DoNotOptimize(b.tree.get());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes_per_second"] =
        benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildAndLayout)->Unit(benchmark::kMillisecond);

void BM_UpdateEveryLeaf(benchmark::State& state) {
    Built b = build_tree();
    b.tree->request_layout();
    b.tree->layout();
    int round = 0;
    for (auto _ : state) {
        const std::string text = "updated " + std::to_string(round++);
        for (NodeId leaf : b.leaves) {
            b.tree->update_node(leaf, std::any(LabelUpdate{LabelUpdate::PlainText{text}}), false);
        }
    }
    state.counters["nodes_per_second"] = benchmark::Counter(
        static_cast<double>(b.leaves.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateEveryLeaf)->Unit(benchmark::kMillisecond);

// The common case after startup: one label's text changes, it and its
// ancestors are invalidated, and one pass places the tree again with every
// other measurement served from the caches.
void BM_RelayoutAfterOneLeafChanges(benchmark::State& state) {
    Built b = build_tree();
    b.tree->request_layout();
    b.tree->layout();
    const NodeId leaf = b.leaves[b.leaves.size() / 2];
    int round = 0;
    for (auto _ : state) {
        const std::string text(static_cast<std::size_t>(10 + (round++ % 20)), 'x');
        b.tree->update_node(leaf, std::any(LabelUpdate{LabelUpdate::PlainText{text}}), true);
        b.tree->layout();
    }
    state.counters["nodes_per_second"] = benchmark::Counter(
        static_cast<double>(b.tree->node_count()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RelayoutAfterOneLeafChanges)->Unit(benchmark::kMicrosecond);

// Cells of a list under a direction override resolve their direction
// through the list that owns them; with thousands of cells that lookup must
// not scan every cell.
class CellTable final : public CellHost {
public:
    std::vector<Cell> list;
    std::vector<Cell> cells() const override { return list; }
};

void BM_CellDirectionsUnderAnOverride(benchmark::State& state) {
    auto mock = std::make_unique<MockToolkit>();
    mock->set_recording(MockRecording::Count);  // a call log growing without limit would be timed too
    ViewRef root_view = mock->create_window_root();
    Tree tree(std::move(mock), root_view, 800, 600);
    const NodeId list = tree.create_node("vesk.list", EmptyProps{}, std::make_shared<NativeLayout>(),
                                         {}, true, true, {});
    tree.append_child(tree.main_root(), list);
    auto table = std::make_shared<CellTable>();
    for (int i = 0; i < state.range(0); ++i) {
        const NodeId cell = tree.create_node("vesk.list_cell", EmptyProps{},
                                             std::make_shared<DefaultLayout>(), {}, false, false, {});
        table->list.push_back({OwnerKey{}, cell, nullptr, true, 0});
    }
    tree.set_list_host(list, table);
    tree.set_direction_override(list, 1);
    for (auto _ : state) {
        for (const auto& cell : table->list) benchmark::DoNotOptimize(tree.effective_direction(cell.root));
    }
    state.counters["cells_per_second"] = benchmark::Counter(
        static_cast<double>(table->list.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CellDirectionsUnderAnOverride)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
