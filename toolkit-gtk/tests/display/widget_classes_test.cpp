// The backend's widget classes and the main-loop glue.
#include "display_support.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using vesk_core::Rect;

// Exercises the backend's GTK widget classes and main-loop helpers directly, with no element tree
// involved. Measuring, hit testing and signal answers are checked by plain calls, while tests that
// need an allocation show the widget in a real window and run the main loop until a size arrives.
// The fixture only initialises GTK and keeps no state, so each test releases or destroys what it
// made. Some callbacks throw on purpose, to show that the exception stops at the glue and does not
// reach GTK's C code.
class WidgetClasses : public ::testing::Test {
protected:
    void SetUp() override { ensure_gtk(); }
};

// Measures with no width constraint (-1). The baseline starts at 0 so that the expected -1, GTK's
// value for no baseline, must have been written by the widget. Minimum and natural height have to
// agree, so one number can stand for both.
int vertical_size(GtkWidget* widget) {
    int minimum = -1;
    int natural = -1;
    int baseline = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, &baseline, nullptr);
    EXPECT_EQ(minimum, natural);
    EXPECT_EQ(baseline, -1);
    return natural;
}

int horizontal_size(GtkWidget* widget) {
    int natural = -1;
    gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
    return natural;
}

TEST_F(WidgetClasses, RegisteredOnceUnderTheirNames) {
    const GType cell = vesk_cell_get_type();
    // GObject does not register the same type name twice, so a second call has to hand back the
    // stored type.
    EXPECT_EQ(vesk_cell_get_type(), cell);
    EXPECT_EQ(g_type_from_name("VeskCell"), cell);
    EXPECT_EQ(g_type_parent(cell), GTK_TYPE_WIDGET);
    EXPECT_EQ(g_type_parent(vesk_fixed_get_type()), GTK_TYPE_FIXED);
    EXPECT_EQ(g_type_parent(vesk_canvas_get_type()), GTK_TYPE_DRAWING_AREA);
    // A new widget has a floating reference. Sinking it makes the test the owner, so the final
    // unref really frees a widget that never got a parent.
    GtkWidget* fixed = g_object_ref_sink(vesk_fixed_new());
    EXPECT_TRUE(is_vesk_fixed(fixed));
    EXPECT_FALSE(is_vesk_cell(fixed));
    EXPECT_NE(input_record(fixed), nullptr);
    GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
    EXPECT_EQ(input_record(label), nullptr);
    g_object_unref(label);
    g_object_unref(fixed);
}

TEST_F(WidgetClasses, DisposingACellUnparentsEveryChild) {
    GtkWidget* cell = g_object_ref_sink(vesk_cell_new());
    std::vector<GtkWidget*> children;
    for (int i = 0; i < 3; ++i) {
        // The test's own reference keeps the child valid after the cell is gone, which is what
        // allows its parent to be read below.
        GtkWidget* child = g_object_ref_sink(gtk_label_new("child"));
        gtk_widget_set_parent(child, cell);
        children.push_back(child);
    }
    // This drops the last reference and so runs dispose. A child left parented to a freed cell
    // would keep a dangling parent pointer.
    g_object_unref(cell);
    for (GtkWidget* child : children) {
        EXPECT_EQ(gtk_widget_get_parent(child), nullptr);
        g_object_unref(child);
    }
}

TEST_F(WidgetClasses, CellMeasuresItsFramesOrItsCallable) {
    GtkWidget* cell = g_object_ref_sink(vesk_cell_new());
    EXPECT_EQ(vertical_size(cell), 0);
    GtkWidget* a = gtk_fixed_new();
    GtkWidget* b = gtk_fixed_new();
    gtk_widget_set_parent(a, cell);
    gtk_widget_set_parent(b, cell);
    vesk_cell_set_child_frame(cell, a, Rect{0, 4, 10, 6.2});   // ends at 10.2
    vesk_cell_set_child_frame(cell, b, Rect{5, 0.9, 10, 7.0}); // ends at 7.9
    // The lowest bottom edge counts, rounded up: 4 + 6.2 = 10.2 beats 0.9 + 7.0 = 7.9 and gives
    // 11. Rounding down would cut off the last fraction of a pixel.
    EXPECT_EQ(vertical_size(cell), 11);
    // Frames do not ask for width: b reaches x = 15, yet the natural width stays 0.
    EXPECT_EQ(horizontal_size(cell), 0);

    struct Case {
        double answer;
        int expected;
    };
    // An answer of zero, below zero or NaN falls back to the frames' 11. 20.3 rounds up to 21, and
    // 1e300 is clamped, because converting a double beyond the int range is undefined.
    for (Case c : {Case{0, 11}, Case{-3, 11}, Case{20.3, 21}, Case{std::nan(""), 11}, Case{1e300, G_MAXINT}}) {
        vesk_cell_set_sizing(cell, [](GtkWidget*, double) {}, [c](GtkWidget*) { return c.answer; });
        EXPECT_EQ(vertical_size(cell), c.expected) << c.answer;
    }
    // A frame with a NaN height drops out of the maximum, leaving b alone: 7.9 rounds up to 8.
    // Clearing both callables on the next line makes the frames count again.
    vesk_cell_set_child_frame(cell, a, Rect{0, 0, 1, std::nan("")});
    vesk_cell_set_sizing(cell, nullptr, nullptr);
    EXPECT_EQ(vertical_size(cell), 8);
    // Pane mode overrides the frames: the cell then asks for no height, although b still ends at
    // 7.9.
    vesk_cell_set_pane_mode(cell, true);
    EXPECT_EQ(vertical_size(cell), 0);
    g_object_unref(cell);
}

TEST_F(WidgetClasses, PickTestHonoursTargetAndHitSlop) {
    struct Case {
        const char* name;
        InputRecord record;
        double x, y;
        bool rtl;
        bool inside;
    };
    // The order is top, leading, bottom, trailing. On a width of 100, leading 10 reaches x = -10
    // left to right and x = 110 right to left. Trailing 2 reaches x = 102, or x = -2 when
    // mirrored, so -3 misses.
    const vesk_core::Insets slop{5, 10, 0, 2};
    const Case cases[] = {
        {"not targetable", {{}, std::nullopt, false}, 10, 10, false, false},
        {"targetable, inside", {{}, std::nullopt, true}, 10, 10, false, true},
        {"targetable, outside", {{}, std::nullopt, true}, 101, 10, false, false},
        {"node outside the input set", {{}, 77, false}, 10, 10, false, false},
        {"slop above", {slop, std::nullopt, true}, 10, -5, false, true},
        {"beyond the slop above", {slop, std::nullopt, true}, 10, -5.5, false, false},
        {"leading slop on the left", {slop, std::nullopt, true}, -10, 10, false, true},
        {"leading slop on the right in rtl", {slop, std::nullopt, true}, 110, 10, true, true},
        {"trailing slop on the left in rtl", {slop, std::nullopt, true}, -3, 10, true, false},
        {"trailing slop on the right", {slop, std::nullopt, true}, 102, 10, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input_record_contains(c.record, 100, 50, c.x, c.y, c.rtl), c.inside) << c.name;

    // The class's own contains, on a mapped 100 × 50 container.
    GtkWidget* window = gtk_window_new();
    GtkWidget* fixed = vesk_fixed_new();
    gtk_widget_set_size_request(fixed, 100, 50);
    // Start alignment on both axes keeps the widget at its requested size. Filling the window
    // instead could move the right edge away from 100, which the probe at x = 103 depends on.
    gtk_widget_set_halign(fixed, GTK_ALIGN_START);
    gtk_widget_set_valign(fixed, GTK_ALIGN_START);
    gtk_window_set_child(GTK_WINDOW(window), fixed);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(fixed) && gtk_widget_get_width(fixed) == 100; }));
    EXPECT_FALSE(gtk_widget_contains(fixed, 10, 10));
    // The record is changed in place and the next contains call already sees it, with no new
    // layout in between.
    input_record(fixed)->targetable = true;
    EXPECT_TRUE(gtk_widget_contains(fixed, 10, 10));
    EXPECT_FALSE(gtk_widget_contains(fixed, 103, 10));
    // x = 103 lies 3 past the right edge, within the trailing slop of 4.
    input_record(fixed)->hit_slop = vesk_core::Insets{0, 0, 0, 4};
    EXPECT_TRUE(gtk_widget_contains(fixed, 103, 10));
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(WidgetClasses, PanickingIdleJobIsLoggedOnceAndRemoved) {
    LogCapture& log = capture_log();
    int runs = 0;
    post_idle(G_PRIORITY_DEFAULT, [&runs] {
        ++runs;
        throw std::runtime_error("job failed");
    });
    int after = 0;
    // This job has a lower priority than the throwing one, so it runs after it. Its count reaching
    // 1 shows that the loop survived the exception.
    post_idle(G_PRIORITY_DEFAULT_IDLE, [&after] { ++after; });
    ASSERT_TRUE(iterate_until([&] { return after == 1; }));
    // Gives a job that was still installed time to run and log again.
    iterate_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runs, 1);
    auto lines = log.matching("vesk_process::ffi_guard", "panic contained at an FFI boundary: job failed");
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(WidgetClasses, TimeoutJobRunsOnceAfterItsDelay) {
    int runs = 0;
    const gint64 start = g_get_monotonic_time();
    gint64 ran_at = 0;
    post_timeout(30, G_PRIORITY_DEFAULT, [&] {
        ++runs;
        ran_at = g_get_monotonic_time();
    });
    ASSERT_TRUE(iterate_until([&] { return runs == 1; }));
    // Twice the delay, so a source that repeated would have fired a second time.
    iterate_for(std::chrono::milliseconds(60));
    EXPECT_EQ(runs, 1);
    // The monotonic clock counts microseconds, so the 30 ms delay is 30000.
    EXPECT_GE(ran_at - start, 30000);
}

TEST_F(WidgetClasses, StopEndsAnEventProceedPassesItOn) {
    GtkEventController* keys = gtk_event_controller_key_new();
    std::vector<int> seen;
    auto connect = [&](int tag, Propagation answer) {
        // The template arguments have to match the C signature of key-pressed: the controller, two
        // guints and the modifier state.
        connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
            keys, "key-pressed", [&seen, tag, answer](GtkEventControllerKey*, guint, guint, GdkModifierType) {
                seen.push_back(tag);
                return answer;
            });
    };
    connect(1, Propagation::Proceed);
    connect(2, Propagation::Stop);
    connect(3, Propagation::Proceed);
    gboolean handled = FALSE;
    // The signal stops at the first handler that returns TRUE. Handler 1 proceeds, 2 stops, and 3
    // is never called.
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_a, 0u, GdkModifierType(0), &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    // A panicking handler answers proceed.
    GtkEventController* other = gtk_event_controller_key_new();
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        other, "key-pressed", [](GtkEventControllerKey*, guint, guint, GdkModifierType) -> Propagation {
            throw std::runtime_error("handler failed");
        });
    capture_log();
    // Starts as TRUE so that the FALSE checked below can only come from the emission.
    handled = TRUE;
    g_signal_emit_by_name(other, "key-pressed", GDK_KEY_a, 0u, GdkModifierType(0), &handled);
    EXPECT_FALSE(handled);
    g_object_unref(keys);
    g_object_unref(other);
}

TEST_F(WidgetClasses, PaneCellReportsItsAllocation) {
    GtkWidget* window = gtk_window_new();
    GtkWidget* cell = vesk_cell_new();
    vesk_cell_set_pane_mode(cell, true);
    std::vector<std::pair<int, int>> sizes;
    vesk_cell_set_size_hook(cell, [&sizes](int w, int h) { sizes.emplace_back(w, h); });
    GtkWidget* child = gtk_label_new("content");
    gtk_widget_set_parent(child, cell);
    gtk_window_set_child(GTK_WINDOW(window), cell);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    gtk_window_present(GTK_WINDOW(window));
    // Waits for the hook and for the child's allocation, since either alone could leave one of the
    // sizes below unset.
    ASSERT_TRUE(iterate_until([&] { return !sizes.empty() && gtk_widget_get_width(child) > 0; }));
    EXPECT_EQ(gtk_widget_get_width(child), gtk_widget_get_width(cell));
    EXPECT_EQ(gtk_widget_get_height(child), gtk_widget_get_height(cell));
    // Only the last report is compared, because the hook may run more than once while the window
    // finds its size.
    EXPECT_EQ(sizes.back(), (std::pair{gtk_widget_get_width(cell), gtk_widget_get_height(cell)}));
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(WidgetClasses, SizingLayoutRunsOnceForEachNewWidth) {
    GtkWidget* window = gtk_window_new();
    GtkWidget* cell = vesk_cell_new();
    std::vector<double> widths;
    bool laying_out_seen = false;
    vesk_cell_set_sizing(
        cell,
        [&](GtkWidget* c, double width) {
            widths.push_back(width);
            laying_out_seen = vesk_cell_is_laying_out(c);
        },
        [](GtkWidget*) { return 40.0; });
    EXPECT_TRUE(widths.empty()) << "no width yet";
    gtk_window_set_child(GTK_WINDOW(window), cell);
    gtk_window_set_default_size(GTK_WINDOW(window), 240, 100);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(iterate_until([&] { return !widths.empty(); }));
    iterate_for(std::chrono::milliseconds(50));
    // The 50 ms leave room for further layout passes. With the width unchanged, none of them may
    // call the layout callable again.
    EXPECT_EQ(widths.size(), 1u);
    EXPECT_EQ(widths.front(), gtk_widget_get_width(cell));
    // The flag is up only while the callable runs: the value stored from inside it is true, and
    // the cell reads false afterwards.
    EXPECT_TRUE(laying_out_seen);
    EXPECT_FALSE(vesk_cell_is_laying_out(cell));
    // A new pair runs at once with the cell's width.
    vesk_cell_set_sizing(cell, [&](GtkWidget*, double width) { widths.push_back(width); }, nullptr);
    // The main loop has not run since the new pair was set, so the second entry came from within
    // the setter itself.
    EXPECT_EQ(widths.size(), 2u);
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
