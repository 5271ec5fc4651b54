// The pick test with hit slop, the decorated snapshot of containers, and
// the gesture records' life beside their widgets.
#include <cmath>

#include "display_support.h"
#include "vesk/toolkit_gtk/input/gestures.h"
#include "vesk/toolkit_gtk/input/hit_testing.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// Exercises hit slop, container decoration and gesture records on real GTK widgets. Tests that
// depend on layout by a window or on its frame clock present one and run the main loop until a
// condition holds; the others own an unparented widget through a sunk reference and drive it by
// hand. The snapshot test flattens the render tree into a list and compares positions in it, so
// paint order becomes index order. The tap test feeds a press and a release straight into the
// gesture record and waits for the event at the sink.
class Decoration : public ::testing::Test {
protected:
    void SetUp() override { ensure_gtk(); }
};

// Every render node of a tree, depth first, parents before children.
void collect(GskRenderNode* node, std::vector<GskRenderNode*>& out) {
    // A snapshot in which nothing was drawn yields a null node, which leaves the list empty. The
    // collected pointers are borrowed: they hold only while the caller keeps its reference to the
    // root.
    if (node == nullptr) return;
    out.push_back(node);
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                collect(gsk_container_node_get_child(node, i), out);
            break;
        case GSK_ROUNDED_CLIP_NODE:
            collect(gsk_rounded_clip_node_get_child(node), out);
            break;
        case GSK_CLIP_NODE:
            collect(gsk_clip_node_get_child(node), out);
            break;
        case GSK_TRANSFORM_NODE:
            collect(gsk_transform_node_get_child(node), out);
            break;
        // Other kinds are listed but not entered, so children under, say, an opacity node would
        // not appear.
        default:
            break;
    }
}

// Index i here matches index i of the input, so a position found by type can be used to fetch the
// node itself.
std::vector<GskRenderNodeType> types_of(const std::vector<GskRenderNode*>& nodes) {
    std::vector<GskRenderNodeType> out;
    for (GskRenderNode* n : nodes) out.push_back(gsk_render_node_get_node_type(n));
    return out;
}

TEST_F(Decoration, SlopCountsOnTheLeadingSideOfTheLayoutDirection) {
    GtkWidget* window = gtk_window_new();
    GtkWidget* canvas = vesk_canvas_new();
    gtk_widget_set_size_request(canvas, 100, 40);
    gtk_widget_set_halign(canvas, GTK_ALIGN_START);
    gtk_widget_set_valign(canvas, GTK_ALIGN_START);
    gtk_window_set_child(GTK_WINDOW(window), canvas);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(canvas) == 100; }));
    input_record(canvas)->hit_slop = vesk_core::Insets{0, 10, 0, 0};
    // The point lies within the canvas's own bounds, so this must run before make_input_target to
    // show that bounds and slop alone give no hit.
    EXPECT_FALSE(gtk_widget_contains(canvas, 5, 5)) << "not an input target yet";
    make_input_target(canvas);
    struct Case {
        GtkTextDirection direction;
        double x;
        bool hit;
    };
    // The canvas is 100 wide and the 10 is leading: left to right it reaches from -10 to 100,
    // right to left from 0 to 110, with both ends counted as hits.
    const Case cases[] = {
        {GTK_TEXT_DIR_LTR, -10, true}, {GTK_TEXT_DIR_LTR, 105, false}, {GTK_TEXT_DIR_LTR, 100, true},
        {GTK_TEXT_DIR_RTL, 110, true}, {GTK_TEXT_DIR_RTL, -5, false},
    };
    for (const Case& c : cases) {
        // The stored insets stay the same while the direction flips, so the widened side has to
        // follow the widget's current direction.
        gtk_widget_set_direction(canvas, c.direction);
        EXPECT_EQ(gtk_widget_contains(canvas, c.x, 20), c.hit) << c.direction << " " << c.x;
    }
    // Insets that are not numbers widen nothing and break nothing.
    input_record(canvas)->hit_slop = vesk_core::Insets{std::nan(""), std::nan(""), std::nan(""), std::nan("")};
    EXPECT_FALSE(gtk_widget_contains(canvas, -1, 20));
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Decoration, BackgroundUnderTheChildrenAndTheBorderOverThem) {
    GtkWidget* fixed = g_object_ref_sink(vesk_fixed_new());
    GtkWidget* child = gtk_label_new("child");
    gtk_fixed_put(GTK_FIXED(fixed), child, 0, 0);
    gtk_widget_set_size_request(fixed, 40, 20);
    // No window runs a layout pass here, and GTK expects a widget to be measured before it is
    // allocated.
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, nullptr, nullptr, nullptr);
    gtk_widget_allocate(fixed, 40, 20, -1, nullptr);
    ASSERT_TRUE(set_background(fixed, FixedBackground{{vesk_core::Paint::solid(vesk_core::ThemeColor::fixed(vesk_core::Color{1, 0, 0, 1}))},
                                                      {6, -3, 6, 6}}));
    ASSERT_TRUE(set_border(fixed, FixedBorder{vesk_core::ThemeColor::fixed(vesk_core::Color{0, 0, 1, 1}), 30, {}}));

    GtkSnapshot* snapshot = gtk_snapshot_new();
    snapshot_decorated(fixed, snapshot);
    // This consumes the snapshot and hands the root node's reference to the test.
    GskRenderNode* root = gtk_snapshot_free_to_node(snapshot);
    std::vector<GskRenderNode*> nodes;
    collect(root, nodes);
    const auto types = types_of(nodes);
    // An absent type gives types.size(), so the two assertions below must pass before the result
    // may index nodes.
    const auto at = [&](GskRenderNodeType t) { return std::find(types.begin(), types.end(), t) - types.begin(); };
    ASSERT_LT(at(GSK_ROUNDED_CLIP_NODE), static_cast<std::ptrdiff_t>(types.size()));
    ASSERT_LT(at(GSK_BORDER_NODE), static_cast<std::ptrdiff_t>(types.size()));
    // The cairo node needs no presence check: if absent, its position would be types.size() and
    // the next comparison would fail.
    EXPECT_LT(at(GSK_ROUNDED_CLIP_NODE), at(GSK_CAIRO_NODE));
    EXPECT_LT(at(GSK_CAIRO_NODE), at(GSK_BORDER_NODE)) << "the border comes last";
    EXPECT_EQ(at(GSK_BORDER_NODE), static_cast<std::ptrdiff_t>(types.size()) - 1);

    // A negative radius counts as 0.
    const GskRoundedRect* clip = gsk_rounded_clip_node_get_clip(nodes[at(GSK_ROUNDED_CLIP_NODE)]);
    EXPECT_EQ(clip->corner[GSK_CORNER_TOP_LEFT].width, 6);
    EXPECT_EQ(clip->corner[GSK_CORNER_TOP_RIGHT].width, 0);
    // 30 on a 40 × 20 box: half the shorter side.
    const float* widths = gsk_border_node_get_widths(nodes[at(GSK_BORDER_NODE)]);
    for (int side = 0; side < 4; ++side) EXPECT_EQ(widths[side], 10) << side;
    // The clip and the widths point into this tree, so it is released only after their last use.
    gsk_render_node_unref(root);

    EXPECT_FALSE(set_background(child, std::nullopt)) << "only containers take a background";
    g_object_unref(fixed);
}

TEST_F(Decoration, ClearingAnAbsentBackgroundQueuesNoRedraw) {
    GtkWidget* window = gtk_window_new();
    GtkWidget* fixed = vesk_fixed_new();
    gtk_widget_set_size_request(fixed, 50, 50);
    gtk_window_set_child(GTK_WINDOW(window), fixed);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(fixed); }));
    int renders = 0;
    // A queued draw asks the window's frame clock for a paint.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    // The clock exists only once the window is realized, hence the wait for mapping above. The
    // handler writes to a local variable and must be disconnected before the test returns.
    const gulong id = g_signal_connect_swapped(clock, "paint", G_CALLBACK(+[](int* count) { ++*count; }), &renders);
    // Lets the paints caused by showing the window pass, so that the count from zero covers only
    // the calls below.
    iterate_for(milliseconds(200));
    renders = 0;
    set_background(fixed, std::nullopt);
    set_background(fixed, std::nullopt);
    iterate_for(milliseconds(150));
    EXPECT_EQ(renders, 0);
    set_background(fixed, FixedBackground{{vesk_core::Paint::solid(vesk_core::ThemeColor::fixed(vesk_core::Color{0, 1, 0, 1}))}, {}});
    // Also shows that the counter works, without which the zero above would prove nothing.
    ASSERT_TRUE(iterate_until([&] { return renders > 0; }));
    renders = 0;
    set_background(fixed, std::nullopt);
    ASSERT_TRUE(iterate_until([&] { return renders > 0; }));
    g_signal_handler_disconnect(clock, id);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Decoration, PendingTapOutlivesItsWidget) {
    EventLog log;
    install_event_sink(log.sink());
    GtkWidget* fixed = g_object_ref_sink(vesk_fixed_new());
    ASSERT_TRUE(record_gesture_kind(fixed, 41, vesk_core::GestureKind::Tap));
    // With a double tap recorded too, the first release cannot be reported as a tap at once; it
    // waits on tap_timer.
    ASSERT_TRUE(record_gesture_kind(fixed, 41, vesk_core::GestureKind::DoubleTap));
    attach_gesture_controllers(fixed, vesk_core::GestureKind::Tap);
    EXPECT_TRUE(input_record(fixed)->targetable);
    auto record = gesture_record(fixed);
    apply_gesture_effects(nullptr, record, click_pressed(*record, 1, 3, 4));
    apply_gesture_effects(nullptr, record, click_released(*record, 1, 3, 4, 30));
    EXPECT_NE(record->tap_timer, 0u);
    // The test's own hold on the record goes first, so that it is not what keeps the pending tap
    // alive once the widget is finalized.
    record.reset();
    g_object_unref(fixed);  // finalized: its side-table entry goes
    ASSERT_TRUE(iterate_until([&] { return !log.events.empty(); }));
    EXPECT_EQ(log.events[0].node, 41u);
    EXPECT_EQ(log.events[0].event, vesk_core::NodeEvent(vesk_core::event::Tap{3, 4}));
    // The log is local, so the sink that writes to it is replaced before it goes.
    install_event_sink([](std::uint64_t, vesk_core::NodeEvent) {});
}

}  // namespace
}  // namespace vesk_toolkit_gtk
