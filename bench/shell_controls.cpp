// The custom controls beside the GTK calls they make, made directly (the
// peer), under the private display of testing/with-display-bus (the program
// wraps itself in it).
//
// - stepper: 10,000 spin buttons built through the stepper renderer get
//   10,000 value updates per run, half of which change the value and half
//   of which repeat what it shows. backend_stepper_* go through
//   GtkToolkit::update_view; direct_stepper_* call gtk_spin_button_set_value.
//   The *_unchanged pair takes the repeating half only: the backend answers
//   it from the value its record keeps and makes no GTK call.
// - date pickers: 500 menu-button date pickers built per run through
//   create_view, beside the same GTK calls (calendar, day selection, menu
//   button with the "%x" label, popover, both handlers) made directly.
// - text areas: 1,000 text-area updates whose text is the one already
//   shown, beside reading each buffer's text alone; nothing is written.
// After the runs the program prints each backend/direct ratio; the changed
// steppers, the date pickers and the text areas are meant to stay within
// 1.2.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display_bus.h"
#include "ratio_reporter.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/spec/controls/stepper/stepper_props.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

using namespace vesk_core;
using vesk_toolkit_gtk::GtkToolkit;
using vesk_toolkit_gtk::widget_of;

constexpr int kSteppers = 10'000;
constexpr int kDatePickers = 500;
constexpr int kTextAreas = 1'000;

GtkToolkit& toolkit() {
    static auto instance = [] {
        adw_init();
        const vesk_spec::RendererFactory factories[] = {&vesk_toolkit_gtk::stepper_renderer,
                                                        &vesk_toolkit_gtk::date_picker_renderer};
        auto t = GtkToolkit::create_with(vesk_spec::RendererRegistry::build(factories));
        t->set_event_sink([](std::uint64_t, NodeEvent event) { benchmark::DoNotOptimize(event); });
        return t;
    }();
    return *instance;
}

// Round r gives even steppers the value r + 1 and odd ones the 0 they
// always show, so alternating rounds changes exactly the even half.
struct Steppers {
    std::vector<ViewRef> views;
    std::vector<std::any> updates[2];
    std::vector<double> values[2];
};

const Steppers& steppers() {
    static const Steppers made = [] {
        Steppers s;
        for (int i = 0; i < kSteppers; ++i) {
            s.views.push_back(toolkit().create_view("vesk.piece.stepper", vesk_spec::StepperProps{0, 0, 10, 1, 0}, 1));
            for (int r = 0; r < 2; ++r) {
                const double value = i % 2 == 0 ? r + 1.0 : 0.0;
                s.updates[r].push_back(std::any(vesk_spec::StepperUpdate{value}));
                s.values[r].push_back(value);
            }
        }
        return s;
    }();
    return made;
}

void backend_stepper(benchmark::State& state, int first, int stride) {
    const Steppers& s = steppers();
    int round = 0;
    for (auto _ : state) {
        for (int i = first; i < kSteppers; i += stride)
            toolkit().update_view(s.views[i], "vesk.piece.stepper", s.updates[round][i], nullptr);
        round ^= 1;
    }
}

void direct_stepper(benchmark::State& state, int first, int stride) {
    const Steppers& s = steppers();
    int round = 0;
    for (auto _ : state) {
        for (int i = first; i < kSteppers; i += stride)
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget_of(s.views[i])), s.values[round][i]);
        round ^= 1;
    }
}

void backend_date_pickers(benchmark::State& state) {
    const DateProps props{std::nullopt, std::nullopt, Date{2026, 3, 7}, true, 0};
    const std::any erased(props);
    std::vector<ViewRef> views;
    views.reserve(kDatePickers);
    for (auto _ : state) {
        for (int i = 0; i < kDatePickers; ++i) views.push_back(toolkit().create_view("vesk.piece.datepicker", erased, 1));
        views.clear();
    }
}

void on_day(GtkCalendar*, gpointer) {}

void direct_date_pickers(benchmark::State& state) {
    std::vector<GtkWidget*> widgets;
    widgets.reserve(kDatePickers);
    for (auto _ : state) {
        for (int i = 0; i < kDatePickers; ++i) {
            GtkWidget* calendar = gtk_calendar_new();
            GDateTime* midnight = g_date_time_new_local(2026, 3, 7, 0, 0, 0);
            gtk_calendar_select_day(GTK_CALENDAR(calendar), midnight);
            g_signal_connect(calendar, "day-selected", G_CALLBACK(on_day), nullptr);
            GtkWidget* button = gtk_menu_button_new();
            char* label = g_date_time_format(midnight, "%x");
            gtk_menu_button_set_label(GTK_MENU_BUTTON(button), label);
            g_free(label);
            g_date_time_unref(midnight);
            GtkWidget* popover = gtk_popover_new();
            gtk_popover_set_child(GTK_POPOVER(popover), calendar);
            gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
            gtk_widget_set_sensitive(button, TRUE);
            g_signal_connect(calendar, "day-selected", G_CALLBACK(on_day), nullptr);
            widgets.push_back(GTK_WIDGET(g_object_ref_sink(button)));
        }
        for (GtkWidget* w : widgets) g_object_unref(w);
        widgets.clear();
    }
}

struct TextAreas {
    std::vector<ViewRef> views;
    std::vector<GtkTextBuffer*> buffers;
    std::vector<std::any> updates;
};

GtkTextBuffer* buffer_of(GtkWidget* widget) {
    // The area's widget is an overlay over a scroller over the text view.
    GtkWidget* scroller = gtk_overlay_get_child(GTK_OVERLAY(widget));
    GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
    if (GTK_IS_VIEWPORT(view)) view = gtk_viewport_get_child(GTK_VIEWPORT(view));
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
}

const TextAreas& text_areas() {
    static const TextAreas made = [] {
        TextAreas t;
        for (int i = 0; i < kTextAreas; ++i) {
            const std::string text = "A few lines of notes\nfor area " + std::to_string(i);
            t.views.push_back(toolkit().create_view("vesk.text_area", TextAreaProps(text), 1));
            t.buffers.push_back(buffer_of(widget_of(t.views.back())));
            t.updates.push_back(std::any(TextAreaUpdate{TextAreaUpdate::Text{text}}));
        }
        return t;
    }();
    return made;
}

void backend_text_areas(benchmark::State& state) {
    const TextAreas& t = text_areas();
    for (auto _ : state)
        for (int i = 0; i < kTextAreas; ++i) toolkit().update_view(t.views[i], "vesk.text_area", t.updates[i], nullptr);
}

void direct_text_areas(benchmark::State& state) {
    const TextAreas& t = text_areas();
    for (auto _ : state) {
        for (GtkTextBuffer* buffer : t.buffers) {
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            benchmark::DoNotOptimize(text);
            g_free(text);
        }
    }
}

BENCHMARK_CAPTURE(backend_stepper, mixed, 0, 1)->Name("backend_stepper_mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_stepper, mixed, 0, 1)->Name("direct_stepper_mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(backend_stepper, changed, 0, 2)->Name("backend_stepper_changed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_stepper, changed, 0, 2)->Name("direct_stepper_changed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(backend_stepper, unchanged, 1, 2)->Name("backend_stepper_unchanged")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_stepper, unchanged, 1, 2)->Name("direct_stepper_unchanged")->Unit(benchmark::kMillisecond);
BENCHMARK(backend_date_pickers)->Name("backend_date_pickers")->Unit(benchmark::kMillisecond);
BENCHMARK(direct_date_pickers)->Name("direct_date_pickers")->Unit(benchmark::kMillisecond);
BENCHMARK(backend_text_areas)->Name("backend_text_areas")->Unit(benchmark::kMillisecond);
BENCHMARK(direct_text_areas)->Name("direct_text_areas")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_SHELL_CONTROLS_WRAPPED", "shell_controls");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"stepper_mixed", "stepper_changed", "stepper_unchanged", "date_pickers", "text_areas"}) {
        const double backend = reporter.time_of(std::string("backend_") + name);
        const double direct = reporter.time_of(std::string("direct_") + name);
        if (backend > 0 && direct > 0)
            std::printf("%s: backend %.3f ms, direct %.3f ms, ratio %.2f%s\n", name, backend, direct, backend / direct,
                        std::string_view(name) == "stepper_mixed" || std::string_view(name) == "stepper_unchanged"
                            ? ""
                            : " (meant to stay within 1.2)");
    }
    benchmark::Shutdown();
    return 0;
}
