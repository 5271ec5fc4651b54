// Core services on hot paths: a cached text measurement beside Pango's own
// measurement of the same text (a cairo image font map, so no display is
// needed), printed with their ratio; the dispatch of one lifecycle phase to
// 100 handlers; and a window resize that changes the size classes and so
// relays out. The last two have no peer; they show what the core itself
// costs.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/core_state.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/text_measure.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "ratio_reporter.h"

namespace {

using namespace vesk_core;

constexpr const char* kLabel = "Lisbon, Portugal";

void install_mock_tree(double width = 800, double height = 600) {
    reset_core_state();
    auto mock = std::make_unique<MockToolkit>();
    mock->set_recording(MockRecording::Count);  // a call log growing without limit would be timed too
    ViewRef view = mock->create_window_root();
    install_tree(std::make_unique<Tree>(std::move(mock), view, width, height));
}

void BM_MeasureTextHit(benchmark::State& state) {
    install_mock_tree();
    MeasureFont font;
    font.family = "Cantarell";
    font.size = 15;
    font.weight = 3;
    benchmark::DoNotOptimize(measure_text(kLabel, font));  // the one backend call
    for (auto _ : state) benchmark::DoNotOptimize(measure_text(kLabel, font));
    reset_core_state();
}
BENCHMARK(BM_MeasureTextHit);

void BM_PangoPixelExtents(benchmark::State& state) {
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (map == nullptr) map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("Cantarell 15px");
    pango_layout_set_font_description(layout, description);
    for (auto _ : state) {
        // Setting the text drops the layout's lines, as a fresh measurement
        // of a label does.
        pango_layout_set_text(layout, kLabel, -1);
        PangoRectangle ink;
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        benchmark::DoNotOptimize(logical.width);
    }
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_PangoPixelExtents);

void BM_LifecycleDispatch100(benchmark::State& state) {
    install_mock_tree();
    int calls = 0;
    for (int i = 0; i < 100; ++i) on_lifecycle(LifecyclePhase::WillResignActive, [&calls] { ++calls; });
    for (auto _ : state) emit_lifecycle(LifecyclePhase::WillResignActive);
    benchmark::DoNotOptimize(calls);
    state.SetItemsProcessed(state.iterations() * 100);
    reset_core_state();
}
BENCHMARK(BM_LifecycleDispatch100);

void BM_ResizeAcrossSizeClasses(benchmark::State& state) {
    install_mock_tree(700, 500);
    const NodeId root = with_tree([](ElementTree& t) { return t.main_root(); });
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        const double width = wide ? 1300 : 700;
        with_tree([&](ElementTree& t) { t.set_root_size(width, 500); });
        benchmark::DoNotOptimize(set_size_class(root, compute_size_class(root, width, 500)));
    }
    reset_core_state();
}
BENCHMARK(BM_ResizeAcrossSizeClasses);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double hit = reporter.time_of("BM_MeasureTextHit");
    const double pango = reporter.time_of("BM_PangoPixelExtents");
    if (hit > 0 && pango > 0) {
        std::printf("measure_text hit is %.1fx cheaper than pango_layout_get_pixel_extents\n", pango / hit);
    }
    benchmark::Shutdown();
    return 0;
}
