// Decorated builds beside the same node structure made by direct tree calls,
// and theme changes over computed styles.
//
// decorated_build: 10,000 empty pieces, each with a padding, a fill, a
// frame, a fixed style and an id, built under one vertical stack and laid
// out. direct_build, its peer in the same run: the same five nodes per piece
// (container, frame, fill, padding, leaf) with the same behaviours, hints
// and props, the id on the leaf and the alias, made by direct tree calls and
// laid out. The program prints decorated/direct.
//
// theme_equal / theme_changed: 1,000 pieces styled by a callable that reads
// the thread's palette signal; each iteration switches between light and
// dark. theme_equal's styles name a palette role, so they stay equal (none
// is sent); theme_changed's resolve the role against the palette, so each
// changes (one update per node). The program prints the updates sent per
// change and the microseconds per node.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "vesk/core/core_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/reactive/runtime.h"

namespace {

using vesk_core::NodeId;
using vesk_pieces::BoxStyle;

constexpr int kPieces = 10'000;
constexpr int kStyled = 1'000;

vesk_core::MockToolkit* mock = nullptr;

NodeId fresh_stack() {
    vesk_core::reset_core_state();
    auto toolkit = std::make_unique<vesk_core::MockToolkit>();
    mock = toolkit.get();
    auto root_view = toolkit->create_window_root();
    vesk_core::install_tree(std::make_unique<vesk_core::Tree>(std::move(toolkit), root_view, 400, 300));
    return vesk_core::add_layout_node(
        vesk_core::tree_main_root(),
        std::make_shared<vesk_core::StackLayout>(0, vesk_core::StackAlignment::Start, vesk_core::StackAxis::Vertical),
        {}, false);
}

void decorated_build(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const NodeId stack = fresh_stack();
        state.ResumeTiming();
        for (int i = 0; i < kPieces; ++i) {
            vesk_pieces::EmptyPiece()
                .padding(8)
                .fill(vesk_pieces::kFillBoth)
                .frame(40, 20)
                .style(6)
                .id(vesk_core::ElementId(vesk_pieces::ids::kStepper))
                .build(stack);
        }
        vesk_core::tree_relayout();
    }
    vesk_core::reset_core_state();
}

void direct_build(benchmark::State& state) {
    const vesk_core::ContainerProps props = vesk_pieces::style_props(BoxStyle::rounded(6), true, 0, 0);
    vesk_core::LayoutParams fill_hints;
    fill_hints.flex_weight = 1;
    fill_hints.fills_width = 1;
    fill_hints.fills_height = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const NodeId stack = fresh_stack();
        state.ResumeTiming();
        for (int i = 0; i < kPieces; ++i) {
            const NodeId styled = vesk_core::add_node(stack, "vesk.container", std::any(props),
                                                      std::make_shared<vesk_core::StyledLayout>(), {}, false);
            const NodeId framed =
                vesk_core::add_layout_node(styled, std::make_shared<vesk_core::FixedSizeLayout>(40, 20), {}, true);
            const NodeId filled =
                vesk_core::add_layout_node(framed, std::make_shared<vesk_core::FillLayout>(true, true), fill_hints, false);
            const NodeId padded = vesk_core::add_layout_node(
                filled, std::make_shared<vesk_core::InsetLayout>(vesk_core::Insets{8, 8, 8, 8}), {}, false);
            const NodeId leaf =
                vesk_core::add_layout_node(padded, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
            vesk_core::tree_set_element_id(leaf, "stepper");
            vesk_core::tree_set_alias(leaf, styled);
        }
        vesk_core::tree_relayout();
    }
    vesk_core::reset_core_state();
}

// The number of container updates the last theme change sent.
std::size_t last_sent = 0;

void theme_change(benchmark::State& state, bool resolve_colour) {
    const NodeId stack = fresh_stack();
    for (int i = 0; i < kStyled; ++i) {
        vesk_pieces::EmptyPiece()
            .style(
                [resolve_colour] {
                    const vesk_core::Palette palette = vesk_core::current_palette();
                    const vesk_core::ThemeColor role = vesk_core::ThemeColor::role(3);
                    BoxStyle s = BoxStyle::rounded(4);
                    s.background = vesk_core::Paint::solid(
                        resolve_colour ? vesk_core::ThemeColor::fixed(vesk_core::resolve_theme_color(role, palette)) : role);
                    return s;
                },
                false)
            .build(stack);
    }
    bool dark = false;
    for (auto _ : state) {
        const std::size_t before = mock->count("update_view");
        dark = !dark;
        mock->set_dark(dark);
        vesk_core::refresh_theme();
        vesk_reactive::Runtime::run_turn();
        last_sent = mock->count("update_view") - before;
        // The mock's call log grows with every update; keep it out of the
        // measured memory.
        state.PauseTiming();
        mock->clear_calls();
        state.ResumeTiming();
    }
    state.counters["sent"] = static_cast<double>(last_sent);
    vesk_core::reset_core_state();
}

void theme_equal(benchmark::State& state) { theme_change(state, false); }
void theme_changed(benchmark::State& state) { theme_change(state, true); }

BENCHMARK(decorated_build)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_build)->Unit(benchmark::kMillisecond);
BENCHMARK(theme_equal)->Unit(benchmark::kMicrosecond);
BENCHMARK(theme_changed)->Unit(benchmark::kMicrosecond);

class TimesReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto sent_counter = run.counters.find("sent");
            if (sent_counter != run.counters.end()) sent[run.benchmark_name()] = sent_counter->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // in each run's own unit
    std::map<std::string, double> sent;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    if (t.count("decorated_build") && t.count("direct_build") && t["direct_build"] > 0) {
        std::printf("decorated_build / direct_build = %.2f\n", t["decorated_build"] / t["direct_build"]);
    }
    for (const char* name : {"theme_equal", "theme_changed"}) {
        if (!t.count(name)) continue;
        std::printf("%s: %.0f of %d styles sent, %.3f us per node\n", name, reporter.sent[name], kStyled,
                    t[name] / kStyled);
    }
    benchmark::Shutdown();
    return 0;
}
