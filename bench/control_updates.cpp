// Property updates of labels and sliders through GtkToolkit::update_view
// beside the GTK calls made directly (the peer), under the private display
// of testing/with-display-bus (the program wraps itself in it).
//
// Each run applies 10,000 label-text updates or 10,000 slider-value updates
// to 10,000 widgets, half of which change the widget and half of which
// repeat what it shows:
// - backend_*_mixed: every update through update_view (the unchanged half
//   makes no GTK call, only the comparison);
// - direct_*_mixed: gtk_label_set_text / gtk_range_set_value for all of
//   them, as a caller without the comparison would;
// - backend_*_changed / direct_*_changed: the changed half only.
// The update values are made before the timing, as the element tree hands
// over values the pieces made. After the runs the program prints each
// backend/direct ratio; the changed ones are meant to stay within 1.3.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "display_bus.h"
#include "ratio_reporter.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/updates.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

using namespace vesk_core;
using vesk_toolkit_gtk::GtkToolkit;
using vesk_toolkit_gtk::widget_of;

constexpr int kWidgets = 10'000;

GtkToolkit& toolkit() {
    static auto instance = [] {
        adw_init();
        auto t = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        t->set_event_sink([](std::uint64_t, NodeEvent event) { benchmark::DoNotOptimize(event); });
        return t;
    }();
    return *instance;
}

// The widgets and two rounds of updates: round r gives even widgets the
// text (or value) of round r and odd widgets the one they always show, so
// alternating the rounds changes exactly half the widgets each time.
struct Labels {
    std::vector<ViewRef> views;
    std::vector<std::any> updates[2];
    std::vector<std::string> texts[2];
};

const Labels& labels() {
    static const Labels made = [] {
        Labels l;
        for (int i = 0; i < kWidgets; ++i) {
            l.views.push_back(toolkit().create_view("vesk.label", LabelProps({}, "steady " + std::to_string(i)), 1));
            for (int r = 0; r < 2; ++r) {
                std::string text = i % 2 == 0 ? "round " + std::to_string(r) + " of " + std::to_string(i)
                                              : "steady " + std::to_string(i);
                l.updates[r].push_back(std::any(LabelUpdate{LabelUpdate::PlainText{text}}));
                l.texts[r].push_back(std::move(text));
            }
        }
        return l;
    }();
    return made;
}

struct Sliders {
    std::vector<ViewRef> views;
    std::vector<std::any> updates[2];
    std::vector<double> values[2];
};

const Sliders& sliders() {
    static const Sliders made = [] {
        Sliders s;
        for (int i = 0; i < kWidgets; ++i) {
            s.views.push_back(toolkit().create_view("vesk.slider", SliderProps(0.5), 1));
            for (int r = 0; r < 2; ++r) {
                const double value = i % 2 == 0 ? 0.25 + 0.5 * r : 0.5;
                s.updates[r].push_back(std::any(SliderUpdate{SliderUpdate::Value{value}}));
                s.values[r].push_back(value);
            }
        }
        return s;
    }();
    return made;
}

void backend_labels(benchmark::State& state, int stride) {
    const Labels& l = labels();
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWidgets; i += stride) toolkit().update_view(l.views[i], "vesk.label", l.updates[round][i], nullptr);
        round ^= 1;
    }
}

void direct_labels(benchmark::State& state, int stride) {
    const Labels& l = labels();
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWidgets; i += stride)
            gtk_label_set_text(GTK_LABEL(widget_of(l.views[i])), l.texts[round][i].c_str());
        round ^= 1;
    }
}

void backend_sliders(benchmark::State& state, int stride) {
    const Sliders& s = sliders();
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWidgets; i += stride) toolkit().update_view(s.views[i], "vesk.slider", s.updates[round][i], nullptr);
        round ^= 1;
    }
}

void direct_sliders(benchmark::State& state, int stride) {
    const Sliders& s = sliders();
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWidgets; i += stride)
            gtk_range_set_value(GTK_RANGE(widget_of(s.views[i])), s.values[round][i]);
        round ^= 1;
    }
}

BENCHMARK_CAPTURE(backend_labels, mixed, 1)->Name("backend_labels_mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_labels, mixed, 1)->Name("direct_labels_mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(backend_labels, changed, 2)->Name("backend_labels_changed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_labels, changed, 2)->Name("direct_labels_changed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(backend_sliders, mixed, 1)->Name("backend_sliders_mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_sliders, mixed, 1)->Name("direct_sliders_mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(backend_sliders, changed, 2)->Name("backend_sliders_changed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_sliders, changed, 2)->Name("direct_sliders_changed")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_CONTROL_UPDATES_WRAPPED", "control_updates");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"labels_mixed", "labels_changed", "sliders_mixed", "sliders_changed"}) {
        const double backend = reporter.time_of(std::string("backend_") + name);
        const double direct = reporter.time_of(std::string("direct_") + name);
        if (backend > 0 && direct > 0)
            std::printf("%s: backend %.2f ms, direct %.2f ms, ratio %.2f%s\n", name, backend, direct, backend / direct,
                        std::string_view(name).ends_with("changed") ? " (meant to stay within 1.3)" : "");
    }
    benchmark::Shutdown();
    return 0;
}
