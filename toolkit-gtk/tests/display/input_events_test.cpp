// Gesture controllers, hit testing, scroll phases and keys under real
// pointer, wheel and key events that XTest injects into the private display.
#include <numbers>
#include <string_view>

#include "display_support.h"
#include "vesk/core/list/list_config.h"
#include "vesk/core/tree/props.h"
#include "vesk/spec/node_sets.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/input/gestures.h"
#include "vesk/toolkit_gtk/input/hit_testing.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/scroll/scrolling.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/widget_classes.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>
#undef None
#undef Bool
#undef Status

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using vesk_core::GestureKind;
using vesk_core::NodeEvent;
namespace event = vesk_core::event;
using std::chrono::milliseconds;

// A window at the top-left of the screen whose content is a GtkFixed, and
// XTest input at widget coordinates.
class InputEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        install_event_sink(log.sink());
        window = gtk_window_new();
        // A group of its own: a modal window another test left open grabs
        // the input of its group only.
        group = gtk_window_group_new();
        gtk_window_group_add_window(group, GTK_WINDOW(window));
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 400);
        root = gtk_fixed_new();
        gtk_window_set_child(GTK_WINDOW(window), root);
    }
    void TearDown() override {
        release_buttons();
        gtk_window_destroy(GTK_WINDOW(window));
        g_object_unref(group);
        install_event_sink([](std::uint64_t, NodeEvent) {});
        iterate_for(milliseconds(20));
    }

    // Shows the window and waits until `widget` is laid out.
    void show(GtkWidget* widget) {
        gtk_window_present(GTK_WINDOW(window));
        ASSERT_TRUE(iterate_until([&] {
            return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0 && x_display() != nullptr;
        }));
        // Windows other tests left open must not lie above this one.
        Display* dpy = x_display();
        const Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
        XRaiseWindow(dpy, xid);
        XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
        XSync(dpy, 0);
        iterate_for(milliseconds(100));
    }

    Display* x_display() {
        GdkDisplay* display = gdk_display_get_default();
        if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
        return gdk_x11_display_get_xdisplay(display);
    }

    // Screen coordinates of a point of `widget`.
    std::pair<int, int> screen_point(GtkWidget* widget, double x, double y) {
        GtkNative* native = gtk_widget_get_native(widget);
        graphene_point_t in{static_cast<float>(x), static_cast<float>(y)};
        graphene_point_t out;
        EXPECT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out));
        double sx = 0;
        double sy = 0;
        gtk_native_get_surface_transform(native, &sx, &sy);
        Window child;
        int rx = 0;
        int ry = 0;
        Display* dpy = x_display();
        XTranslateCoordinates(dpy, gdk_x11_surface_get_xid(gtk_native_get_surface(native)), DefaultRootWindow(dpy),
                              static_cast<int>(std::lround(out.x + sx)), static_cast<int>(std::lround(out.y + sy)),
                              &rx, &ry, &child);
        return {rx, ry};
    }

    void pump(int ms = 30) { iterate_for(milliseconds(ms)); }

    void move(GtkWidget* widget, double x, double y) {
        auto [sx, sy] = screen_point(widget, x, y);
        XTestFakeMotionEvent(x_display(), -1, sx, sy, 0);
        XFlush(x_display());
        pump();
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(x_display(), number, down ? 1 : 0, 0);
        XFlush(x_display());
        if (number == 1) held_ = down;
        pump();
    }
    void click(GtkWidget* widget, double x, double y) {
        move(widget, x, y);
        button(1, true);
        button(1, false);
    }
    void wheel_down() {
        button(5, true);
        button(5, false);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(x_display(), XKeysymToKeycode(x_display(), sym), down ? 1 : 0, 0);
        XFlush(x_display());
        pump();
    }
    void release_buttons() {
        if (held_ && x_display() != nullptr) button(1, false);
    }

    GtkWidget* put_fixed(double x, double y, int w, int h) {
        GtkWidget* fixed = vesk_fixed_new();
        gtk_widget_set_size_request(fixed, w, h);
        gtk_fixed_put(GTK_FIXED(root), fixed, x, y);
        return fixed;
    }
    void enable(GtkWidget* widget, std::uint64_t node, GestureKind kind) {
        ASSERT_TRUE(record_gesture_kind(widget, node, kind));
        make_input_target(widget);
        attach_gesture_controllers(widget, kind);
    }

    // The node's events of one kind, positions rounded to 1/100 px (the
    // X server's coordinates pass through floats).
    template <typename K>
    std::vector<K> events_of(std::uint64_t node) const {
        std::vector<K> out;
        const auto round = [](double& v) { v = std::round(v * 100) / 100; };
        for (const Recorded& r : log.events) {
            if (r.node != node) continue;
            if (const K* k = r.event.get_if<K>()) {
                K copy = *k;
                if constexpr (requires { copy.x; copy.y; }) {
                    round(copy.x);
                    round(copy.y);
                }
                if constexpr (requires { copy.dx; copy.dy; }) {
                    round(copy.dx);
                    round(copy.dy);
                }
                out.push_back(copy);
            }
        }
        return out;
    }

    EventLog log;
    GtkWidget* window = nullptr;
    GtkWindowGroup* group = nullptr;
    GtkWidget* root = nullptr;
    bool held_ = false;
};

TEST_F(InputEvents, TapsAndDoubleTaps) {
    GtkWidget* taps = put_fixed(10, 10, 80, 80);
    GtkWidget* both = put_fixed(150, 10, 80, 80);
    enable(taps, 1, GestureKind::Tap);
    enable(both, 2, GestureKind::Tap);
    enable(both, 2, GestureKind::DoubleTap);
    EXPECT_FALSE(record_gesture_kind(both, 3, GestureKind::Tap));  // the first node keeps the kind
    show(both);

    click(taps, 20, 30);
    click(taps, 20, 30);
    EXPECT_EQ(events_of<event::Tap>(1), (std::vector<event::Tap>{{20, 30}, {20, 30}}));

    // With a double tap registered a single click taps once the
    // double-click time has passed; a pair is one double tap.
    click(both, 40, 40);
    EXPECT_TRUE(events_of<event::Tap>(2).empty());
    ASSERT_TRUE(iterate_until([&] { return !events_of<event::Tap>(2).empty(); }));
    click(both, 40, 40);
    click(both, 40, 40);
    iterate_for(milliseconds(double_click_millis() + 100));
    EXPECT_EQ(events_of<event::Tap>(2).size(), 1u);
    EXPECT_EQ(events_of<event::DoubleTap>(2), (std::vector<event::DoubleTap>{{40, 40}}));
}

TEST_F(InputEvents, LongPressSuppressesTheTap) {
    GtkWidget* target = put_fixed(10, 10, 80, 80);
    enable(target, 4, GestureKind::Tap);
    enable(target, 4, GestureKind::LongPress);
    show(target);
    move(target, 30, 30);
    button(1, true);
    ASSERT_TRUE(iterate_until([&] { return !events_of<event::LongPress>(4).empty(); }, milliseconds(3000)));
    button(1, false);
    EXPECT_EQ(events_of<event::LongPress>(4), (std::vector<event::LongPress>{{30, 30}}));
    EXPECT_TRUE(events_of<event::Tap>(4).empty());
}

// A view hidden under a held press (its page switched) takes no long press
// from it; once shown again it takes the next one.
TEST_F(InputEvents, AViewHiddenDuringAPressTakesNoLongPress) {
    GtkWidget* target = put_fixed(10, 10, 80, 80);
    GtkWidget* beside = put_fixed(150, 10, 80, 80);
    enable(target, 4, GestureKind::Tap);
    enable(target, 4, GestureKind::LongPress);
    show(beside);
    move(target, 30, 30);
    button(1, true);
    gtk_widget_set_visible(target, false);
    iterate_for(milliseconds(1500));
    move(beside, 30, 30);
    button(1, false);
    EXPECT_TRUE(events_of<event::LongPress>(4).empty());
    EXPECT_TRUE(events_of<event::Tap>(4).empty());

    gtk_widget_set_visible(target, true);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(target); }));
    pump(100);
    move(target, 40, 40);
    button(1, true);
    ASSERT_TRUE(iterate_until([&] { return !events_of<event::LongPress>(4).empty(); }, milliseconds(3000)));
    button(1, false);
    EXPECT_EQ(events_of<event::LongPress>(4), (std::vector<event::LongPress>{{40, 40}}));
}

TEST_F(InputEvents, DragAlongItsAxisOrNotAtAll) {
    GtkWidget* along = put_fixed(10, 10, 150, 150);
    GtkWidget* across = put_fixed(200, 10, 150, 150);
    enable(along, 5, GestureKind::Drag);
    enable(across, 6, GestureKind::Drag);
    set_drag_axis(along, kDragAxisHorizontal);
    set_drag_axis(across, kDragAxisVertical);
    show(across);

    for (GtkWidget* w : {along, across}) {
        move(w, 20, 20);
        button(1, true);
        move(w, 21, 20);  // below 3 px: nothing yet
        move(w, 30, 22);
        move(w, 50, 24);
        button(1, false);
    }
    const auto drags = events_of<event::Drag>(5);
    ASSERT_GE(drags.size(), 3u);
    EXPECT_EQ(drags.front(), (event::Drag{20, 20, 0, 0, 0}));
    EXPECT_EQ(drags[1].phase, 1);
    EXPECT_EQ(drags.back(), (event::Drag{50, 24, 30, 4, 2}));
    EXPECT_TRUE(events_of<event::Drag>(6).empty()) << "refused by its vertical axis";
}

// A click after a drag is no fling: GTK's swipe gesture beside the drag
// reports the drag's velocity again at that click, which must not reach the
// view as a release velocity (a map flung away by a tap).
TEST_F(InputEvents, AClickAfterADragCarriesNoReleaseVelocity) {
    GtkWidget* pad = put_fixed(10, 10, 300, 300);
    enable(pad, 7, GestureKind::Drag);
    show(pad);

    move(pad, 250, 250);
    button(1, true);
    for (double at = 230; at >= 50; at -= 20) move(pad, at, at);
    button(1, false);
    pump(200);
    const std::size_t after_drag = log.events.size();
    click(pad, 150, 150);
    pump(100);

    std::vector<NodeEvent> of_click;
    for (std::size_t i = after_drag; i < log.events.size(); ++i)
        if (log.events[i].node == 7) of_click.push_back(log.events[i].event);
    ASSERT_FALSE(of_click.empty());
    for (const NodeEvent& e : of_click) EXPECT_FALSE(e.get_if<event::Drop>()) << "the click flings nothing";
    const event::Drag* last = of_click.back().get_if<event::Drag>();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->phase, 2);
    EXPECT_EQ(last->dx, 0);
}

// A view can leave the screen under a held drag: its page is switched,
// it is hidden or taken out of its parent. The drag ends there, where it
// was last seen and without a fling, and the view's next drag starts
// afresh (no end of the old one first).
TEST_F(InputEvents, ADragWhoseViewLeavesTheScreenEndsThere) {
    struct Case {
        const char* name;
        std::function<void(GtkWidget*)> leave;
        std::function<void(GtkWidget*)> come_back;
    };
    const Case cases[] = {
        {"hidden", [](GtkWidget* w) { gtk_widget_set_visible(w, false); },
         [](GtkWidget* w) { gtk_widget_set_visible(w, true); }},
        {"taken out of its parent",
         [this](GtkWidget* w) {
             g_object_ref(w);
             gtk_fixed_remove(GTK_FIXED(root), w);
         },
         [this](GtkWidget* w) {
             gtk_fixed_put(GTK_FIXED(root), w, 10, 10);
             g_object_unref(w);
         }},
    };
    GtkWidget* pad = put_fixed(10, 10, 200, 200);
    GtkWidget* beside = put_fixed(250, 10, 100, 100);
    enable(pad, 9, GestureKind::Drag);
    show(beside);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        move(pad, 50, 50);
        button(1, true);
        move(pad, 70, 50);
        move(pad, 90, 50);
        c.leave(pad);
        pump(100);
        move(beside, 50, 50);
        button(1, false);
        pump(100);
        std::vector<NodeEvent> seen;
        for (const Recorded& r : log.events)
            if (r.node == 9) seen.push_back(r.event);
        ASSERT_FALSE(seen.empty());
        for (const NodeEvent& e : seen) {
            if (const auto* drop = e.get_if<event::Drop>()) {
                EXPECT_EQ(*drop, (event::Drop{0, 0, GestureKind::Drag})) << "a drag broken off flings nothing";
            }
        }
        const auto drags = events_of<event::Drag>(9);
        ASSERT_GE(drags.size(), 2u);
        EXPECT_EQ(drags.back(), (event::Drag{90, 50, 40, 0, 2}));

        c.come_back(pad);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(pad) && gtk_widget_get_width(pad) > 0; }));
        pump(100);
        const std::size_t before = drags.size();
        move(pad, 100, 100);
        button(1, true);
        move(pad, 110, 100);
        button(1, false);
        const auto again = events_of<event::Drag>(9);
        ASSERT_GT(again.size(), before);
        EXPECT_EQ(again[before], (event::Drag{100, 100, 0, 0, 0})) << "the next drag begins with its own start";
        EXPECT_EQ(again.back(), (event::Drag{110, 100, 10, 0, 2}));
    }
}

TEST_F(InputEvents, HoverEntersMovesAndLeaves) {
    GtkWidget* target = put_fixed(50, 50, 60, 60);
    ASSERT_TRUE(record_gesture_kind(target, 7, GestureKind::Hover));
    make_input_target(target);
    GtkEventController* motion = gtk_event_controller_motion_new();
    connect_hover_handlers(motion, target);
    gtk_widget_add_controller(target, motion);
    show(target);
    move(target, -20, -20);
    move(target, 10, 10);
    move(target, 20, 15);
    move(target, 100, 100);
    const auto hovers = events_of<event::Hover>(7);
    ASSERT_GE(hovers.size(), 3u);
    EXPECT_EQ(hovers.front().phase, 0);
    EXPECT_EQ(hovers[hovers.size() - 2], (event::Hover{20, 15, 1}));
    EXPECT_EQ(hovers.back(), (event::Hover{20, 15, 2}));
}

TEST_F(InputEvents, PressLeavingTheWidgetIsReleased) {
    GtkWidget* target = put_fixed(10, 10, 60, 60);
    enable(target, 8, GestureKind::Press);
    show(target);
    move(target, 30, 30);
    button(1, true);
    move(target, 40, 30);
    move(target, 150, 30);  // out
    move(target, 40, 30);   // back in: no new press
    button(1, false);
    EXPECT_EQ(events_of<event::Press>(8), (std::vector<event::Press>{{30, 30, true}, {150, 30, false}}));
}

// A click on a canvas (the map beside a form) takes the focus from the
// field that had it, so that the keys typed next no longer land in the
// field; the press still reaches the canvas's own gestures. A canvas partly
// shown in a scrolled page is focused where it is: the page scrolling it
// into view would move it under the pointer, and the second click of a
// double click would land elsewhere on it.
TEST_F(InputEvents, AClickOnACanvasTakesTheFocusWhereItIs) {
    GtkWidget* field = gtk_entry_new();
    gtk_widget_set_size_request(field, 150, 30);
    gtk_fixed_put(GTK_FIXED(root), field, 10, 10);
    GtkWidget* alone = build_canvas(12);
    gtk_widget_set_size_request(alone, 150, 100);
    gtk_fixed_put(GTK_FIXED(root), alone, 10, 60);
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_widget_set_size_request(scrolled, 180, 200);
    GtkWidget* page = gtk_fixed_new();
    gtk_widget_set_size_request(page, 150, 3000);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), page);
    gtk_fixed_put(GTK_FIXED(root), scrolled, 200, 0);
    GtkWidget* in_page = build_canvas(13);
    gtk_widget_set_size_request(in_page, 150, 200);
    gtk_fixed_put(GTK_FIXED(page), in_page, 0, 150);  // its top 50 px shown
    enable(alone, 12, GestureKind::Tap);
    enable(in_page, 13, GestureKind::Tap);
    show(in_page);
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));

    struct Case {
        const char* name;
        GtkWidget* canvas;
        std::uint64_t node;
    };
    for (const Case& c : {Case{"a canvas on its own", alone, 12}, Case{"a canvas partly shown", in_page, 13}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(gtk_widget_grab_focus(field));
        gtk_editable_set_text(GTK_EDITABLE(field), "");
        key(XK_a, true);
        key(XK_a, false);
        ASSERT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "a");

        click(c.canvas, 50, 20);
        EXPECT_TRUE(iterate_until([&] { return gtk_widget_has_focus(c.canvas); })) << "the canvas takes the focus";
        key(XK_b, true);
        key(XK_b, false);
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "a") << "keys after the click leave the field";
        const auto focus = log.of_kind<event::FocusChanged>();
        ASSERT_FALSE(focus.empty());
        EXPECT_EQ(focus.back().node, c.node);
        EXPECT_TRUE(focus.back().event.get_if<event::FocusChanged>()->focused);

        click(c.canvas, 50, 20);
        ASSERT_TRUE(iterate_until([&] { return events_of<event::Tap>(c.node).size() >= 2; }));
        EXPECT_EQ(events_of<event::Tap>(c.node), (std::vector<event::Tap>{{50, 20}, {50, 20}}))
            << "both presses reach the canvas where they were made";
        EXPECT_EQ(gtk_adjustment_get_value(v), 0) << "the page stays where it is";
    }
}

// A hand that clicks moves a little between press and release. On a canvas
// that both taps and drags (the map), a click that wanders a few pixels
// pans by them and is still a tap; past the drag threshold it is a pan
// only. The drag claims the press once it has moved 3 px, and the
// canvas's click-to-focus must not then swallow the release.
TEST_F(InputEvents, AClickThatWandersOnACanvasIsATapUntilTheDragThreshold) {
    GtkWidget* canvas = build_canvas(14);
    gtk_widget_set_size_request(canvas, 200, 200);
    gtk_fixed_put(GTK_FIXED(root), canvas, 10, 10);
    enable(canvas, 14, GestureKind::Drag);
    enable(canvas, 14, GestureKind::Tap);
    show(canvas);

    struct Case {
        const char* name;
        double to_x;
        double to_y;
        bool tap;
    };
    double y = 30;
    for (const Case& c : {Case{"still", 50, 0, true}, Case{"2 px", 52, 0, true}, Case{"4 px", 54, 0, true},
                          Case{"5 px on both axes", 54, 3, true}, Case{"12 px", 62, 0, false}}) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        move(canvas, 50, y);
        button(1, true);
        if (c.to_x != 50 || c.to_y != 0) {
            move(canvas, (50 + c.to_x) / 2, y + c.to_y / 2);
            move(canvas, c.to_x, y + c.to_y);
        }
        button(1, false);
        pump(100);
        const auto drags = events_of<event::Drag>(14);
        ASSERT_FALSE(drags.empty());
        EXPECT_EQ(drags.back().phase, 2);
        EXPECT_EQ(drags.back().dx, c.to_x - 50);
        if (c.tap)
            EXPECT_EQ(events_of<event::Tap>(14), (std::vector<event::Tap>{{c.to_x, y + c.to_y}}));
        else
            EXPECT_TRUE(events_of<event::Tap>(14).empty()) << "beyond the drag threshold it is a pan only";
        y += 30;  // apart, so that no two clicks make a double click
    }
}

// A native button claims its presses for its own click; the presses it
// reports (a button with content of its own dims while held) go on past
// the first one.
TEST_F(InputEvents, ANativeButtonReportsEveryPress) {
    GtkWidget* native = gtk_button_new_with_label("Go");
    gtk_widget_set_size_request(native, 100, 50);
    gtk_fixed_put(GTK_FIXED(root), native, 20, 20);
    enable(native, 10, GestureKind::Press);
    int clicked = 0;
    g_signal_connect_swapped(native, "clicked", G_CALLBACK(+[](int* n) { ++*n; }), &clicked);
    show(native);
    for (int i = 0; i < 3; ++i) {
        click(native, 40 + i, 25);
        pump(500);  // past the double-click time
    }
    EXPECT_EQ(clicked, 3);
    EXPECT_EQ(events_of<event::Press>(10), (std::vector<event::Press>{{40, 25, true}, {40, 25, false},
                                                                     {41, 25, true}, {41, 25, false},
                                                                     {42, 25, true}, {42, 25, false}}));
}

TEST_F(InputEvents, HitSlopWidensTheTargetAndBareContainersPassClicksBelow) {
    // A canvas: GtkFixed clips its own pick area to its box.
    GtkWidget* slopped = vesk_canvas_new();
    gtk_widget_set_size_request(slopped, 50, 50);
    gtk_fixed_put(GTK_FIXED(root), slopped, 100, 20);
    enable(slopped, 9, GestureKind::Tap);
    input_record(slopped)->hit_slop = vesk_core::Insets{0, 20, 0, 0};
    // A container with no gestures over a tappable one: transparent.
    GtkWidget* below = put_fixed(100, 150, 80, 80);
    enable(below, 10, GestureKind::Tap);
    GtkWidget* cover = put_fixed(100, 150, 80, 80);
    input_record(cover)->node = 99;
    show(cover);

    click(slopped, -10, 10);
    click(slopped, -25, 10);  // beyond the slop
    EXPECT_EQ(events_of<event::Tap>(9), (std::vector<event::Tap>{{-10, 10}}));
    click(cover, 40, 40);
    EXPECT_EQ(events_of<event::Tap>(10), (std::vector<event::Tap>{{40, 40}}));
}

class ScrollPhases : public InputEvents {
protected:
    GtkWidget* scroller(std::uint64_t node) {
        GtkWidget* scrolled = gtk_scrolled_window_new();
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
        GtkWidget* content = gtk_fixed_new();
        gtk_widget_set_size_request(content, 150, 3000);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), content);
        gtk_widget_set_size_request(scrolled, 200, 200);
        gtk_fixed_put(GTK_FIXED(root), scrolled, 0, 0);
        track_scroll_phase(scrolled, node);
        return scrolled;
    }
    std::vector<std::uint8_t> phases(std::uint64_t node) const {
        std::vector<std::uint8_t> out;
        for (const auto& p : events_of<event::ScrollPhaseChanged>(node)) out.push_back(p.phase);
        return out;
    }
};

TEST_F(ScrollPhases, WheelNotchesBeginAndEndOnce) {
    GtkWidget* scrolled = scroller(11);
    show(scrolled);
    move(scrolled, 50, 50);
    const gint64 started = g_get_monotonic_time();
    wheel_down();
    EXPECT_EQ(phases(11), std::vector<std::uint8_t>{1});
    ASSERT_TRUE(iterate_until([&] { return phases(11).size() == 2; }));
    EXPECT_GE(g_get_monotonic_time() - started, 140'000);
    EXPECT_EQ(phases(11), (std::vector<std::uint8_t>{1, 0}));

    log.events.clear();
    for (int i = 0; i < 4; ++i) wheel_down();  // 30 ms apart
    ASSERT_TRUE(iterate_until([&] { return phases(11).size() == 2; }));
    iterate_for(milliseconds(250));
    EXPECT_EQ(phases(11), (std::vector<std::uint8_t>{1, 0}));
}

// A zoomable canvas (pan and pinch, as the map takes them) under a real
// wheel: inside a scrolled page the plain wheel scrolls the page and only
// Control+wheel zooms; on its own the plain wheel zooms. Zooms arrive as
// lone pinch steps at the pointer, one notch a factor of 2^-0.5.
TEST_F(ScrollPhases, TheWheelOverACanvasScrollsItsPageAndZoomsWithControl) {
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    toolkit->set_event_sink(log.sink());
    std::vector<vesk_core::ViewRef> views;  // each holds its widget
    const auto zoomable_canvas = [&](std::uint64_t node) {
        vesk_core::ViewRef view = toolkit->create_view("vesk.canvas", std::any(vesk_core::CanvasProps{}), node);
        views.push_back(view);
        toolkit->enable_gesture(view, node, static_cast<std::uint8_t>(GestureKind::Pan));
        toolkit->enable_gesture(view, node, static_cast<std::uint8_t>(GestureKind::Pinch));
        GtkWidget* widget = widget_of(view);
        gtk_widget_set_size_request(widget, 150, 100);
        return widget;
    };
    GtkWidget* scrolled = scroller(17);
    GtkWidget* page = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    if (GTK_IS_VIEWPORT(page)) page = gtk_viewport_get_child(GTK_VIEWPORT(page));
    GtkWidget* embedded = zoomable_canvas(18);
    gtk_fixed_put(GTK_FIXED(page), embedded, 0, 40);
    GtkWidget* alone = zoomable_canvas(19);
    gtk_fixed_put(GTK_FIXED(root), alone, 220, 40);
    show(scrolled);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(embedded) && gtk_widget_get_mapped(alone); }));
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));

    move(embedded, 60, 30);
    wheel_down();
    ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(v) > 0; })) << "the page scrolls";
    EXPECT_TRUE(events_of<event::Pinch>(18).empty());
    EXPECT_TRUE(events_of<event::Pan>(18).empty()) << "the canvas leaves the plain wheel alone";

    // The page has moved under the pointer: aim again, then Control+wheel.
    iterate_for(milliseconds(300));
    const double scrolled_to = gtk_adjustment_get_value(v);
    move(embedded, 60, 30);
    key(XK_Control_L, true);
    button(4, true);
    button(4, false);
    key(XK_Control_L, false);
    ASSERT_TRUE(iterate_until([&] { return !events_of<event::Pinch>(18).empty(); }));
    const auto zoomed_in = events_of<event::Pinch>(18);
    ASSERT_EQ(zoomed_in.size(), 1u);
    EXPECT_NEAR(zoomed_in[0].scale, std::sqrt(2.0), 1e-9) << "up zooms in";
    EXPECT_EQ(zoomed_in[0], (event::Pinch{zoomed_in[0].scale, 60, 30, 1})) << "at the pointer, a lone step";
    EXPECT_EQ(gtk_adjustment_get_value(v), scrolled_to) << "a zoom does not scroll the page";

    move(alone, 20, 70);
    wheel_down();
    ASSERT_TRUE(iterate_until([&] { return !events_of<event::Pinch>(19).empty(); }));
    const auto zoomed_out = events_of<event::Pinch>(19);
    ASSERT_EQ(zoomed_out.size(), 1u);
    EXPECT_NEAR(zoomed_out[0].scale, 1 / std::sqrt(2.0), 1e-9);
    EXPECT_EQ(zoomed_out[0], (event::Pinch{zoomed_out[0].scale, 20, 70, 1}));
    EXPECT_TRUE(events_of<event::Pan>(19).empty());
}

// A scroll view nested in a scrolling page under a real wheel: a scroll it
// can move no part of (down over a row that scrolls sideways, or over
// content that fits its view) scrolls the page, as if the view were not
// there; one it can move (Shift turns the wheel sideways, more content
// below) stays with it and leaves the page alone.
TEST_F(ScrollPhases, AWheelANestedViewCannotTakeScrollsThePage) {
    struct Case {
        const char* name;
        std::uint8_t axis;  // 1 sideways
        int content_width;
        int content_height;
        bool shift;
        bool page_moves;
    };
    const Case cases[] = {
        {"down over a row that scrolls sideways", 1, 600, 80, false, true},
        {"Shift and down over that row", 1, 600, 80, true, false},
        {"down over content that fits its view", 0, 100, 60, false, true},
        {"down over content taller than its view", 0, 150, 400, false, false},
    };
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    std::uint64_t node = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget* scrolled = scroller(++node);
        GtkWidget* page = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
        if (GTK_IS_VIEWPORT(page)) page = gtk_viewport_get_child(GTK_VIEWPORT(page));
        vesk_core::ScrollProps props;
        props.axis = c.axis;
        vesk_core::ViewRef view = toolkit->create_view("vesk.scroll", std::any(props), ++node);
        GtkWidget* inner = widget_of(view);
        GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(inner));
        if (GTK_IS_VIEWPORT(content)) content = gtk_viewport_get_child(GTK_VIEWPORT(content));
        gtk_widget_set_size_request(content, c.content_width, c.content_height);
        gtk_widget_set_size_request(inner, 150, 80);
        gtk_fixed_put(GTK_FIXED(page), inner, 0, 40);
        show(scrolled);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(inner); }));
        GtkAdjustment* outer = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        GtkAdjustment* own = c.axis == 1 ? gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(inner))
                                         : gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(inner));

        move(inner, 60, 30);
        if (c.shift) key(XK_Shift_L, true);
        wheel_down();
        if (c.shift) key(XK_Shift_L, false);
        GtkAdjustment* moving = c.page_moves ? outer : own;
        ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(moving) > 0; }));
        // One notch moves by page^(2/3), as GTK's own wheel does.
        const double page_size = gtk_adjustment_get_page_size(moving);
        EXPECT_NEAR(gtk_adjustment_get_value(moving), std::pow(page_size, 2.0 / 3.0), 0.5);
        EXPECT_EQ(gtk_adjustment_get_value(c.page_moves ? own : outer), 0);
        gtk_fixed_remove(GTK_FIXED(root), scrolled);
    }
}

// The same for a list in a scrolling page: a list whose rows all show
// passes the wheel to the page; a longer one scrolls itself.
TEST_F(ScrollPhases, AWheelOverANestedListWhoseRowsAllShowScrollsThePage) {
    struct Case {
        const char* name;
        std::uint64_t rows;  // of 50 px, in a list 120 high
        bool page_moves;
    };
    const Case cases[] = {
        {"two rows", 2, true},
        {"twenty rows", 20, false},
    };
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    std::uint64_t node = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget* scrolled = scroller(++node);
        GtkWidget* page = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
        if (GTK_IS_VIEWPORT(page)) page = gtk_viewport_get_child(GTK_VIEWPORT(page));
        vesk_core::ListProps props;
        props.row_height = vesk_core::RowHeight::fixed(50);
        vesk_core::ViewRef view = toolkit->create_view("vesk.list", std::any(props), ++node);
        auto callbacks = std::make_shared<vesk_core::ListCallbacks>();
        callbacks->row_count = [rows = c.rows] { return rows; };
        callbacks->bind = [](std::uint64_t, const vesk_core::ViewRef&) {};
        callbacks->cell_height = [](const vesk_core::ViewRef&) { return 50.0; };
        toolkit->configure_list(view, callbacks);
        GtkWidget* list = widget_of(view);
        gtk_widget_set_size_request(list, 150, 120);
        gtk_fixed_put(GTK_FIXED(page), list, 0, 40);
        show(scrolled);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(list); }));
        GtkWidget* list_scroller = GTK_IS_OVERLAY(list) ? gtk_overlay_get_child(GTK_OVERLAY(list)) : list;
        ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(list_scroller));
        GtkAdjustment* outer = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        GtkAdjustment* own = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list_scroller));

        move(list, 60, 30);
        wheel_down();
        ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(c.page_moves ? outer : own) > 0; }));
        EXPECT_EQ(gtk_adjustment_get_value(c.page_moves ? own : outer), 0);
        gtk_fixed_remove(GTK_FIXED(root), scrolled);
    }
}

TEST_F(ScrollPhases, ScrollbarDragEndsAtRelease) {
    GtkWidget* scrolled = scroller(12);
    show(scrolled);
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled));
    ASSERT_NE(bar, nullptr);
    const double mid = gtk_widget_get_width(bar) / 2.0;
    move(bar, mid, 4);
    button(1, true);
    for (double y : {20.0, 40.0, 60.0}) move(bar, mid, y);
    EXPECT_EQ(phases(12), std::vector<std::uint8_t>{1});
    button(1, false);
    EXPECT_EQ(phases(12), (std::vector<std::uint8_t>{1, 0}));
}

TEST_F(ScrollPhases, KineticInputsOfTheTable) {
    // Touchpads do not exist under Xvfb: the controller's own signals.
    auto state = std::make_shared<ScrollPhaseState>();
    state->node = 13;
    phase_scroll_begin(state);
    phase_scroll(state);  // inside a sequence: no timer
    phase_scroll_end(state);
    phase_decelerate(state, 0.5, 0);  // slow: ends at once
    EXPECT_EQ(phases(13), (std::vector<std::uint8_t>{1, 0}));

    log.events.clear();
    phase_scroll_begin(state);
    phase_scroll_end(state);  // no decelerate: the idle ends it
    ASSERT_TRUE(iterate_until([&] { return phases(13).size() == 2; }));

    log.events.clear();
    phase_scroll_begin(state);
    phase_scroll_end(state);
    phase_decelerate(state, 300, 400);
    phase_value_changed(state);
    EXPECT_EQ(phases(13), (std::vector<std::uint8_t>{1, 2}));
    ASSERT_TRUE(iterate_until([&] { return phases(13).size() == 3; }));
    EXPECT_EQ(phases(13).back(), 0);

    // A touch released while scrolling decelerates; the timer holds the
    // state weakly, so a state gone meanwhile is no harm.
    log.events.clear();
    phase_content_touch(state, true);
    phase_value_changed(state);
    phase_content_touch(state, false);
    EXPECT_EQ(phases(13), (std::vector<std::uint8_t>{1, 2}));
    state.reset();
    iterate_for(milliseconds(150));
    EXPECT_EQ(phases(13), (std::vector<std::uint8_t>{1, 2}));
}

// Pinch, rotation and pan phases cannot be injected under Xvfb: their
// handlers get the controllers' signals directly. Signals emitted without
// an event make GDK's own checks complain when GTK asks the gesture for
// its points; those complaints are the test's doing and are held here, so
// that any other one still reaches the log.
TEST_F(InputEvents, PinchRotateAndPanHandlers) {
    struct Held {
        int eventless = 0;
        static void handle(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
            if (message != nullptr && std::string_view(message).find("gdk_event_get_event_type") != std::string_view::npos) {
                ++static_cast<Held*>(data)->eventless;
                return;
            }
            g_log_default_handler(domain, level, message, nullptr);
        }
    } held;
    const guint handler = g_log_set_handler(
        "Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION), Held::handle,
        &held);
    struct Remove {
        guint id;
        ~Remove() { g_log_remove_handler("Gdk", id); }
    } remove{handler};
    GtkWidget* target = put_fixed(0, 0, 50, 50);
    for (GestureKind kind : {GestureKind::Pinch, GestureKind::Rotate, GestureKind::Pan})
        ASSERT_TRUE(record_gesture_kind(target, 15, kind));
    GtkGesture* zoom = gtk_gesture_zoom_new();
    GtkGesture* rotate = gtk_gesture_rotate_new();
    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    connect_pinch_handlers(zoom, target);
    connect_rotate_handlers(rotate, target);
    connect_pan_phase_handlers(scroll, target);
    group_gesture(target, zoom);
    group_gesture(target, rotate);
    gtk_widget_add_controller(target, scroll);

    g_signal_emit_by_name(zoom, "begin", nullptr);
    g_signal_emit_by_name(zoom, "scale-changed", 2.5);
    g_signal_emit_by_name(zoom, "end", nullptr);
    EXPECT_EQ(events_of<event::Pinch>(15),
              (std::vector<event::Pinch>{{1, 0, 0, 0}, {2.5, 0, 0, 1}, {1, 0, 0, 2}}));

    constexpr double kPi = std::numbers::pi;
    g_signal_emit_by_name(rotate, "begin", nullptr);
    for (double degrees : {90.0, 170.0, -170.0}) g_signal_emit_by_name(rotate, "angle-changed", 0.0, degrees * kPi / 180);
    g_signal_emit_by_name(rotate, "end", nullptr);
    const auto rotations = events_of<event::Rotate>(15);
    ASSERT_EQ(rotations.size(), 5u);
    EXPECT_EQ(rotations.front().phase, 0);
    EXPECT_NEAR(rotations[3].angle, 190 * kPi / 180, 1e-6) << "past a half turn without a jump";
    EXPECT_EQ(rotations.back().phase, 2);

    g_signal_emit_by_name(scroll, "scroll-begin");
    g_signal_emit_by_name(scroll, "scroll-end");
    EXPECT_EQ(events_of<event::Pan>(15), (std::vector<event::Pan>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 2}}));
}

TEST_F(ScrollPhases, WheelForwardingAndTheUserScrollNotifier) {
    GtkWidget* scrolled = scroller(16);
    int user = 0;
    watch_user_scroll(scrolled, [&user] { ++user; });
    show(scrolled);
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    move(scrolled, 50, 50);
    button(4, true);  // up at the top: the content cannot move
    button(4, false);
    EXPECT_EQ(user, 0);
    wheel_down();
    EXPECT_GE(user, 1);

    // Forwarding: a wheel step moves by page^(2/3), a surface step by
    // itself; at the end nothing changes and nothing is called. The event
    // always stops.
    int forwarded = 0;
    const std::function<void()> count = [&forwarded] { ++forwarded; };
    gtk_adjustment_set_value(v, 0);
    const double page = gtk_adjustment_get_page_size(v);
    EXPECT_TRUE(on_wheel_scroll(nullptr, 1, v, count));
    EXPECT_NEAR(gtk_adjustment_get_value(v), std::pow(page, 2.0 / 3.0), 1e-9);
    EXPECT_DOUBLE_EQ(wheel_forward_step(2, false, page), 2);
    gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v));
    EXPECT_TRUE(on_wheel_scroll(nullptr, 1, v, count));
    EXPECT_EQ(forwarded, 1);
}

TEST_F(InputEvents, KeyHeldThroughFocusLossIsNotReleased) {
    constexpr std::uint64_t kNode = 14;
    vesk_spec::node_sets_add_input(kNode);
    GtkWidget* canvas = vesk_canvas_new();
    gtk_widget_set_focusable(canvas, true);
    gtk_widget_set_size_request(canvas, 50, 50);
    gtk_fixed_put(GTK_FIXED(root), canvas, 0, 0);
    GtkWidget* other = gtk_button_new_with_label("other");
    gtk_fixed_put(GTK_FIXED(root), other, 100, 100);
    attach_text_input(canvas, kNode);
    show(canvas);
    gtk_widget_grab_focus(canvas);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_has_focus(canvas); }));
    key(XK_Up, true);
    gtk_widget_grab_focus(other);
    ASSERT_TRUE(iterate_until([&] { return !gtk_widget_has_focus(canvas); }));
    key(XK_Up, false);
    gtk_widget_grab_focus(canvas);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_has_focus(canvas); }));
    key(XK_Up, true);
    key(XK_Up, false);
    std::vector<std::uint8_t> phases;
    for (const auto& k : events_of<event::Key>(kNode)) phases.push_back(k.input.phase());
    using vesk_core::KeyInput;
    EXPECT_EQ(phases, (std::vector<std::uint8_t>{KeyInput::kPressed, KeyInput::kPressed, KeyInput::kReleased}));
    vesk_spec::spec_node_sets_forget(kNode);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
