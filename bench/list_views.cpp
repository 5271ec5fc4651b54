// A 10,000-row native list, under the private display and bus of
// testing/with-display-bus (the program wraps itself in it).
//
// - list_batches: a "vesk.list" widget gets a batch of row operations
//   through update_view (insert 1, remove 1, move 1, append 100, shuffle as
//   50 moves) and the loop runs until the next frame after its refresh.
// - peer_batches: a GtkListView over a GtkStringList whose rows are the
//   same empty holders gets the same splices with gtk_string_list_splice
//   directly, and the loop runs until the next frame.
// The program prints the ratio (meant to stay within 1.3), then scrolls the
// list to row 9,000 with the animated scroll job and prints the frames it
// took to settle (the job gives up after 240).

#include <benchmark/benchmark.h>

#include <adwaita.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "display_bus.h"
#include "ratio_reporter.h"
#include "vesk/core/list/list_config.h"
#include "vesk/core/tree/props.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/scroll/scroll_targets.h"
#include "vesk/toolkit_gtk/list_views.h"
#include "vesk/toolkit_gtk/scroll_animation.h"

namespace {

using vesk_core::RowOp;
using vesk_toolkit_gtk::GtkToolkit;

constexpr std::uint64_t kRows = 10'000;

// Painted frames of a widget's frame clock.
struct FrameCounter {
    std::uint64_t frames = 0;
    void watch(GtkWidget* widget) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
            ++static_cast<FrameCounter*>(data)->frames;
        }), this);
    }
};

// Runs the loop until the next painted frame (with a redraw queued).
void until_next_frame(GtkWidget* widget, FrameCounter& counter) {
    const std::uint64_t seen = counter.frames;
    gtk_widget_queue_draw(widget);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counter.frames == seen && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
}

// One batch of the rotation: the operations, and the row count after them.
std::vector<RowOp> batch(int which, std::uint64_t& rows, std::mt19937& random) {
    std::vector<RowOp> ops;
    switch (which % 5) {
        case 0: ops.push_back(RowOp::insert(rows / 2)); ++rows; break;
        case 1: ops.push_back(RowOp::remove(rows / 3)); --rows; break;
        case 2: ops.push_back(RowOp::move(10, rows - 10)); break;
        case 3:
            for (int i = 0; i < 100; ++i) ops.push_back(RowOp::insert(rows++));
            break;
        default:
            for (int i = 0; i < 50; ++i) ops.push_back(RowOp::move(random() % rows, random() % rows));
            break;
    }
    // Keep the count near 10,000 so every round sees the same list.
    if (rows > kRows + 200) {
        for (int i = 0; i < 100; ++i) ops.push_back(RowOp::remove(--rows));
    }
    return ops;
}

GtkWindow* window_with(GtkWidget* child) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 360, 640);
    gtk_window_set_child(window, child);
    gtk_window_present(window);
    while (!gtk_widget_get_mapped(child)) g_main_context_iteration(nullptr, TRUE);
    return window;
}

struct Framework {
    std::unique_ptr<GtkToolkit> toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    vesk_core::ViewRef view;
    GtkWindow* window = nullptr;
    FrameCounter frames;
    std::uint64_t rows = kRows;

    Framework() {
        vesk_core::ListProps props;
        props.row_height = vesk_core::RowHeight::fixed(44);
        view = toolkit->create_view("vesk.list", std::any(props), 1);
        auto callbacks = std::make_shared<vesk_core::ListCallbacks>();
        callbacks->row_count = [this] { return rows; };
        callbacks->cell_height = [](const vesk_core::ViewRef&) { return 44.0; };
        toolkit->configure_list(view, callbacks);
        window = window_with(vesk_toolkit_gtk::widget_of(view));
        frames.watch(vesk_toolkit_gtk::widget_of(view));
        until_next_frame(vesk_toolkit_gtk::widget_of(view), frames);
        until_next_frame(vesk_toolkit_gtk::widget_of(view), frames);
    }
    ~Framework() { gtk_window_destroy(window); }
};

void BM_list_batches(benchmark::State& state) {
    Framework list;
    std::mt19937 random(7);
    int which = 0;
    GtkWidget* widget = vesk_toolkit_gtk::widget_of(list.view);
    for (auto _ : state) {
        std::vector<RowOp> ops = batch(which++, list.rows, random);
        list.toolkit->update_view(list.view, "vesk.list",
                                  std::any(vesk_core::ListUpdate{vesk_core::ListUpdate::ApplyOps{std::move(ops)}}), nullptr);
        until_next_frame(widget, list.frames);
    }
}
BENCHMARK(BM_list_batches)->Name("list_batches")->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_peer_batches(benchmark::State& state) {
    GtkStringList* model = gtk_string_list_new(nullptr);
    {
        std::vector<const char*> empty(kRows + 1, "");
        empty.back() = nullptr;
        gtk_string_list_splice(model, 0, 0, empty.data());
    }
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item, gpointer) {
        GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(holder, -1, 44);
        gtk_list_item_set_child(item, holder);
    }), nullptr);
    GtkWidget* list_view = gtk_list_view_new(GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(model))), factory);
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list_view);
    GtkWindow* window = window_with(scrolled);
    FrameCounter frames;
    frames.watch(scrolled);
    until_next_frame(scrolled, frames);
    std::mt19937 random(7);
    std::uint64_t rows = kRows;
    int which = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_list_model_get_n_items(G_LIST_MODEL(model));
        std::vector<RowOp> ops = batch(which++, rows, random);
        if (auto splices = vesk_toolkit_gtk::list_change_runs(before, ops, rows)) {
            for (const auto& s : *splices) {
                std::vector<const char*> empty(static_cast<std::size_t>(s.added) + 1, "");
                empty.back() = nullptr;
                gtk_string_list_splice(model, s.position, s.removed, empty.data());
            }
        }
        until_next_frame(scrolled, frames);
    }
    gtk_window_destroy(window);
}
BENCHMARK(BM_peer_batches)->Name("peer_batches")->Iterations(100)->Unit(benchmark::kMillisecond);

// Frames from starting an animated scroll to row 9,000 until the job ends.
std::uint64_t frames_to_row_9000() {
    Framework list;
    GtkWidget* widget = vesk_toolkit_gtk::widget_of(list.view);
    const std::uint64_t start = list.frames.frames;
    list.toolkit->scroll_list(list.view, vesk_core::ScrollListRequest{1, 9000, true, 1});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (vesk_toolkit_gtk::scroll_job_generation(widget) && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    return list.frames.frames - start;
}

}  // namespace

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_LIST_VIEWS_WRAPPED", "list_views");
    if (failed != 0) return failed;
    adw_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time_of("list_batches/iterations:100");
    const double peer = reporter.time_of("peer_batches/iterations:100");
    if (ours > 0 && peer > 0)
        std::printf("row batches refreshed to the next frame: ratio %.2f (meant to stay within 1.3)\n", ours / peer);
    std::printf("animated scroll to row 9000: %llu frames to settle (the job gives up after %d)\n",
                static_cast<unsigned long long>(frames_to_row_9000()), vesk_toolkit_gtk::kScrollJobFrameLimit);
    benchmark::Shutdown();
    return 0;
}
