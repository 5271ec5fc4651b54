// Split views and inspectors: where their dividers go, what their panes
// hear of their size, and their updates.
#include "container_support.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/split_views.h"
#include "vesk/toolkit_gtk/widget_classes.h"
#include "synthetic_input.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using vesk_core::InspectorProps;
using vesk_core::InspectorUpdate;
using vesk_core::NodeEvent;
using vesk_core::SplitProps;
using vesk_core::SplitUpdate;
using vesk_core::ViewRef;
namespace event = vesk_core::event;

class SplitViews : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry{});
        install_event_sink(log.sink());
    }
    void TearDown() override { install_event_sink([](std::uint64_t, NodeEvent) {}); }

    // Size events per node, last one each.
    std::map<std::uint64_t, std::pair<double, double>> sizes() const {
        std::map<std::uint64_t, std::pair<double, double>> out;
        for (const Recorded& r : log.of_kind<event::Resized>()) {
            const auto* s = r.event.get_if<event::Resized>();
            out[r.node] = {s->width, s->height};
        }
        return out;
    }
    std::vector<double> values() const {
        std::vector<double> out;
        for (const Recorded& r : log.of_kind<event::ValueChanging>()) out.push_back(r.event.get_if<event::ValueChanging>()->value);
        return out;
    }

    std::unique_ptr<GtkToolkit> toolkit;
    EventLog log;
};

GtkPaned* paned_of(GtkWidget* outer) { return GTK_PANED(gtk_widget_get_first_child(outer)); }

int requested(GtkWidget* widget, GtkOrientation orientation) {
    int w = 0, h = 0;
    gtk_widget_get_size_request(widget, &w, &h);
    return orientation == GTK_ORIENTATION_HORIZONTAL ? w : h;
}

TEST_F(SplitViews, SplitPlacesItsDividerOnceFromTheFraction) {
    struct Case {
        double fraction;
        int position;  // on a 401-wide split: extent 400
    };
    for (const Case& c : {Case{0.25, 100}, Case{1.7, 400}, Case{-0.3, 0}}) {
        SCOPED_TRACE(c.fraction);
        log.events.clear();
        GtkWidget* split = build_split(std::any(SplitProps{c.fraction, 0, 0}), 5);
        ASSERT_TRUE(is_vesk_cell(split));
        GtkPaned* paned = paned_of(split);
        SizedWindow window(split, 401, 300);
        EXPECT_EQ(gtk_paned_get_position(paned), c.position);
        if (c.fraction == 0.25) {
            // GTK shares a resize between two resizable panes; the backend
            // does not place the divider again, and the kept fraction makes
            // no report.
            window.resize(split, 801, 300);
            EXPECT_EQ(gtk_paned_get_position(paned), 200);
        }
        EXPECT_TRUE(values().empty()) << "the backend's own placement reports nothing";
    }
}

// A person shrinks the window until a pane stands at its minimum, or
// resizes it to widths the fraction does not divide evenly, then makes it
// wide again: the divider is where the fraction puts it, and nobody is told
// the person moved it.
TEST_F(SplitViews, ResizingTheWindowKeepsTheFraction) {
    struct Case {
        const char* name;
        double fraction;
        double minimum;
        std::vector<int> widths;  // the last one is the width it started at
    };
    const Case cases[] = {
        {"shrunk to the minimum", 0.2, 80, {300, 161, 1001}},
        {"shrunk past the minimum", 0.8, 80, {120, 1001}},
        {"uneven widths", 0.3, 0, {733, 1250, 517, 1001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        GtkWidget* split = build_split(std::any(SplitProps{c.fraction, c.minimum, 0}), 5);
        GtkPaned* paned = paned_of(split);
        SizedWindow window(split, 1001, 300);
        const int placed = static_cast<int>(std::round(1000 * c.fraction));
        ASSERT_EQ(gtk_paned_get_position(paned), placed);
        for (const int width : c.widths) window.resize(split, width, 300);
        EXPECT_EQ(gtk_paned_get_position(paned), placed);
        EXPECT_TRUE(values().empty()) << values().size() << " reports, the last " << values().back();
    }
}

TEST_F(SplitViews, DraggingReportsTheFractionAndUpdatesMoveItSilently) {
    GtkWidget* split = build_split(std::any(SplitProps{0.5, 10, 0}), 6);
    GtkPaned* paned = paned_of(split);
    SizedWindow window(split, 401, 300);
    ASSERT_EQ(gtk_paned_get_position(paned), 200);
    gtk_paned_set_position(paned, 300);
    EXPECT_EQ(values(), std::vector<double>{0.75});
    for (const Recorded& r : log.events) EXPECT_EQ(r.node, 6u);

    log.events.clear();
    update_split(split, std::any(SplitUpdate{SplitUpdate::Position{0.25}}));
    EXPECT_EQ(gtk_paned_get_position(paned), 100);
    update_split(split, std::any(SplitUpdate{SplitUpdate::Position{std::nan("")}}));
    EXPECT_EQ(gtk_paned_get_position(paned), 100);
    update_split(split, std::any(SplitUpdate{SplitUpdate::Position{0.9}}));
    EXPECT_EQ(gtk_paned_get_position(paned), 360);
    EXPECT_EQ(requested(gtk_paned_get_start_child(paned), GTK_ORIENTATION_HORIZONTAL), 10);
    update_split(split, std::any(SplitUpdate{SplitUpdate::Orientation{1}}));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(requested(gtk_paned_get_start_child(paned), GTK_ORIENTATION_VERTICAL), 10);
    EXPECT_EQ(requested(gtk_paned_get_start_child(paned), GTK_ORIENTATION_HORIZONTAL), -1);
    EXPECT_TRUE(values().empty());
    // Foreign updates and widgets change nothing.
    update_split(split, std::any(InspectorUpdate{true}));
    GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
    update_split(label, std::any(SplitUpdate{SplitUpdate::Position{0.5}}));
    update_inspector(label, std::any(InspectorUpdate{true}));
    g_object_unref(label);
    EXPECT_TRUE(log.events.empty());
}

// A negative minimum or pane width asks for no minimum: GTK is given no
// size request below -1, which it refuses with a critical.
TEST_F(SplitViews, NegativeSizesRequestNoMinimum) {
    int criticals = 0;
    const guint handler = g_log_set_handler(
        "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &criticals);
    for (const double size : {-5.0, -0.4, -1e12}) {
        SCOPED_TRACE(size);
        GtkWidget* split = g_object_ref_sink(build_split(std::any(SplitProps{0.5, size, 0}), 5));
        GtkPaned* paned = paned_of(split);
        EXPECT_EQ(requested(gtk_paned_get_start_child(paned), GTK_ORIENTATION_HORIZONTAL), 0);
        update_split(split, std::any(SplitUpdate{SplitUpdate::Orientation{1}}));
        EXPECT_EQ(requested(gtk_paned_get_end_child(paned), GTK_ORIENTATION_VERTICAL), 0);
        g_object_unref(split);
        for (const std::uint8_t at_start : {std::uint8_t{0}, std::uint8_t{1}}) {
            GtkWidget* inspector = g_object_ref_sink(build_inspector(std::any(InspectorProps{size, 1, at_start}), 9));
            GtkPaned* inspector_paned = paned_of(inspector);
            GtkWidget* pane = at_start ? gtk_paned_get_start_child(inspector_paned) : gtk_paned_get_end_child(inspector_paned);
            EXPECT_EQ(requested(pane, GTK_ORIENTATION_HORIZONTAL), 0);
            g_object_unref(inspector);
        }
    }
    g_log_remove_handler("Gtk", handler);
    EXPECT_EQ(criticals, 0);
}

TEST_F(SplitViews, SplitPanesHearTheirSide) {
    ViewRef split = toolkit->create_view("vesk.split", SplitProps{0.25, 20, 0}, 7);
    ViewRef start = toolkit->create_view("vesk.split_pane", vesk_core::SplitPaneProps{0}, 71);
    ViewRef end = toolkit->create_view("vesk.split_pane", vesk_core::SplitPaneProps{1}, 72);
    toolkit->attach_view(split, end, 0);
    toolkit->attach_view(split, start, 1);
    SizedWindow window(widget_of(split), 401, 300);
    iterate_until([&] { return sizes().size() == 2; });
    const auto s = sizes();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.at(71), (std::pair<double, double>{100, 300}));
    EXPECT_EQ(s.at(72).second, 300);
    EXPECT_GT(s.at(72).first, 290);
}

TEST_F(SplitViews, InspectorPaneKeepsItsWidth) {
    struct Case {
        int width;
        int position;
    };
    for (const Case& c : {Case{1000, 719}, Case{200, 0}}) {
        SCOPED_TRACE(c.width);
        GtkWidget* inspector = build_inspector(std::any(InspectorProps{280, 1, 0}), 8);
        SizedWindow window(inspector, c.width, 600);
        EXPECT_EQ(gtk_paned_get_position(paned_of(inspector)), c.position);
    }
    // The pane's request is its width up to 160.
    for (auto [width, request] : {std::pair{100.0, 100}, {300.0, 160}, {159.9, 159}}) {
        GtkWidget* inspector = g_object_ref_sink(build_inspector(std::any(InspectorProps{width, 1, 1}), 9));
        GtkPaned* paned = paned_of(inspector);
        EXPECT_EQ(requested(gtk_paned_get_start_child(paned), GTK_ORIENTATION_HORIZONTAL), request) << width;
        EXPECT_EQ(gtk_paned_get_position(paned), static_cast<int>(std::round(width))) << "at the start, at once";
        g_object_unref(inspector);
    }
    // Props of another type: a hidden pane of 280 at the end.
    GtkWidget* fallback = g_object_ref_sink(build_inspector(std::any(3), 9));
    GtkWidget* pane = gtk_paned_get_end_child(paned_of(fallback));
    EXPECT_FALSE(gtk_widget_get_visible(pane));
    EXPECT_EQ(requested(pane, GTK_ORIENTATION_HORIZONTAL), 160);
    g_object_unref(fallback);
}

// A person resizing the window: the pane keeps its width on either side,
// and the main side takes the rest.
TEST_F(SplitViews, InspectorPaneKeepsItsWidthAsTheWindowIsResized) {
    for (const std::uint8_t at_start : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(at_start ? "pane at the start" : "pane at the end");
        GtkWidget* inspector = build_inspector(std::any(InspectorProps{280, 1, at_start}), 11);
        GtkPaned* paned = paned_of(inspector);
        GtkWidget* pane = at_start ? gtk_paned_get_start_child(paned) : gtk_paned_get_end_child(paned);
        GtkWidget* main = at_start ? gtk_paned_get_end_child(paned) : gtk_paned_get_start_child(paned);
        SizedWindow window(inspector, 1000, 400);
        for (const int width : {1000, 320, 319, 360, 1600, 1000}) {
            SCOPED_TRACE(width);
            window.resize(inspector, width, 400);
            EXPECT_EQ(gtk_widget_get_width(pane), 280);
            EXPECT_EQ(gtk_widget_get_width(main), width - 281);
        }
    }
}

// Narrower than the pane wants, GTK squeezes it; widened again, the pane
// has its own width back, also when it was hidden and shown meanwhile.
TEST_F(SplitViews, InspectorPaneSqueezedByANarrowWindowGetsItsWidthBack) {
    struct Case {
        const char* name;
        std::uint8_t at_start;
        std::vector<int> narrow;
        bool hide_while_narrow;
    };
    const Case cases[] = {
        {"at the end", 0, {200, 150, 1}, false},
        {"at the start", 1, {200, 150, 1}, false},
        {"at the start, one narrow width", 1, {200}, false},
        {"at the end, hidden and shown", 0, {200, 150}, true},
        {"at the start, hidden and shown", 1, {200, 150}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget* inspector = build_inspector(std::any(InspectorProps{280, 1, c.at_start}), 12);
        GtkPaned* paned = paned_of(inspector);
        GtkWidget* pane = c.at_start ? gtk_paned_get_start_child(paned) : gtk_paned_get_end_child(paned);
        SizedWindow window(inspector, 1000, 400);
        for (const int width : c.narrow) {
            window.resize(inspector, width, 400);
            EXPECT_LT(gtk_widget_get_width(pane), 280) << width;
            if (!c.hide_while_narrow) continue;
            update_inspector(inspector, std::any(InspectorUpdate{false}));
            iterate_for(std::chrono::milliseconds(20));
            update_inspector(inspector, std::any(InspectorUpdate{true}));
            iterate_for(std::chrono::milliseconds(20));
        }
        window.resize(inspector, 1000, 400);
        EXPECT_EQ(gtk_widget_get_width(pane), 280);
    }
}

// The divider moved by a person (a drag's last step, or the keyboard): the
// pane keeps the width it was moved to when the window is resized next.
TEST_F(SplitViews, InspectorPaneKeepsTheWidthItWasMovedTo) {
    struct Case {
        std::uint8_t at_start;
        int moved_to;  // pane width, on a 1000-wide inspector
    };
    for (const Case& c : {Case{0, 400}, Case{0, 200}, Case{1, 400}, Case{1, 200}}) {
        SCOPED_TRACE(std::string(c.at_start ? "at the start, " : "at the end, ") + std::to_string(c.moved_to));
        GtkWidget* inspector = build_inspector(std::any(InspectorProps{280, 1, c.at_start}), 13);
        GtkPaned* paned = paned_of(inspector);
        GtkWidget* pane = c.at_start ? gtk_paned_get_start_child(paned) : gtk_paned_get_end_child(paned);
        SizedWindow window(inspector, 1000, 400);
        gtk_paned_set_position(paned, c.at_start ? c.moved_to : 1000 - c.moved_to - 1);
        iterate_for(std::chrono::milliseconds(20));
        ASSERT_EQ(gtk_widget_get_width(pane), c.moved_to);
        window.resize(inspector, 900, 400);
        EXPECT_EQ(gtk_widget_get_width(pane), c.moved_to);
    }
}

// The keyboard focus on a control in the inspector's pane when the pane is
// hidden, by its update or by the toggle: it goes to the main side's first
// control. GTK left it on the divider, which goes with the pane: no ring
// showed, and the arrow keys moved a divider nobody sees. A focus the main
// side holds stays there.
TEST_F(SplitViews, AHiddenInspectorPaneLeavesTheFocusOnTheMainSide) {
    struct Case {
        const char* name;
        std::uint8_t at_start;
        bool by_toggle;
        bool focus_in_main;
    };
    const Case cases[] = {
        {"at the end, update", 0, false, false},
        {"at the start, update", 1, false, false},
        {"at the end, toggle", 0, true, false},
        {"at the start, toggle", 1, true, false},
        {"focus on the main side", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef inspector = toolkit->create_view("vesk.inspector", InspectorProps{280, 1, c.at_start}, 14);
        GtkWidget* widget = widget_of(inspector);
        GtkWindow* window = show_in_window(widget);
        ASSERT_NE(window, nullptr);
        GtkPaned* paned = paned_of(widget);
        GtkWidget* pane = c.at_start ? gtk_paned_get_start_child(paned) : gtk_paned_get_end_child(paned);
        GtkWidget* main = c.at_start ? gtk_paned_get_end_child(paned) : gtk_paned_get_start_child(paned);
        GtkWidget* in_pane = gtk_button_new_with_label("in the pane");
        gtk_widget_set_parent(in_pane, pane);
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* first = gtk_button_new_with_label("first on the main side");
        GtkWidget* second = gtk_button_new_with_label("second on the main side");
        gtk_box_append(GTK_BOX(column), first);
        gtk_box_append(GTK_BOX(column), second);
        gtk_widget_set_parent(column, main);
        gtk_window_set_default_size(window, 1000, 400);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == 1000; }));
        settle();
        focus_window(window);
        GtkWidget* held = c.focus_in_main ? second : in_pane;
        ASSERT_TRUE(gtk_widget_grab_focus(held));
        settle();

        if (c.by_toggle)
            ASSERT_TRUE(toolkit->set_pane_visible(inspector));
        else
            update_inspector(widget, std::any(InspectorUpdate{false}));
        settle();
        ASSERT_FALSE(gtk_widget_get_visible(pane));
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        EXPECT_EQ(focus, c.focus_in_main ? second : first) << "focus on " << (focus ? G_OBJECT_TYPE_NAME(focus) : "nothing");
        close_window(window);
    }
}

TEST_F(SplitViews, InspectorTellsItsPanesTheirSizes) {
    ViewRef inspector = toolkit->create_view("vesk.inspector", InspectorProps{280, 1, 0}, 10);
    ViewRef main = toolkit->create_view("vesk.inspector_pane", vesk_core::InspectorPaneProps{0}, 81);
    ViewRef side = toolkit->create_view("vesk.inspector_pane", vesk_core::InspectorPaneProps{1}, 82);
    toolkit->attach_view(inspector, main, 0);
    toolkit->attach_view(inspector, side, 1);
    SizedWindow window(widget_of(inspector), 1000, 600);
    log.events.clear();
    relayout_inspector(widget_of(inspector));
    auto s = sizes();
    EXPECT_EQ(s.at(82), (std::pair<double, double>{280, 600}));
    EXPECT_EQ(s.at(81), (std::pair<double, double>{719, 600}));

    // Hidden: the main side takes the whole width; the stored width stays
    // when the divider moves meanwhile.
    toolkit->update_view(inspector, "vesk.inspector", std::any(InspectorUpdate{false}), nullptr);
    gtk_paned_set_position(paned_of(widget_of(inspector)), 500);
    log.events.clear();
    iterate_until([&] { return sizes().contains(81); });
    EXPECT_EQ(sizes().at(81), (std::pair<double, double>{1000, 600}));
    // Shown again: the pane is back at 280.
    toolkit->update_view(inspector, "vesk.inspector", std::any(InspectorUpdate{true}), nullptr);
    EXPECT_EQ(gtk_paned_get_position(paned_of(widget_of(inspector))), 719);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
