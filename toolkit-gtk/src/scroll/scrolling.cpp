// Scroll phases, coalesced offsets, the user-scroll notifier and wheel
// forwarding of scroll views.
#include "vesk/toolkit_gtk/scroll/scrolling.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "lib/ticks.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/scroll_animation.h"
#include "vesk/toolkit_gtk/shell_routines.h"

namespace vesk_toolkit_gtk {

using vesk_core::NodeEvent;

namespace {

using State = std::shared_ptr<ScrollPhaseState>;

// Phase 0 is rest, 1 is scrolling driven by input and 2 is coasting. An event goes out on a change
// alone, so callers may repeat a phase freely. The new phase is stored before the event is
// emitted, so a handler that leads back here already finds it.
void enter_phase(ScrollPhaseState& s, std::uint8_t phase) {
    if (s.phase == phase) return;
    s.phase = phase;
    emit_node_event(s.node, NodeEvent(vesk_core::event::ScrollPhaseChanged{phase}));
}

// An id of 0 means no timer is pending. GLib complains about removing a source that no longer
// exists, so the id has to be cleared wherever the source ends.
void remove_end_timer(ScrollPhaseState& s) {
    if (s.end_timer == 0) return;
    g_source_remove(s.end_timer);
    s.end_timer = 0;
}

// The timer goes first; left pending, it could later end a phase that began after this one.
void end_now(ScrollPhaseState& s) {
    remove_end_timer(s);
    if (s.phase != 0) enter_phase(s, 0);
}

// Pushes the end of the phase back to `milliseconds` from now, replacing a pending timer. The
// callback holds the state weakly, so a waiting timer does not keep it alive after the view's
// handlers are gone.
void restart_end_timer(const State& s, guint milliseconds) {
    remove_end_timer(*s);
    std::weak_ptr<ScrollPhaseState> weak = s;
    s->end_timer = post_timeout(milliseconds, G_PRIORITY_DEFAULT, [weak] {
        auto state = weak.lock();
        if (!state) return;
        // This timer has fired, so its id is forgotten before the phase event goes out; a handler
        // that starts a new timer then does not try to remove the old one.
        state->end_timer = 0;
        if (state->phase != 0) enter_phase(*state, 0);
    });
}

bool is_touch_begin(GdkEventType type) { return type == GDK_TOUCH_BEGIN; }
// A cancelled touch counts as lifted; otherwise the view would stay marked as held.
bool is_touch_end(GdkEventType type) { return type == GDK_TOUCH_END || type == GDK_TOUCH_CANCEL; }

// A capture-phase watch that never stops what it sees.
void add_event_watch(GtkWidget* widget, std::function<void(GdkEventType)> watch) {
    // The legacy controller hands over raw events of all types without claiming a sequence as a
    // gesture would, so the widget's own gestures keep working.
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        legacy, "event", [watch = std::move(watch)](GtkEventControllerLegacy*, GdkEvent* event) {
            watch(gdk_event_get_event_type(event));
            return Propagation::Proceed;
        });
    // The widget takes ownership of the controller, so there is no reference to release here.
    gtk_widget_add_controller(widget, legacy);
}

// The value-changed handler of an offset-tracked view: arms one frame tick
// until it runs, so a burst of changes in one frame reports once.
void restart_tick_callback(GtkWidget* scrolled_window, std::uint64_t node, const std::shared_ptr<bool>& armed) {
    // Both axes share the flag: a diagonal move that changes the two adjustments in one frame
    // gives one event with both offsets.
    if (*armed) return;
    *armed = true;
    detail::add_tick(scrolled_window, [node, armed](GtkWidget* widget, GdkFrameClock*) {
        *armed = false;
        if (!GTK_IS_SCROLLED_WINDOW(widget)) return detail::TickNext::Stop;
        auto* scrolled = GTK_SCROLLED_WINDOW(widget);
        // The offsets are read when the tick runs, not when it was armed, so the event carries the
        // last values of the burst.
        const double x = gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(scrolled));
        const double y = gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(scrolled));
        emit_node_event(node, NodeEvent(vesk_core::event::ScrollOffsetChanged{x, y}));
        return detail::TickNext::Stop;
    });
}

}  // namespace

ScrollPhaseState::~ScrollPhaseState() {
    // The callback would find its weak pointer empty anyway; removing the source spares the main
    // loop a pointless wakeup.
    if (end_timer != 0) g_source_remove(end_timer);
}

// --- The phase table ------------------------------------------------------------------

void phase_scroll_begin(const State& s) {
    // Until scroll-end clears this flag, single scroll events leave the phase and its timer alone,
    // so a pause with the fingers resting on a touchpad does not end the phase.
    s->in_scroll_sequence = true;
    enter_phase(*s, 1);
}

void phase_scroll(const State& s) {
    // Discrete wheel steps come without a sequence: they end by silence.
    if (s->in_scroll_sequence) return;
    // Each wheel step restarts the timer, so a run of steps is one phase that ends
    // kWheelPhaseEndMillis after the last step.
    enter_phase(*s, 1);
    restart_end_timer(s, kWheelPhaseEndMillis);
}

// GTK sends "decelerate" after "scroll-end" when there is speed to hand over, so the phase cannot
// be closed yet. The flag marks the wait: phase_decelerate clears it and decides the phase itself,
// while an idle that still finds it set knows that no deceleration came and ends the phase.
void phase_scroll_end(const State& s) {
    s->in_scroll_sequence = false;
    s->awaiting_decelerate = true;
    std::weak_ptr<ScrollPhaseState> weak = s;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        auto state = weak.lock();
        if (!state || !state->awaiting_decelerate) return;
        state->awaiting_decelerate = false;
        if (state->phase != 0) end_now(*state);
    });
}

void phase_decelerate(const State& s, double vx, double vy) {
    // Cleared before anything else, so the idle posted by phase_scroll_end leaves the phase to
    // this function.
    s->awaiting_decelerate = false;
    if (s->phase == 0) return;
    // The speed combines both axes: 3 and 4 give 5 and start coasting, while 0.6 and 0.6 give
    // about 0.85 and end the phase at once.
    if (std::hypot(vx, vy) > 1.0) {
        enter_phase(*s, 2);
        restart_end_timer(s, kKineticPhaseEndMillis);
    } else {
        end_now(*s);
    }
}

void phase_content_touch(const State& s, bool down) {
    // Touching down only marks the view as held; phase_value_changed enters phase 1 once the
    // content really moves. A tap that moves nothing therefore reports no phase.
    s->held = down;
    if (down || s->phase != 1) return;
    // After a lift the content may glide on. If it does, its value changes keep restarting the
    // timer; if it stays still, the timer brings the phase to rest.
    enter_phase(*s, 2);
    restart_end_timer(s, kKineticPhaseEndMillis);
}

void phase_scrollbar_button(const State& s, bool down) {
    s->held = down;
    // Content dragged by its scrollbar does not glide, so the release ends the phase without
    // waiting for a timer.
    if (!down && s->phase != 0) end_now(*s);
}

// Tells movement by its cause. While a finger or the scrollbar holds the view, a change is
// scrolling; in phase 2 it is one more coasting step and delays the end. With the view not held, a
// change in phase 0, such as a value set by the program, reports nothing, and in phase 1 the
// scroll events already decide.
void phase_value_changed(const State& s) {
    if (s->held)
        enter_phase(*s, 1);
    else if (s->phase == 2)
        restart_end_timer(s, kKineticPhaseEndMillis);
}

// Wires the phase functions to the window's events. The handlers share ownership of the state, so
// it stays alive while they are connected even if the caller drops the result. Null comes back for
// a null widget or one that is not a scrolled window.
std::shared_ptr<ScrollPhaseState> track_scroll_phase(GtkWidget* scrolled_window, std::uint64_t node) {
    if (scrolled_window == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled_window)) return nullptr;
    auto* scrolled = GTK_SCROLLED_WINDOW(scrolled_window);
    auto state = std::make_shared<ScrollPhaseState>();
    state->node = node;

    GtkEventController* scroll = gtk_event_controller_scroll_new(GtkEventControllerScrollFlags(
        GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES | GTK_EVENT_CONTROLLER_SCROLL_KINETIC));
    // In the capture phase the controller sees a scroll before the content can stop it, and
    // answering Proceed lets the scroll take its normal way.
    gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    connect_signal<GtkEventControllerScroll*>(scroll, "scroll-begin",
                                              [state](GtkEventControllerScroll*) { phase_scroll_begin(state); });
    connect_signal_result<GtkEventControllerScroll*, double, double>(
        scroll, "scroll", [state](GtkEventControllerScroll*, double, double) {
            phase_scroll(state);
            return Propagation::Proceed;
        });
    connect_signal<GtkEventControllerScroll*>(scroll, "scroll-end",
                                              [state](GtkEventControllerScroll*) { phase_scroll_end(state); });
    connect_signal<GtkEventControllerScroll*, double, double>(
        scroll, "decelerate",
        [state](GtkEventControllerScroll*, double vx, double vy) { phase_decelerate(state, vx, vy); });
    gtk_widget_add_controller(scrolled_window, scroll);

    add_event_watch(scrolled_window, [state](GdkEventType type) {
        if (is_touch_begin(type))
            phase_content_touch(state, true);
        else if (is_touch_end(type))
            phase_content_touch(state, false);
    });
    // Mouse buttons are watched on the bars alone: a press on the content, such as selecting a
    // row, must not count as holding the view.
    for (GtkWidget* bar : {gtk_scrolled_window_get_vscrollbar(scrolled), gtk_scrolled_window_get_hscrollbar(scrolled)}) {
        if (bar == nullptr) continue;
        add_event_watch(bar, [state](GdkEventType type) {
            if (type == GDK_BUTTON_PRESS)
                phase_scrollbar_button(state, true);
            else if (type == GDK_BUTTON_RELEASE)
                phase_scrollbar_button(state, false);
        });
    }
    // The handlers sit on the adjustments the window has at this moment, so call this after
    // replacing an adjustment, not before.
    for (GtkAdjustment* adjustment :
         {gtk_scrolled_window_get_vadjustment(scrolled), gtk_scrolled_window_get_hadjustment(scrolled)}) {
        connect_signal<GtkAdjustment*>(adjustment, "value-changed",
                                       [state](GtkAdjustment*) { phase_value_changed(state); });
    }
    return state;
}

void track_scroll_offset(GtkWidget* scrolled_window, std::uint64_t node) {
    if (scrolled_window == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled_window)) return;
    auto* scrolled = GTK_SCROLLED_WINDOW(scrolled_window);
    // One flag serves both adjustments, which is what joins their changes into a single report per
    // frame.
    auto armed = std::make_shared<bool>(false);
    for (GtkAdjustment* adjustment :
         {gtk_scrolled_window_get_vadjustment(scrolled), gtk_scrolled_window_get_hadjustment(scrolled)}) {
        connect_signal<GtkAdjustment*>(adjustment, "value-changed", [scrolled_window, node, armed](GtkAdjustment*) {
            restart_tick_callback(scrolled_window, node, armed);
        });
    }
}

// --- User scrolling ----------------------------------------------------------------------

void watch_user_scroll(GtkWidget* scrolled_window, std::function<void()> callback) {
    if (scrolled_window == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled_window)) return;
    auto* scrolled = GTK_SCROLLED_WINDOW(scrolled_window);
    // The wheel handler reports a user scroll directly. Touches, scrollbar presses and keys move
    // the view by way of its adjustment later, so they only leave marks here, a pressed flag and a
    // key deadline, which go to the filter connected to the vertical adjustment at the end.
    auto data = std::make_shared<UserScrollFilterData>(scrolled_window, std::move(callback));
    GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(scrolled);

    GtkEventController* wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerScroll*, double, double>(
        wheel, "scroll", [data, scrolled](GtkEventControllerScroll*, double, double dy) {
            GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(scrolled);
            const double value = gtk_adjustment_get_value(adjustment);
            const double lower = gtk_adjustment_get_lower(adjustment);
            // Content shorter than the page would put the end before the start; fmax keeps it at
            // the lower bound.
            const double end =
                std::fmax(gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment), lower);
            // A wheel turned against the end moves nothing and is not reported. With lower 0,
            // upper 1000 and page 400 the end is 600: at 599.8 a step down is silent, a step up is
            // reported.
            const bool moves = (dy < 0 && value > lower + 0.5) || (dy > 0 && value < end - 0.5);
            if (moves && data->report) data->report();
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(scrolled_window, wheel);

    add_event_watch(scrolled_window, [held = data->pressed](GdkEventType type) {
        if (is_touch_begin(type))
            *held = true;
        else if (is_touch_end(type))
            *held = false;
    });
    if (GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(scrolled)) {
        add_event_watch(bar, [held = data->pressed](GdkEventType type) {
            if (type == GDK_BUTTON_PRESS)
                *held = true;
            else if (type == GDK_BUTTON_RELEASE)
                *held = false;
        });
    }

    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed",
        [scrolled_window, deadline = data->key_deadline](GtkEventControllerKey*, guint keyval, guint, GdkModifierType) {
            // The key is seen before the view has moved, so it sets a time limit on the monotonic
            // clock, in microseconds. A running animated scroll is dropped first, since its next
            // frame would work against the key.
            if (is_scroll_navigation_key(keyval)) {
                remove_scroll_job(scrolled_window);
                *deadline = g_get_monotonic_time() + kUserScrollKeyMicros;
            }
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(scrolled_window, keys);

    // The data is moved away last: the handlers above took their shares from it.
    connect_user_scroll_filter(vertical, std::move(data));
}

// --- Wheel forwarding ---------------------------------------------------------------------

double wheel_forward_step(double dy, bool wheel_unit, double page_size) {
    // A wheel counts in notches, so a notch is scaled by the page to the power 2/3, the step GTK's
    // own scrolled windows use: a page of 1000 moves 100 per notch. Other devices already deliver
    // distances, which pass unchanged.
    return wheel_unit ? dy * std::pow(page_size, 2.0 / 3.0) : dy;
}

bool on_wheel_scroll(GtkEventControllerScroll* controller, double dy, GtkAdjustment* adjustment,
                     const std::function<void()>& callback) {
    if (adjustment == nullptr) return true;
    // The user has taken over, as a wheel on the scrolled window itself
    // says: an animated scroll of the list must not pull the view back
    // on its next frame.
    remove_scroll_jobs_of(adjustment);
    // Without a controller to ask, dy is taken as wheel notches.
    const bool wheel = controller == nullptr || gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL;
    const double before = gtk_adjustment_get_value(adjustment);
    const double step = wheel_forward_step(dy, wheel, gtk_adjustment_get_page_size(adjustment));
    gtk_adjustment_set_value(adjustment, before + step);
    // gtk_adjustment_set_value clamps to the range, so the value is read back rather than trusting
    // the step: at the end already, a step of 100 changes nothing and the callback stays silent.
    if (std::abs(gtk_adjustment_get_value(adjustment) - before) > DBL_EPSILON && callback) callback();
    return true;
}

void attach_wheel_forwarding(GtkWidget* overlay, GtkAdjustment* adjustment, std::function<void()> callback) {
    if (overlay == nullptr || adjustment == nullptr) return;
    // The handler owns a reference to the adjustment through this pointer, so the adjustment stays
    // valid as long as the overlay can still receive a scroll. The deleter gives the reference
    // back when the handler is destroyed.
    std::shared_ptr<GtkAdjustment> held(GTK_ADJUSTMENT(g_object_ref(adjustment)), [](GtkAdjustment* a) {
        g_object_unref(a);
    });
    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    connect_signal_result<GtkEventControllerScroll*, double, double>(
        scroll, "scroll", [held, callback = std::move(callback)](GtkEventControllerScroll* c, double, double dy) {
            on_wheel_scroll(c, dy, held.get(), callback);
            // The scroll stops here even when the adjustment was at its end, so nothing further up
            // scrolls in its place.
            return Propagation::Stop;
        });
    gtk_widget_add_controller(overlay, scroll);
}

namespace {

// Whether the window moves its content along the axis of `adjustment`
// (GTK scrolls no axis whose policy is never).
bool scrolls_along(GtkAdjustment* adjustment, GtkPolicyType policy) {
    if (policy == GTK_POLICY_NEVER || adjustment == nullptr) return false;
    // Room is the whole travel, not what is left from the current value, so a view resting at its
    // end still counts as scrollable. Half a unit is ignored as rounding: an upper of 400.3 over a
    // page of 400 does not scroll.
    const double room = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment) -
                        gtk_adjustment_get_lower(adjustment);
    return room > 0.5;
}

struct ScrollAxes {
    bool horizontal = false;
    bool vertical = false;
};

ScrollAxes axes_of(GtkScrolledWindow* window) {
    GtkPolicyType h = GTK_POLICY_NEVER;
    GtkPolicyType v = GTK_POLICY_NEVER;
    gtk_scrolled_window_get_policy(window, &h, &v);
    return {scrolls_along(gtk_scrolled_window_get_hadjustment(window), h),
            scrolls_along(gtk_scrolled_window_get_vadjustment(window), v)};
}

void move_by_wheel(GtkAdjustment* adjustment, double delta, bool wheel_unit) {
    // An animation still running on this adjustment would overwrite the new value on its next
    // frame.
    remove_scroll_jobs_of(adjustment);
    const double step = wheel_forward_step(delta, wheel_unit, gtk_adjustment_get_page_size(adjustment));
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + step);
}

// Moves the nearest outer scrolled window that can follow the scroll and returns true; false means
// nothing was moved and the scroll should go on as usual.
bool pass_scroll_on(GtkEventControllerScroll* controller, GtkWidget* widget, double dx, double dy) {
    if (!GTK_IS_SCROLLED_WINDOW(widget)) return false;
    const GdkModifierType held = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    // Shift turns a vertical wheel sideways, as GTK's scrolled windows do, so the axes are swapped
    // before asking who can scroll: dy 1 becomes dx 1.
    if ((held & GDK_SHIFT_MASK) != 0) std::swap(dx, dy);
    const ScrollAxes own = axes_of(GTK_SCROLLED_WINDOW(widget));
    // If the view itself can follow one of the axes in use, the whole scroll is left to it,
    // including at its end, where it does not spill over to the outer view.
    if ((dx != 0 && own.horizontal) || (dy != 0 && own.vertical)) return false;
    for (GtkWidget* up = gtk_widget_get_parent(widget); up != nullptr; up = gtk_widget_get_parent(up)) {
        if (!GTK_IS_SCROLLED_WINDOW(up)) continue;
        auto* outer = GTK_SCROLLED_WINDOW(up);
        const ScrollAxes axes = axes_of(outer);
        const bool across = dx != 0 && axes.horizontal;
        const bool along = dy != 0 && axes.vertical;
        // An outer window that can follow neither axis is passed over. The first that can is the
        // last one tried, and it moves along each axis it has room on.
        if (!across && !along) continue;
        const bool wheel = gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL;
        if (across) move_by_wheel(gtk_scrolled_window_get_hadjustment(outer), dx, wheel);
        if (along) move_by_wheel(gtk_scrolled_window_get_vadjustment(outer), dy, wheel);
        return true;
    }
    return false;
}

void disconnect_overlay_scrolling_handlers(GtkWidget* scrolled_window) {
    GtkSettings* settings = gtk_widget_get_settings(scrolled_window);
    if (settings == nullptr) return;
    // Matches by signal, property name and user data, not by function. Every handler on this
    // setting whose data is the window goes, so a handler of the backend's own must not be
    // connected that way.
    const auto mask = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DETAIL | G_SIGNAL_MATCH_DATA);
    g_signal_handlers_disconnect_matched(settings, mask, g_signal_lookup("notify", G_TYPE_OBJECT),
                                         g_quark_from_static_string("gtk-overlay-scrolling"), nullptr, nullptr,
                                         scrolled_window);
}

// Seen at every widget's realize: a scrolled window gets, once, a handler
// that runs after GTK's own unrealize.
gboolean follow_realized_scrolled_window(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    vesk_process::ffi_guard([&] {
        // The first value of an emission is the instance that emitted the signal, here the widget
        // being realized.
        if (count == 0 || !G_VALUE_HOLDS_OBJECT(&values[0])) return;
        auto* object = static_cast<GObject*>(g_value_get_object(&values[0]));
        if (!GTK_IS_SCROLLED_WINDOW(object)) return;
        // A widget can be realized again after an unrealize, and its handler is still connected
        // then; the mark on the object prevents a second one.
        static const GQuark followed = g_quark_from_static_string("vesk-overlay-scrolling-followed");
        if (g_object_get_qdata(object, followed) != nullptr) return;
        g_object_set_qdata(object, followed, GINT_TO_POINTER(1));
        g_signal_connect_after(object, "unrealize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
            vesk_process::ffi_guard([&] { disconnect_overlay_scrolling_handlers(widget); });
        }), nullptr);
    });
    // TRUE keeps the emission hook installed; FALSE would remove it after the first widget.
    return TRUE;
}

}  // namespace

void pass_unscrollable_wheel_on(GtkWidget* scrolled_window) {
    if (scrolled_window == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled_window)) return;
    // The controller goes on the child present now, so the content must be set before this call,
    // and a child set later needs a call of its own.
    GtkWidget* content = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled_window));
    if (content == nullptr) return;
    // On the content as the scroll bubbles up: a nested view that takes
    // the scroll itself has stopped it below, and the window's own
    // controller, which would take it, comes after. The window is the
    // content's parent when the scroll arrives.
    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    connect_signal_result<GtkEventControllerScroll*, double, double>(
        scroll, "scroll", [](GtkEventControllerScroll* c, double dx, double dy) {
            GtkWidget* window = gtk_widget_get_parent(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c)));
            return window != nullptr && pass_scroll_on(c, window, dx, dy) ? Propagation::Stop : Propagation::Proceed;
        });
    gtk_widget_add_controller(content, scroll);
}

void drop_overlay_scrolling_leftovers() {
    // The static initializer runs once per process, so repeated calls do not stack hooks.
    static const bool installed = [] {
        // The class of every widget is made first: a signal of a class not
        // yet made cannot be looked up.
        g_type_class_ref(GTK_TYPE_SCROLLED_WINDOW);
        g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, &follow_realized_scrolled_window,
                                   nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace vesk_toolkit_gtk
