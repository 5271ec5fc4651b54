// Window captures: GtkToolkit::window_image of a 1040 × 860 window holding
// a grid of labels, beside its peer, the same capture made directly with
// GTK (the widget's paintable snapshotted into a node,
// gsk_renderer_render_texture with the window's renderer,
// gdk_texture_save_to_png_bytes). The program runs under the private display
// of testing/with-display-bus (it wraps itself in it) and prints the ratio,
// meant to stay within 1.1.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display_bus.h"
#include "ratio_reporter.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

// Global because neither the benchmark functions nor the captureless timeout callback can be given
// it as an argument. It does not own the toolkit, and main sets it before the loop starts.
vesk_toolkit_gtk::GtkToolkit* g_toolkit = nullptr;

// Times the whole capture call. A failed capture marks the benchmark as skipped with its error
// text and ends the run.
void backend_window_image(benchmark::State& state) {
    for (auto _ : state) {
        auto image = g_toolkit->window_image();
        if (!image.ok()) {
            state.SkipWithError(image.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(image.value().data());
    }
}

// Looks up the renderer and the size once, outside the timed loop, so only the capture itself is
// measured.
void direct_render(benchmark::State& state) {
    GtkWidget* widget = g_toolkit->content();
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    const graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    for (auto _ : state) {
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, width, height);
        g_object_unref(paintable);
        // Consumes the snapshot, which therefore needs no unref of its own. The labels from fill()
        // make sure there is something to draw.
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
        gsk_render_node_unref(node);
        GBytes* png = gdk_texture_save_to_png_bytes(texture);
        g_object_unref(texture);
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
        // The copy out of the GBytes belongs to the measured time, and has to happen before the
        // unref below frees the data.
        std::vector<std::uint8_t> bytes(data, data + size);
        benchmark::DoNotOptimize(bytes.data());
        g_bytes_unref(png);
    }
}

// Both function names are also the keys main passes to time_of(), so renaming one means changing
// the string there too.
BENCHMARK(backend_window_image)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_render)->Unit(benchmark::kMillisecond);

// Labels in rows and columns, so the capture has text to render.
void fill(GtkWidget* content) {
    // Makes 120 labels. The last one starts at x = 10 + 5 * 170 = 860 and y = 10 + 19 * 40 = 770,
    // inside the 1040 × 860 window.
    for (int row = 0; row < 20; ++row)
        for (int column = 0; column < 6; ++column) {
            const std::string text = "Row " + std::to_string(row) + " · column " + std::to_string(column);
            gtk_fixed_put(GTK_FIXED(content), gtk_label_new(text.c_str()), 10 + column * 170, 10 + row * 40);
        }
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the toolkit is created, which needs the display. A nonzero result becomes the
    // exit code.
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_CAPTURES_BENCH_WRAPPED", "captures");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto toolkit = vesk_toolkit_gtk::GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    g_toolkit = toolkit.get();
    vesk_core::AppConfig config;
    config.width = 1040;
    config.height = 860;
    vesk_bench::RatioReporter reporter;
    toolkit->run_with(config, [&](vesk_toolkit_gtk::GtkToolkit& t, const vesk_core::ViewRef&, double, double) {
        fill(t.content());
        // Once a frame has painted, run the benchmarks inside the loop.
        g_timeout_add(20, +[](gpointer data) -> gboolean {
            auto* reporter = static_cast<vesk_bench::RatioReporter*>(data);
            auto state = g_toolkit->capture_after_paint(nullptr, 1);
            // Anything other than Ready, an error included, keeps the timeout alive for another
            // try 20 ms later.
            if (!state.ok() || state.value() != vesk_core::CheckpointState::Ready) return G_SOURCE_CONTINUE;
            std::printf("window content %d x %d\n", gtk_widget_get_width(g_toolkit->content()),
                        gtk_widget_get_height(g_toolkit->content()));
            // Blocks this callback until both benchmarks finish; only then does quit() let
            // run_with return, so the reporter on main's stack outlives its use here.
            benchmark::RunSpecifiedBenchmarks(reporter);
            g_toolkit->quit();
            return G_SOURCE_REMOVE;
        }, &reporter);
    });
    const double backend = reporter.time_of("backend_window_image");
    const double direct = reporter.time_of("direct_render");
    // Skips the ratio unless both times are positive, which also avoids dividing by zero. For
    // example, 11 ms against 10 ms prints 1.10; a ratio above the bound does not change the exit
    // code.
    if (backend > 0 && direct > 0)
        std::printf("window_image: backend %.2f ms, direct %.2f ms, ratio %.2f (meant to stay within 1.1)\n",
                    backend, direct, backend / direct);
    benchmark::Shutdown();
    return 0;
}
