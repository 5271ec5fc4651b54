// The window shell and the SVG paintable, each beside its peer in the same
// run, under the private display and bus of testing/with-display-bus
// (cairo renderer); the program wraps itself in it.
//
// - second_window / bare_second_window: a second window of a running
//   application until its first frame: through GtkToolkit::open_window
//   (the shell's frame, chrome record and handlers) against a bare
//   AdwApplicationWindow in the same application (meant to stay within
//   1.3 ×).
// - svg_snapshot_* / rsvg_direct_*: a VeskSvgPaintable snapshot drawn into a
//   cairo surface against rsvg_handle_render_document into the same surface
//   directly: a built-in symbol at 48 px, and a 1600 × 900 document of 340
//   elements at 1040 × 585 (meant to stay within 1.1 ×).
// - svg_retint / svg_load: re-tinting a picture that shows the same file
//   against loading the file (a re-tint meant to cost at most 1/20 of a
//   load).
// The whole start-up of the shell against a bare window is gtk_startup's
// (its framework_window runs the shell's start-up).

#include <benchmark/benchmark.h>
#include <librsvg/rsvg.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "display_bus.h"
#include "ratio_reporter.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/shell/symbols.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace {

namespace fs = std::filesystem;
using vesk_toolkit_gtk::GtkToolkit;

// Borrowed from the toolkit that main owns. Benchmark functions receive only their State, so main
// sets this before the loop starts and they reach the running application through it.
GtkToolkit* g_toolkit = nullptr;
// The temporary folder for the symbol file and the generated SVG. main sets it before any
// benchmark runs and deletes it at the end.
fs::path g_folder;

// Iterates the loop until the window has drawn its first frame.
void until_first_frame(GtkWidget* window) {
    // This local is written from the tick callback through a pointer, so the function may return
    // only after the callback has run; the loop at the end sees to that.
    bool painted = false;
    gtk_widget_add_tick_callback(
        window, +[](GtkWidget*, GdkFrameClock*, gpointer data) {
            *static_cast<bool*>(data) = true;
            // Takes the callback off after its first tick. Left in place, it would write through a
            // pointer to a local that no longer exists on the next frame.
            return G_SOURCE_REMOVE;
        },
        &painted, nullptr);
    while (!painted) g_main_context_iteration(nullptr, TRUE);
}

void BM_second_window(benchmark::State& state) {
    std::uint64_t node = 1000;
    for (auto _ : state) {
        vesk_core::AppConfig config;
        config.name = "Second";
        // The id is raised before use, so the 30 iterations take 1001 to 1030 and no two windows
        // of a run share one.
        const auto answer = g_toolkit->open_window(++node, config, 0);
        // open_window hands back the content view, not the window, so the window is found as the
        // root of the content's widget.
        GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(vesk_toolkit_gtk::widget_of(answer.content)));
        until_first_frame(window);
        // Tearing the window down is not part of what is measured, so the clock stands still from
        // here until the loop has settled.
        state.PauseTiming();
        gtk_window_destroy(GTK_WINDOW(window));
        // Handles whatever the destruction left pending, without blocking, until nothing is ready.
        // Otherwise that work would run inside the next window's timed part.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        state.ResumeTiming();
    }
}
// A fixed count makes the library add "/iterations:30" to the reported name. main looks the result
// up by that full name, so the count here and the string there must change together.
BENCHMARK(BM_second_window)->Name("second_window")->Iterations(30)->Unit(benchmark::kMillisecond);

// The peer opens its window in the same running application and waits for the first frame in the
// same way, with the same untimed clean-up, so the difference is what the shell adds.
void BM_bare_second_window(benchmark::State& state) {
    for (auto _ : state) {
        GtkWidget* window = adw_application_window_new(GTK_APPLICATION(g_toolkit->application()));
        gtk_window_set_title(GTK_WINDOW(window), "Second");
        gtk_window_set_default_size(GTK_WINDOW(window), 480, 640);
        adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), gtk_fixed_new());
        gtk_window_present(GTK_WINDOW(window));
        until_first_frame(window);
        state.PauseTiming();
        gtk_window_destroy(GTK_WINDOW(window));
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_bare_second_window)->Name("bare_second_window")->Iterations(30)->Unit(benchmark::kMillisecond);

// A file and the size to draw it at, which need not be the size the file declares. The large
// document is 1600 × 900 and is drawn at 1040 × 585, a factor of 0.65 both ways, so its
// proportions are kept.
struct Document {
    fs::path path;
    int width, height;
};

// Both symbol cases get their file through this function with the same folder, so they draw the
// same picture at the same size.
Document symbol_document() {
    return {vesk_toolkit_gtk::symbol_file_in(vesk_toolkit_gtk::Symbol::Settings, g_folder / "symbols").value(), 48, 48};
}

Document large_document() {
    const fs::path path = g_folder / "large.svg";
    // Written by the first caller and reused by the later ones, so the drawing, re-tint and load
    // cases all work on the same file.
    if (!fs::exists(path)) {
        // The fixed seed makes repeated runs of the same build generate the same shapes.
        std::mt19937 random(3);
        std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900">)";
        for (int i = 0; i < 340; ++i) {
            // The mask keeps 24 bits and the format pads to six digits, so 255 becomes #0000ff and
            // the colour is valid for any random value.
            const auto colour = fmt::format("#{:06x}", random() & 0xFFFFFF);
            // Even indices give rectangles and odd ones circles, 170 of each. A rectangle can
            // start at x 1499 and be 219 wide, ending at 1718, so some reach past the 1600 edge.
            if (i % 2 == 0)
                svg += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="{}" opacity="0.8"/>)",
                                   random() % 1500, random() % 800, 20 + random() % 200, 20 + random() % 200, colour);
            else
                svg += fmt::format(R"(<circle cx="{}" cy="{}" r="{}" fill="{}"/>)", random() % 1600, random() % 900,
                                   5 + random() % 80, colour);
        }
        svg += "</svg>";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anyone opens the path.
        std::ofstream(path) << svg;
    }
    return {path, 1040, 585};
}

void draw_paintable(benchmark::State& state, const Document& document) {
    // Loaded once, outside the loop, so the time covers recording and drawing but not parsing.
    // draw_direct opens its handle outside the loop for the same reason.
    GdkPaintable* paintable = vesk_toolkit_gtk::VeskSvgPaintable::load(document.path, std::nullopt, false, 0);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, document.width, document.height);
    for (auto _ : state) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, document.width, document.height);
        // This call consumes the snapshot, so only the resulting node is left to unref.
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        // A new cairo context is made in each pass here and in draw_direct, so that cost weighs
        // equally on both. The surface is reused without clearing, and each pass draws over the
        // last.
        cairo_t* cr = cairo_create(surface);
        gsk_render_node_draw(node, cr);
        cairo_destroy(cr);
        gsk_render_node_unref(node);
    }
    cairo_surface_destroy(surface);
    g_object_unref(paintable);
}

void draw_direct(benchmark::State& state, const Document& document) {
    RsvgHandle* handle = rsvg_handle_new_from_file(document.path.c_str(), nullptr);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, document.width, document.height);
    // The viewport scales the document to the size of the surface, which matches the size the
    // paintable is asked to draw at.
    const RsvgRectangle viewport{0, 0, static_cast<double>(document.width), static_cast<double>(document.height)};
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        rsvg_handle_render_document(handle, cr, &viewport, nullptr);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
}

void BM_svg_snapshot_symbol(benchmark::State& state) { draw_paintable(state, symbol_document()); }
void BM_rsvg_direct_symbol(benchmark::State& state) { draw_direct(state, symbol_document()); }
void BM_svg_snapshot_large(benchmark::State& state) { draw_paintable(state, large_document()); }
void BM_rsvg_direct_large(benchmark::State& state) { draw_direct(state, large_document()); }
// Name replaces the function name in the results, and main looks the times up by these strings.
BENCHMARK(BM_svg_snapshot_symbol)->Name("svg_snapshot_symbol")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rsvg_direct_symbol)->Name("rsvg_direct_symbol")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_svg_snapshot_large)->Name("svg_snapshot_large")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rsvg_direct_large)->Name("rsvg_direct_large")->Unit(benchmark::kMillisecond);

void BM_svg_retint(benchmark::State& state) {
    const Document document = large_document();
    // A new widget has a floating reference and this one gets no parent, so ref_sink makes the
    // reference ours; the unref at the end releases it.
    GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
    GdkPaintable* paintable = vesk_toolkit_gtk::VeskSvgPaintable::load(document.path, std::nullopt, false, 0);
    gtk_picture_set_paintable(GTK_PICTURE(picture), paintable);
    // The picture keeps its own reference to the paintable, so ours can go.
    g_object_unref(paintable);
    bool red = false;
    for (auto _ : state) {
        // Flipping before each call gives red, blue, red and so on, so no call sets the colour
        // that the previous one set.
        red = !red;
        // The picture is never placed in a window and the main loop is not turned here, so this
        // times the call itself and not a redraw.
        vesk_toolkit_gtk::VeskSvgPaintable::set_recolour(
            gtk_picture_get_paintable(GTK_PICTURE(picture)),
            vesk_core::Color{red ? 1.0 : 0.0, 0, red ? 0.0 : 1.0, 1});
    }
    g_object_unref(picture);
}
BENCHMARK(BM_svg_retint)->Name("svg_retint")->Unit(benchmark::kMicrosecond);

void BM_svg_load(benchmark::State& state) {
    const Document document = large_document();
    for (auto _ : state) {
        GdkPaintable* paintable = vesk_toolkit_gtk::VeskSvgPaintable::load(document.path, std::nullopt, false, 0);
        benchmark::DoNotOptimize(paintable);
        // Releasing the paintable inside the loop keeps memory from growing with the iterations,
        // and its cost counts as part of a load.
        g_object_unref(paintable);
    }
}
BENCHMARK(BM_svg_load)->Name("svg_load")->Unit(benchmark::kMicrosecond);

// Three decimals are needed for the re-tint ratio: 2 µs against 100 µs prints 0.020. The limit is
// only text beside the figure and is not compared with it.
void print_ratio(const vesk_bench::RatioReporter& reporter, const char* ours, const char* peer, const char* limit) {
    const double a = reporter.time_of(ours), b = reporter.time_of(peer);
    if (a > 0 && b > 0) std::printf("%s / %s: %.3f (%s)\n", ours, peer, a / b, limit);
}

}  // namespace

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_SHELL_WINDOWS_WRAPPED", "shell_windows");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vesk-shell-bench-XXXXXX";
    g_folder = ::mkdtemp(pattern);
    fs::create_directories(g_folder / "symbols");
    // Replaces the permissions left by the umask with access for the owner alone.
    fs::permissions(g_folder / "symbols", fs::perms::owner_all, fs::perm_options::replace);
    vesk_bench::RatioReporter reporter;
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    // Set before run_with, since the benchmarks started from the loop read it.
    g_toolkit = toolkit.get();
    toolkit->run_with(vesk_core::AppConfig{}, [&reporter](GtkToolkit& t, const vesk_core::ViewRef&, double, double) {
        // The benchmarks start from an idle callback, once the start-up callback has returned to
        // the main loop, and turn that loop themselves while they wait for frames. The lambda must
        // capture nothing to convert to a C function pointer, so the reporter travels as the data
        // pointer; it lives in main until after run_with.
        g_idle_add(+[](gpointer data) {
            benchmark::RunSpecifiedBenchmarks(static_cast<vesk_bench::RatioReporter*>(data));
            // Ends the main loop, so that run_with returns and main can print the ratios.
            g_toolkit->quit();
            return G_SOURCE_REMOVE;
        }, &reporter);
        (void)t;
    });
    print_ratio(reporter, "second_window/iterations:30", "bare_second_window/iterations:30", "meant to stay within 1.3");
    print_ratio(reporter, "svg_snapshot_symbol", "rsvg_direct_symbol", "meant to stay within 1.1");
    print_ratio(reporter, "svg_snapshot_large", "rsvg_direct_large", "meant to stay within 1.1");
    print_ratio(reporter, "svg_retint", "svg_load", "meant to stay within 0.05");
    std::error_code error;
    // The error_code overload does not throw, so a folder that cannot be removed does not spoil a
    // finished run.
    fs::remove_all(g_folder, error);
    benchmark::Shutdown();
    return 0;
}
