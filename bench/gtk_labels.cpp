// Label measurement and placement in the GTK backend, each beside the GTK
// calls it stands for, under the private display and bus of
// testing/with-display-bus (the program wraps itself in it).
//
// - measure_label / gtk_widget_measure: 1,000 labels of mixed styles, half
//   wrapping with line limits, measured for a proposed width of 240 by the
//   backend (a fresh Pango layout per proposal from the label's record) and
//   by GTK (gtk_widget_measure of the same labels, both orientations; /1
//   with GTK's measurement cache emptied before each label, /0 answered
//   from it). Meant to stay within 1.5 times GTK's uncached time.
// - place_view / gtk_fixed_move: 2,000 children of one container placed at
//   new frames and one frame painted, through the backend and through
//   gtk_fixed_move and gtk_widget_set_size_request called directly. Meant to
//   stay within 1.3 times.

#include <adwaita.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display_bus.h"
#include "ratio_reporter.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

using namespace vesk_core;
using namespace vesk_toolkit_gtk;

constexpr int kLabels = 1000;
constexpr int kChildren = 2000;

GtkToolkit& toolkit() {
    static std::unique_ptr<GtkToolkit> instance = [] {
        adw_init();
        return GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    }();
    return *instance;
}

std::vector<ViewRef>& labels() {
    static std::vector<ViewRef> views = [] {
        std::vector<ViewRef> out;
        for (int i = 0; i < kLabels; ++i) {
            LabelProps props;
            props.style.font = Font::named(static_cast<std::size_t>(i % 11));
            props.style.weight = i % 3 == 0 ? kWeightBold : kWeightUnset;
            props.text = "Label " + std::to_string(i) + " with a few words that wrap at narrow widths";
            props.wrap = i % 2;
            props.max_lines = i % 4 == 1 ? 2 : 0;
            props.letter_spacing = i % 5 == 0 ? 0.05 : 0;
            out.push_back(toolkit().create_view("vesk.label", std::move(props), static_cast<std::uint64_t>(i + 1)));
        }
        return out;
    }();
    return views;
}

void measure_label(benchmark::State& state) {
    auto& views = labels();
    for (auto _ : state) {
        double total = 0;
        for (const ViewRef& view : views) total += toolkit().measure_label(view, "vesk.label", {240.0, std::nullopt}).height;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(measure_label)->Unit(benchmark::kMillisecond);

void gtk_widget_measure_labels(benchmark::State& state) {
    auto& views = labels();
    for (auto _ : state) {
        int total = 0;
        for (const ViewRef& view : views) {
            GtkWidget* widget = widget_of(view);
            // GTK keeps a label's measurements until it changes; the
            // backend measures afresh for every proposal, so the peer's
            // cache is emptied first (as any change of the label does).
            if (state.range(0) != 0) gtk_widget_queue_resize(widget);
            int width = 0, height = 0;
            gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
            gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, 240, nullptr, &height, nullptr, nullptr);
            total += width + height;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(gtk_widget_measure_labels)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A window with one container of `kChildren` children.
struct Scene {
    GtkWindow* window = nullptr;
    ViewRef container;
    std::vector<ViewRef> children;
};

Scene& scene() {
    static Scene s = [] {
        Scene out;
        out.window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(out.window, 800, 600);
        out.container = toolkit().create_view("vesk.container", ContainerProps{}, 1);
        gtk_window_set_child(out.window, widget_of(out.container));
        for (int i = 0; i < kChildren; ++i) {
            out.children.push_back(toolkit().create_view("vesk.container", ContainerProps{}, static_cast<std::uint64_t>(i + 2)));
            toolkit().attach_view(out.container, out.children.back(), static_cast<std::uint64_t>(i));
        }
        gtk_window_present(out.window);
        while (!gtk_widget_get_mapped(widget_of(out.container))) g_main_context_iteration(nullptr, TRUE);
        return out;
    }();
    return s;
}

// Lets GTK lay out and paint one frame.
void paint_one_frame(GtkWidget* widget) {
    bool painted = false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    const gulong id = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
        *static_cast<bool*>(flag) = true;
    }), &painted);
    gtk_widget_queue_draw(widget);
    while (!painted) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(clock, id);
}

Rect frame_of(int i, int round) {
    return {static_cast<double>((i * 7 + round) % 700), static_cast<double>((i * 3 + round) % 500), 40.5, 20.5};
}

void place_view(benchmark::State& state) {
    Scene& s = scene();
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < kChildren; ++i) toolkit().place_view(s.children[i], frame_of(i, round), nullptr);
        paint_one_frame(widget_of(s.container));
    }
}
BENCHMARK(place_view)->Unit(benchmark::kMillisecond);

void gtk_fixed_move_direct(benchmark::State& state) {
    Scene& s = scene();
    GtkFixed* fixed = GTK_FIXED(widget_of(s.container));
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < kChildren; ++i) {
            const Rect f = frame_of(i, round);
            gtk_fixed_move(fixed, widget_of(s.children[i]), f.x, f.y);
            gtk_widget_set_size_request(widget_of(s.children[i]), 41, 21);
        }
        paint_one_frame(widget_of(s.container));
    }
}
BENCHMARK(gtk_fixed_move_direct)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_GTK_LABELS_WRAPPED", "gtk_labels");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* ours, const char* peer) {
        const double a = reporter.time_of(ours);
        const double b = reporter.time_of(peer);
        return a > 0 && b > 0 ? a / b : 0.0;
    };
    std::printf("measure_label / gtk_widget_measure (uncached): %.2f (meant to stay within 1.5)\n",
                ratio("measure_label", "gtk_widget_measure_labels/1"));
    std::printf("place_view / gtk_fixed_move: %.2f (meant to stay within 1.3)\n",
                ratio("place_view", "gtk_fixed_move_direct"));
    benchmark::Shutdown();
    return 0;
}
