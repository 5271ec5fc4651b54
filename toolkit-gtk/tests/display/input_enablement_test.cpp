// Input enablement: gesture recognisers once per kind, pan across and
// along the axis, hover, focus wiring and programmatic focus, entry input
// options, cursors, and button menus.
#include "container_support.h"
#include "synthetic_input.h"
#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/toolkit_gtk/input_state.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::ViewRef;
namespace ev = vesk_core::event;

// The node id the views are created with and their events are reported under. Tests with a second
// field give it kNode + 1.
constexpr std::uint64_t kNode = 8;

// Lists the widget's controllers of the given type, subclasses included. T has to be the C type
// that belongs to `type`, as the cast is not checked against it. The pointers are borrowed: they
// stay good only as long as the widget keeps the controllers.
template <typename T>
std::vector<T*> controllers_of(GtkWidget* widget, GType type) {
    std::vector<T*> out;
    // The list is a new object that the caller owns, and each item fetched from it comes with a
    // reference of its own; both are released here.
    GListModel* list = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        GObject* c = G_OBJECT(g_list_model_get_item(list, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) out.push_back(reinterpret_cast<T*>(c));
        g_object_unref(c);
    }
    g_object_unref(list);
    return out;
}

// Most tests here enable something on a view, find the controller it added and emit that
// controller's signals by hand. The outcome is then read from the event log the fixture's base
// provides, so no real pointer device is needed.
class InputEnablement : public BackendTest {
protected:
    ViewRef container() { return toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), kNode); }
    // Copies the logged pan events out, oldest first, so that they can be compared as plain
    // values.
    std::vector<vesk_core::event::Pan> pans() {
        std::vector<vesk_core::event::Pan> out;
        for (const Recorded& r : log_.of_kind<ev::Pan>()) out.push_back(*r.event.get_if<ev::Pan>());
        return out;
    }
};

// Enabling kind 7 adds a zoom gesture, kind 8 a rotation. Repeating a kind must neither add a
// second controller, which would report each gesture twice, nor set up the widget's input record
// again.
TEST_F(InputEnablement, AKindIsEnabledOncePerWidget) {
    ViewRef view = container();
    GtkWidget* widget = widget_of(view);
    toolkit_->enable_gesture(view, kNode, 7);
    // Changed by hand as a marker: it is still false afterwards only if the second call leaves the
    // record alone.
    input_record(widget)->targetable = false;
    toolkit_->enable_gesture(view, kNode, 7);
    EXPECT_EQ(controllers_of<GtkGestureZoom>(widget, GTK_TYPE_GESTURE_ZOOM).size(), 1u);
    EXPECT_FALSE(input_record(widget)->targetable) << "the second call changes nothing";
    // A rotation joins the zoom's group: both see the same touches.
    toolkit_->enable_gesture(view, kNode, 8);
    auto zoom = controllers_of<GtkGesture>(widget, GTK_TYPE_GESTURE_ZOOM);
    auto rotate = controllers_of<GtkGesture>(widget, GTK_TYPE_GESTURE_ROTATE);
    ASSERT_EQ(rotate.size(), 1u);
    EXPECT_TRUE(gtk_gesture_is_grouped_with(zoom[0], rotate[0]));
}

// On a button the pan takes a scroll that is mainly horizontal, such as (2.0, 0.5), and lets a
// vertical one through, so a list of buttons still scrolls. A canvas takes the vertical one as
// well.
TEST_F(InputEnablement, PanTakesScrollsAcrossTheAxisOutsideCanvases) {
    ViewRef button = toolkit_->create_view("vesk.button", std::any(vesk_core::ButtonProps{}), kNode);
    toolkit_->enable_gesture(button, kNode, 9);
    auto scroll = controllers_of<GtkEventController>(widget_of(button), GTK_TYPE_EVENT_CONTROLLER_SCROLL);
    ASSERT_EQ(scroll.size(), 1u);
    // In the capture phase the controller is asked before any handler of the bubble phase.
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(scroll[0]), GTK_PHASE_CAPTURE);
    gboolean handled = false;
    // The signal's return value tells whether the scroll was consumed; one that is not goes on to
    // other handlers.
    g_signal_emit_by_name(scroll[0], "scroll", 2.0, 0.5, &handled);
    EXPECT_TRUE(handled);
    g_signal_emit_by_name(scroll[0], "scroll", 0.0, 1.0, &handled);
    EXPECT_FALSE(handled) << "vertical scrolling stays with the scrolled window";
    ViewRef canvas = toolkit_->create_view("vesk.canvas", std::any(vesk_core::CanvasProps{}), kNode);
    toolkit_->enable_gesture(canvas, kNode, 9);
    auto canvas_scroll = controllers_of<GtkEventController>(widget_of(canvas), GTK_TYPE_EVENT_CONTROLLER_SCROLL);
    ASSERT_EQ(canvas_scroll.size(), 1u);
    g_signal_emit_by_name(canvas_scroll[0], "scroll", 0.0, 1.0, &handled);
    EXPECT_TRUE(handled);
    const auto reported = pans();
    // Three scrolls were sent, but the one let through is not reported. The deltas come with their
    // sign turned: 2.0 and 0.5 notches give -80 and -20, and the canvas's 1.0 gives -40.
    ASSERT_EQ(reported.size(), 2u);
    // Without a current event the unit is the wheel's: one notch is 40 px.
    EXPECT_EQ(reported[0], (ev::Pan{-80.0, -20.0, 0, 0, 1}));
    // The negated zero is written as it arises; -0.0 and 0.0 compare equal, so its sign doesn't
    // matter.
    EXPECT_EQ(reported[1], (ev::Pan{-0.0, -40.0, 0, 0, 1}));
}

// GTK's leave signal carries no coordinates, so the position has to be remembered from the last
// enter or motion.
TEST_F(InputEnablement, HoverLeavesAtTheLastPosition) {
    ViewRef view = container();
    toolkit_->enable_gesture(view, kNode, 6);
    auto motion = controllers_of<GtkEventController>(widget_of(view), GTK_TYPE_EVENT_CONTROLLER_MOTION);
    ASSERT_EQ(motion.size(), 1u);
    // A leave before any enter: it is still reported, at (0, 0).
    g_signal_emit_by_name(motion[0], "leave");
    g_signal_emit_by_name(motion[0], "enter", 3.0, 4.0);
    g_signal_emit_by_name(motion[0], "motion", 5.0, 6.0);
    g_signal_emit_by_name(motion[0], "leave");
    std::vector<ev::Hover> hovers;
    for (const Recorded& r : log_.of_kind<ev::Hover>()) hovers.push_back(*r.event.get_if<ev::Hover>());
    // The third number is the phase: 0 for enter, 1 for motion, 2 for leave. The last two entries
    // share (5, 6), because the leave repeats the position of the motion before it.
    EXPECT_EQ(hovers, (std::vector<ev::Hover>{{0, 0, 2}, {3, 4, 0}, {5, 6, 1}, {5, 6, 2}}));
}

TEST_F(InputEnablement, FocusWiringAndProgrammaticFocus) {
    ViewRef view = container();
    GtkWidget* widget = widget_of(view);
    ViewRef canvas = toolkit_->create_view("vesk.canvas", std::any(vesk_core::CanvasProps{}), kNode);
    // Counted before the call and compared after it, so the test doesn't depend on how many click
    // gestures a canvas starts with.
    const std::size_t canvas_clicks = controllers_of<GtkGestureClick>(widget_of(canvas), GTK_TYPE_GESTURE_CLICK).size();
    toolkit_->set_focusable(canvas, kNode, true);
    EXPECT_EQ(controllers_of<GtkGestureClick>(widget_of(canvas), GTK_TYPE_GESTURE_CLICK).size(), canvas_clicks)
        << "a canvas has its click-to-focus from its creation, and takes no second one";

    // Turned on, off and on again: the style class must be back at the end, and the click gesture
    // must not have been added a second time.
    toolkit_->set_focusable(view, kNode, true);
    toolkit_->set_focusable(view, kNode, false);
    toolkit_->set_focusable(view, kNode, true);
    EXPECT_TRUE(gtk_widget_has_css_class(widget, "vesk-focusable"));
    EXPECT_EQ(controllers_of<GtkGestureClick>(widget, GTK_TYPE_GESTURE_CLICK).size(), 1u) << "wired once";

    // Focusing before the first map focuses at the map, once.
    toolkit_->focus_view(view, true);
    // The widget enters a window only here, so the request made above had nothing to focus until
    // now.
    SizedWindow window(widget, 50, 50);
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_has_focus(widget); }));
    const auto focus = log_.of_kind<ev::FocusChanged>();
    ASSERT_FALSE(focus.empty());
    EXPECT_TRUE(focus.back().event.get_if<ev::FocusChanged>()->focused);
    toolkit_->focus_view(view, false);
    EXPECT_FALSE(gtk_widget_has_focus(widget));
    // Hiding and showing maps the widget a second time. A map handler still connected would take
    // the focus again.
    gtk_widget_set_visible(widget, false);
    gtk_widget_set_visible(widget, true);
    // Something that must not happen can't be waited for, so the loop simply runs long enough for
    // it to show.
    iterate_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(gtk_widget_has_focus(widget)) << "the map handler went after its first run";
}

// A focus asked for before its widget is on screen waits for the map; a
// later request (for any widget) replaces it and its withdrawal ends it, so
// the widget does not take the focus from where it went since when it
// comes on screen (a page shown while the user types elsewhere).
TEST_F(InputEnablement, AWaitingFocusRequestGivesWayToNewerOnes) {
    // What happens between the first request and the moment the waiting field is shown.
    enum class Then { FocusOther, Withdraw, AskAgain };
    struct Case {
        const char* name;
        Then then;
        bool waiting_focused;  // the waiting widget has the focus once shown
    };
    const Case cases[] = {
        {"another widget is focused meanwhile", Then::FocusOther, false},
        {"the request is withdrawn", Then::Withdraw, false},
        {"the same widget is asked for again", Then::AskAgain, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef waiting = toolkit_->create_view("vesk.text_field", std::any(vesk_core::TextFieldProps{}), kNode);
        ViewRef other = toolkit_->create_view("vesk.text_field", std::any(vesk_core::TextFieldProps{}), kNode + 1);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(box), widget_of(waiting));
        gtk_box_append(GTK_BOX(box), widget_of(other));
        // Hidden before the window appears, so the field isn't mapped with it and the request made
        // for it has to wait.
        gtk_widget_set_visible(widget_of(waiting), false);
        SizedWindow window(box, 120, 80);
        // The baseline from before any request. Handlers of other origin are in it, so a waiting
        // request shows as exactly one more, and the count must be back here at the end.
        const std::size_t map_handlers = connected_handlers(widget_of(waiting), "map", GTK_TYPE_WIDGET);
        // An entry hands the focus to its text child.
        const auto holds_focus = [&](const ViewRef& field) {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.window()));
            return focus != nullptr && (focus == widget_of(field) || gtk_widget_is_ancestor(focus, widget_of(field)));
        };

        toolkit_->focus_view(waiting, true);
        switch (c.then) {
            case Then::FocusOther:
                toolkit_->focus_view(other, true);
                // The other field must really have the focus before the waiting one is shown;
                // otherwise the check below could pass or fail by timing alone.
                ASSERT_TRUE(iterate_until([&] { return holds_focus(other); }));
                break;
            case Then::Withdraw:
                toolkit_->focus_view(waiting, false);
                break;
            case Then::AskAgain:
                toolkit_->focus_view(waiting, true);
                EXPECT_EQ(connected_handlers(widget_of(waiting), "map", GTK_TYPE_WIDGET), map_handlers + 1)
                    << "one request waits, not one per call";
                break;
        }
        gtk_widget_set_visible(widget_of(waiting), true);
        iterate_until([&] { return gtk_widget_get_mapped(widget_of(waiting)); });
        // Time for a late focus change to arrive after the map, in the cases where none should
        // come as much as where one should.
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_EQ(holds_focus(waiting), c.waiting_focused);
        if (c.then == Then::FocusOther) {
            EXPECT_TRUE(holds_focus(other)) << "the focus stays where it went";
        }
        EXPECT_EQ(connected_handlers(widget_of(waiting), "map", GTK_TYPE_WIDGET), map_handlers)
            << "no request is left waiting";
    }
}

// A handler of a focus report that moves the focus (on to the next field
// as one arrives, or back to a field the user is leaving) runs while GTK is
// still handing the focus over. The move it asks for is where the focus
// ends, and the reports agree with it.
TEST_F(InputEnablement, AFocusMovedByAFocusReportIsWhereTheFocusEnds) {
    // The values are the node ids, so a report's node can be compared with a field by a cast.
    enum class Field : std::uint64_t { First = kNode, Second = kNode + 1 };
    struct Case {
        const char* name;
        Field start;        // focused before the click, by the program
        Field clicked;
        Field reporting;    // the field whose report moves the focus
        bool on_arrival;    // moved as it gains the focus, else as it loses it
        Field moved_to;
    };
    // In the first row Second has the focus and First is clicked; First's report of gaining it
    // sends it back to Second. In the second row First has it and Second is clicked; First's
    // report of losing it brings it back to First.
    const Case cases[] = {
        {"on to the next field as the first arrives", Field::Second, Field::First, Field::First, true, Field::Second},
        {"back to the field the user leaves", Field::First, Field::Second, Field::First, false, Field::First},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef first = toolkit_->create_view("vesk.text_field", std::any(vesk_core::TextFieldProps{}), kNode);
        ViewRef second = toolkit_->create_view("vesk.text_field", std::any(vesk_core::TextFieldProps{}), kNode + 1);
        const auto view = [&](Field f) { return f == Field::First ? first : second; };
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
        gtk_box_append(GTK_BOX(box), widget_of(first));
        gtk_box_append(GTK_BOX(box), widget_of(second));
        GtkWindow* window = show_in_window(box);
        ASSERT_NE(window, nullptr);
        toolkit_->focus_view(view(c.start), true);
        settle();
        // An entry hands the focus to its text child.
        const auto holds_focus = [&](Field f) {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
            GtkWidget* field = widget_of(view(f));
            return focus != nullptr && (focus == field || gtk_widget_is_ancestor(focus, field));
        };
        ASSERT_TRUE(holds_focus(c.start));

        // The latest report per node. Passing states in between may be reported too, so only the
        // final word of each field is compared.
        std::map<std::uint64_t, bool> last_report;
        bool moved = false;
        // The recorder comes back however the case ends: the sink below
        // reaches this case's locals.
        struct Restore {
            GtkToolkit& toolkit;
            EventLog& log;
            ~Restore() { toolkit.set_event_sink(log.sink()); }
        } restore{*toolkit_, log_};
        // This sink takes the place of the log, so the focus reports of this part reach only the
        // code below.
        toolkit_->set_event_sink([&](std::uint64_t node, vesk_core::NodeEvent event) {
            const auto* focus = event.get_if<ev::FocusChanged>();
            if (focus == nullptr) return;
            last_report[node] = focus->focused;
            // Acts on one report only: the chosen field's, in the chosen direction, the first time
            // it comes.
            if (moved || node != static_cast<std::uint64_t>(c.reporting) || focus->focused != c.on_arrival) return;
            // Set before the focus is moved, because the move can bring further reports into this
            // same function; without the flag they could move the focus again and again.
            moved = true;
            toolkit_->focus_view(view(c.moved_to), true);
        });
        ASSERT_TRUE(click(widget_of(view(c.clicked))));
        settle();
        // If the handler had never run, the checks below would say nothing about a focus moved
        // from within a report.
        ASSERT_TRUE(moved);
        EXPECT_TRUE(holds_focus(c.moved_to)) << "the focus went where the handler moved it";
        for (Field f : {Field::First, Field::Second}) {
            const auto node = static_cast<std::uint64_t>(f);
            bool marked = false;
            // The entry's direct children are searched because its text child, not the entry
            // itself, is the widget that has the focus.
            for (GtkWidget* w = gtk_widget_get_first_child(widget_of(view(f))); w; w = gtk_widget_get_next_sibling(w))
                marked = marked || gtk_widget_has_focus(w);
            EXPECT_EQ(marked, f == c.moved_to) << "only the focused field is marked focused: " << node;
            // A field that sent no report since the sink was set has nothing to compare.
            if (last_report.contains(node)) {
                EXPECT_EQ(last_report[node], f == c.moved_to) << "the last report of " << node << " says where the focus is";
            }
        }
        close_window(window);
    }
}

// All rows are applied to the same entry in turn, so each must also undo the one before: the limit
// of 12 has to fall back to 0, and the hidden text of the secure rows has to become visible again.
TEST_F(InputEnablement, TextOptionsSetPurposeHintsAndLength) {
    ViewRef field = toolkit_->create_view("vesk.text_field", std::any(vesk_core::TextFieldProps{}), kNode);
    GtkWidget* entry = widget_of(field);
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    struct Case {
        bool secure;
        std::uint8_t type;
        std::optional<std::uint32_t> max;
        GtkInputPurpose purpose;
        unsigned hints;
        int length;
    };
    // The hints are sums of GTK's flags: 3074 is private (2048), no emoji (1024) and no spellcheck
    // (2); 1034 is no emoji, lowercase (8) and no spellcheck; 34 is uppercase words (32) and no
    // spellcheck. A length of 100000 is cut to 65535, the most GTK's entry takes, and 0 means no
    // limit. The unknown type 200 ends as free-form text without hints.
    const Case cases[] = {
        {true, 5, 100000, GTK_INPUT_PURPOSE_PIN, 3074, 65535},
        {true, 0, std::nullopt, GTK_INPUT_PURPOSE_PASSWORD, 3074, 0},
        {false, 2, 12, GTK_INPUT_PURPOSE_EMAIL, 1034, 12},
        {false, 1, std::nullopt, GTK_INPUT_PURPOSE_NAME, 34, 0},
        {false, 200, std::nullopt, GTK_INPUT_PURPOSE_FREE_FORM, 0, 0},
    };
    for (const Case& c : cases) {
        vesk_core::TextInputOptions options(c.secure);
        options.content_type = c.type;
        options.max_length = c.max;
        EXPECT_EQ(toolkit_->set_text_input_options(field, options), nullptr);
        EXPECT_EQ(gtk_entry_get_input_purpose(GTK_ENTRY(entry)), c.purpose) << int(c.type);
        EXPECT_EQ(static_cast<unsigned>(gtk_entry_get_input_hints(GTK_ENTRY(entry))), c.hints) << int(c.type);
        EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entry)), c.length) << int(c.type);
        EXPECT_EQ(gtk_entry_get_visibility(GTK_ENTRY(entry)), !c.secure);
    }
}

TEST_F(InputEnablement, ACursorTheThemeLacksFallsBackToTheDefault) {
    ViewRef view = container();
    GtkWidget* widget = widget_of(view);
    // An unknown name still gives a cursor object; whether the theme has it is settled only when
    // it is drawn, and then the fallback steps in.
    toolkit_->set_cursor(view, vesk_core::Cursor{std::string("no-such-cursor")});
    GdkCursor* cursor = gtk_widget_get_cursor(widget);
    ASSERT_NE(cursor, nullptr);
    GdkCursor* fallback = gdk_cursor_get_fallback(cursor);
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(gdk_cursor_get_name(fallback), "default");
    toolkit_->set_cursor(view, vesk_core::Cursor{std::uint8_t{1}});
    EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(widget)), "pointer");
    toolkit_->set_cursor(view, vesk_core::Cursor{std::uint8_t{0}});
    // Cursor 0 clears the widget's own cursor instead of naming "default", so the widget takes its
    // parent's again.
    EXPECT_EQ(gtk_widget_get_cursor(widget), nullptr);
}

TEST_F(InputEnablement, AButtonWithAMenuOpensItInsteadOfActivating) {
    ViewRef button = toolkit_->create_view("vesk.button", std::any(vesk_core::ButtonProps{}), kNode);
    GtkWidget* widget = widget_of(button);
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_decorated(window, false);
    gtk_window_set_default_size(window, 200, 120);
    gtk_window_set_child(window, widget);
    gtk_window_present(window);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(widget); }));
    iterate_for(std::chrono::milliseconds(50));
    // Without a menu callback, a click is reported as an activation. This one event is the
    // baseline for the count after the second click.
    g_signal_emit_by_name(widget, "clicked");
    EXPECT_EQ(log_.of_kind<ev::Activated>().size(), 1u);
    int asked = 0;
    // The callback builds the items at each click, so nothing is asked for when it is set.
    toolkit_->set_button_action(button, [&](vesk_core::Point) {
        ++asked;
        vesk_core::MenuItem::Item item;
        item.label = "Share";
        item.action = 3;
        return std::vector<vesk_core::MenuItem>{vesk_core::MenuItem(item)};
    });
    g_signal_emit_by_name(widget, "clicked");
    EXPECT_EQ(asked, 1);
    // Still the single event from the first click: opening the menu takes the place of the
    // activation.
    EXPECT_EQ(log_.of_kind<ev::Activated>().size(), 1u);
    GtkWidget* popover = nullptr;
    // The menu is attached to the button as a direct child, which is how it can be found here and
    // how its release is noticed below.
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER_MENU(c)) popover = c;
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_visible(popover); }));
    gtk_popover_popdown(GTK_POPOVER(popover));
    // Closing releases it on an idle.
    EXPECT_TRUE(iterate_until([&] {
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_POPOVER_MENU(c)) return false;
        return true;
    }));
    gtk_window_destroy(window);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
