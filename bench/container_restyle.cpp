// Re-styling 1,000 decorated containers after they were mapped, up to the
// next painted frame, through GtkToolkit::update_view (each container keeps
// a style provider of its own), beside the peer: the same restyle of 1,000
// plain GtkFixed widgets through one shared provider that holds a rule per
// widget and is loaded once. Both run under the private display of
// testing/with-display-bus (the program wraps itself in it) in one window
// each, and alternate between two looks (fill colour, corner radius and
// border), so every round changes every widget.
//
// After the runs the program prints backend/peer; the goal is 2 or less.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ratio_reporter.h"
#include "display_bus.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/surface_decoration.h"

namespace {

using namespace vesk_core;
using vesk_toolkit_gtk::GtkToolkit;
using vesk_toolkit_gtk::widget_of;

constexpr int kContainers = 1'000;
constexpr int kColumns = 40;

GtkToolkit& toolkit() {
    static auto instance = [] {
        adw_init();
        auto t = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        t->set_event_sink([](std::uint64_t, NodeEvent event) { benchmark::DoNotOptimize(event); });
        return t;
    }();
    return *instance;
}

ContainerProps look(int round) {
    ContainerProps props;
    props.background = Paint::solid(ThemeColor::fixed(round == 0 ? Color{0.8, 0.2, 0.2, 1} : Color{0.2, 0.3, 0.9, 1}));
    props.corner_radius = round == 0 ? 4 : 8;
    props.border = Border{ThemeColor::fixed({0, 0, 0, 0.5}), round == 0 ? 1.0 : 2.0};
    return props;
}

// A window holding `widgets` in a grid, presented and painted once.
GtkWidget* show_window(const std::vector<GtkWidget*>& widgets) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), false);
    gtk_window_set_default_size(GTK_WINDOW(window), kColumns * 22, (kContainers / kColumns) * 22);
    GtkWidget* fixed = gtk_fixed_new();
    for (int i = 0; i < static_cast<int>(widgets.size()); ++i) {
        gtk_widget_set_size_request(widgets[i], 20, 20);
        gtk_fixed_put(GTK_FIXED(fixed), widgets[i], (i % kColumns) * 22, (i / kColumns) * 22);
    }
    gtk_window_set_child(GTK_WINDOW(window), fixed);
    gtk_window_present(GTK_WINDOW(window));
    while (!gtk_widget_get_mapped(widgets.back())) g_main_context_iteration(nullptr, TRUE);
    return window;
}

// Iterates until the window's frame clock has painted once more.
void next_frame(GtkWidget* window) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    if (clock == nullptr) return;
    bool painted = false;
    const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
    gtk_widget_queue_draw(window);
    while (!painted) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(clock, handler);
}

struct Backend {
    std::vector<ViewRef> views;
    std::vector<std::any> updates[2];
    GtkWidget* window = nullptr;
};

Backend& backend() {
    static Backend made = [] {
        Backend b;
        std::vector<GtkWidget*> widgets;
        for (int i = 0; i < kContainers; ++i) {
            b.views.push_back(toolkit().create_view("vesk.container", look(1), 1));
            widgets.push_back(widget_of(b.views.back()));
        }
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < kContainers; ++i)
                b.updates[r].push_back(std::any(ContainerUpdate{ContainerUpdate::Props{look(r)}}));
        b.window = show_window(widgets);
        next_frame(b.window);
        return b;
    }();
    return made;
}

struct Peer {
    std::vector<GtkWidget*> widgets;
    GtkCssProvider* provider = nullptr;
    std::string rules[2];
    GtkWidget* window = nullptr;
};

Peer& peer() {
    static Peer made = [] {
        toolkit();
        Peer p;
        p.provider = gtk_css_provider_new();
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(p.provider), 600);
        for (int i = 0; i < kContainers; ++i) {
            GtkWidget* widget = gtk_fixed_new();
            gtk_widget_add_css_class(widget, fmt::format("peer-{}", i).c_str());
            p.widgets.push_back(widget);
        }
        // The same declarations the backend writes, one rule per widget.
        for (int r = 0; r < 2; ++r) {
            const std::string declarations = vesk_toolkit_gtk::surface_declarations(
                vesk_toolkit_gtk::decoration_from_props(look(r)), true, 20, 20);
            for (int i = 0; i < kContainers; ++i) p.rules[r] += fmt::format(".peer-{} {{ {} }}\n", i, declarations);
        }
        gtk_css_provider_load_from_data(p.provider, p.rules[1].c_str(), -1);
        p.window = show_window(p.widgets);
        next_frame(p.window);
        return p;
    }();
    return made;
}

void backend_restyle(benchmark::State& state) {
    Backend& b = backend();
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kContainers; ++i) toolkit().update_view(b.views[i], "vesk.container", b.updates[round][i], nullptr);
        next_frame(b.window);
        round ^= 1;
    }
}

void shared_provider_restyle(benchmark::State& state) {
    Peer& p = peer();
    int round = 0;
    for (auto _ : state) {
        gtk_css_provider_load_from_data(p.provider, p.rules[round].c_str(), -1);
        next_frame(p.window);
        round ^= 1;
    }
}

BENCHMARK(backend_restyle)->Unit(benchmark::kMillisecond);
BENCHMARK(shared_provider_restyle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("VESK_CONTAINER_RESTYLE_WRAPPED") == nullptr) {
        // GTK matches a provider's rules through a selector tree it walks
        // recursively, one level per rule of a distinct class: the peer's
        // 1,000 rules need a deeper main stack than the usual 8 MiB. The
        // limit is inherited across the exec below.
        rlimit stack{};
        if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
            stack.rlim_cur < (rlim_t{256} << 20)) {
            stack.rlim_cur = std::min<rlim_t>(rlim_t{256} << 20, stack.rlim_max);
            ::setrlimit(RLIMIT_STACK, &stack);
        }
    }
    if (const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_CONTAINER_RESTYLE_WRAPPED",
                                                             "container_restyle"))
        return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time_of("backend_restyle");
    const double theirs = reporter.time_of("shared_provider_restyle");
    if (ours > 0 && theirs > 0)
        std::printf("restyle of %d containers to the next frame: backend %.2f ms, shared provider %.2f ms, "
                    "ratio %.2f (goal: 2 or less)\n",
                    kContainers, ours, theirs, ours / theirs);
    benchmark::Shutdown();
    return 0;
}
