// The GTK side of the gesture controllers: thin handlers that read the
// controllers' signals, run a machine step of gesture_machine.cpp over the
// widget's record and then carry out its answer.
#include "vesk/toolkit_gtk/input/gestures.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lib/toolkit_state.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell_routines.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using vesk_core::GestureKind;
namespace event = vesk_core::event;

namespace {

using Record = std::shared_ptr<GestureRecord>;

// A value-initialised point stands in when GTK has no centre to give, so the pinch and rotate
// reports still go out.
GesturePoint bounding_box_centre(GtkGesture* gesture) {
    double x = 0;
    double y = 0;
    if (!gtk_gesture_get_bounding_box_center(gesture, &x, &y)) return {};
    return {x, y};
}

// The lookup runs anew for every event, so a handler connected earlier still finds the node
// recorded now. It uses the lookup that never creates: an event on a widget without a record
// simply finds no node.
std::optional<std::uint64_t> node_of(GtkWidget* widget, GestureKind kind) {
    Record record = find_gesture_record(widget);
    return record ? record->node_for(kind) : std::nullopt;
}

// `name` must be an integer property of GtkSettings, because g_object_get writes through the
// untyped pointer. There may be no settings object at all when no display is open, and then the
// fallback is the answer.
int settings_int(const char* name, int fallback) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return fallback;
    int value = fallback;
    g_object_get(settings, name, &value, nullptr);
    return value;
}

// --- Click: tap and double tap -------------------------------------------------------

void attach_click(GtkWidget* widget, const Record& record) {
    // Tap and DoubleTap both lead here. One click gesture serves the two; a second would feed
    // every press to the machine twice.
    if (record->click_attached) return;
    record->click_attached = true;
    GtkGesture* click = gtk_gesture_click_new();
    // The handlers own a share of the record, so it stays valid for them even after its entry has
    // left the toolkit state.
    connect_signal<GtkGestureClick*, int, double, double>(
        click, "pressed", [record](GtkGestureClick* g, int n, double x, double y) {
            apply_gesture_effects(GTK_GESTURE(g), record, click_pressed(*record, n, x, y));
        });
    connect_signal<GtkGesture*, GdkEventSequence*>(click, "update", [record](GtkGesture* g, GdkEventSequence* s) {
        double x = 0;
        double y = 0;
        // Without a point for this sequence the move is skipped; passing on the zeros would look
        // like a jump to the widget's corner.
        if (!gtk_gesture_get_point(g, s, &x, &y)) return;
        (void)click_update(*record, x, y, tap_move_threshold());
    });
    connect_signal<GtkGestureClick*, int, double, double>(
        click, "released", [record](GtkGestureClick* g, int n, double x, double y) {
            // The double-click time is read at each release, so a changed desktop setting holds
            // from the next tap on.
            apply_gesture_effects(GTK_GESTURE(g), record,
                                  click_released(*record, n, x, y, double_click_millis()));
        });
    group_gesture(widget, click);
}

void attach_long_press(GtkWidget* widget, const Record& record) {
    GtkGesture* press = gtk_gesture_long_press_new();
    connect_signal<GtkGestureLongPress*, double, double>(
        press, "pressed", [widget, record](GtkGestureLongPress* g, double x, double y) {
            // Whether the widget has a context menu is asked at the moment of the press, not at
            // attachment, so a menu set or removed in between is taken into account.
            apply_gesture_effects(GTK_GESTURE(g), record,
                                  long_pressed(*record, x, y, has_context_menu(widget) || has_context_menu_builder(widget)));
        });
    // GTK's timer of a held press runs on while the widget is off screen
    // and would report the press to a view no longer shown.
    std::shared_ptr<GWeakRef> press_ref = share_weak_ref(press);
    // The widget's handler holds the gesture only weakly. g_weak_ref_get returns a strong
    // reference, or null once the gesture is gone, and the unref below gives that reference back.
    connect_signal<GtkWidget*>(widget, "unmap", [press_ref](GtkWidget*) {
        if (auto* g = static_cast<GtkEventController*>(g_weak_ref_get(press_ref.get()))) {
            gtk_event_controller_reset(g);
            g_object_unref(g);
        }
    });
    group_gesture(widget, press);
}

// --- Press tracking (Press and Touches) -----------------------------------------------

void attach_press_tracking(GtkWidget* widget, const Record& record) {
    // Press and Touches both need this tracking, and a widget may have both. The flag keeps it to
    // one drag gesture, so one press does not begin twice in the record.
    if (record->press_attached) return;
    record->press_attached = true;
    GtkGesture* drag = gtk_gesture_drag_new();
    connect_signal<GtkGestureDrag*, double, double>(
        drag, "drag-begin", [record](GtkGestureDrag* g, double x, double y) {
            apply_gesture_effects(GTK_GESTURE(g), record, press_begin(*record, x, y));
        });
    connect_signal<GtkGestureDrag*, double, double>(
        drag, "drag-update", [widget, record](GtkGestureDrag* g, double dx, double dy) {
            // With no tracked press in the record there is no start to add the offsets to, as when
            // an unmap has already cancelled it.
            if (!record->press_location) return;
            // GTK reports a drag as offsets from its start, while the containment test wants a
            // point in the widget. A press at (10, 20) moved by (5, -30) is tested at (15, -10).
            const double x = record->press_start.x + dx;
            const double y = record->press_start.y + dy;
            // GTK's own test, so the hit slop counts.
            const bool inside = gtk_widget_contains(widget, x, y);
            apply_gesture_effects(GTK_GESTURE(g), record, press_update(*record, dx, dy, inside));
        });
    connect_signal<GtkGestureDrag*, double, double>(
        drag, "drag-end", [record](GtkGestureDrag* g, double dx, double dy) {
            // A widget's own gesture that claims the press (a native
            // button's click) leaves this one denied, and GTK keeps the
            // mouse's sequence denied past the release: no later press
            // would begin here. The ended press lets go of it.
            GdkEventSequence* sequence = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(g));
            // Read before the effects are applied, since their own verdict can change the state of
            // the sequence.
            const bool denied = gtk_gesture_get_sequence_state(GTK_GESTURE(g), sequence) == GTK_EVENT_SEQUENCE_DENIED;
            g_object_ref(g);  // the release's handlers may take the widget away
            apply_gesture_effects(GTK_GESTURE(g), record, press_end(*record, dx, dy));
            // The reset waits until the machine has ended the press and its effects are out;
            // otherwise the controller would drop the sequence while the record still counts on
            // it.
            if (denied) gtk_event_controller_reset(GTK_EVENT_CONTROLLER(g));
            g_object_unref(g);
        });
    // No gesture is passed on, so any verdict in the answer is ignored: the cancelled sequence is
    // no longer there to claim or deny.
    connect_signal<GtkGesture*, GdkEventSequence*>(drag, "cancel", [record](GtkGesture*, GdkEventSequence*) {
        apply_gesture_effects(nullptr, record, press_cancel(*record));
    });
    // Unmapping comes with or without a press under way, and may follow a "cancel" for the same
    // press, so press_cancel has to accept a record that tracks none.
    connect_signal<GtkWidget*>(widget, "unmap", [record](GtkWidget*) {
        apply_gesture_effects(nullptr, record, press_cancel(*record));
    });
    group_gesture(widget, drag);
}

// The pointer kind of an event that tells it, else none.
std::optional<std::uint8_t> pointer_kind_of(GdkEvent* event, GdkEventType type) {
    // Event types outside this list, the releases among them, give no answer, and the caller then
    // chooses the kind itself.
    switch (type) {
        case GDK_MOTION_NOTIFY:
        case GDK_BUTTON_PRESS:
        case GDK_PROXIMITY_IN:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
            break;
        default:
            return std::nullopt;
    }
    // An emulated pointer event is made from a touch, so its device would say nothing reliable
    // about the real pointer.
    if (gdk_event_get_pointer_emulated(event)) return std::nullopt;
    if (type == GDK_TOUCH_BEGIN || type == GDK_TOUCH_UPDATE) return kPointerTouch;
    // The tool is asked before the device because it is the more exact witness: an eraser or a
    // brush counts as a pen whatever source the device names. Other tools, such as a tablet mouse,
    // fall through to the device.
    if (GdkDeviceTool* tool = gdk_event_get_device_tool(event)) {
        switch (gdk_device_tool_get_tool_type(tool)) {
            case GDK_DEVICE_TOOL_TYPE_PEN:
            case GDK_DEVICE_TOOL_TYPE_ERASER:
            case GDK_DEVICE_TOOL_TYPE_BRUSH:
            case GDK_DEVICE_TOOL_TYPE_PENCIL:
            case GDK_DEVICE_TOOL_TYPE_AIRBRUSH:
                return kPointerPen;
            default:
                break;
        }
    }
    GdkDevice* device = gdk_event_get_device(event);
    if (device == nullptr) return kPointerMouse;
    switch (gdk_device_get_source(device)) {
        case GDK_SOURCE_TOUCHSCREEN:
            return kPointerTouch;
        case GDK_SOURCE_PEN:
            return kPointerPen;
        // Everything else that moves the pointer, a touchpad for instance, counts as a mouse.
        default:
            return kPointerMouse;
    }
}

// The event as a touch sample in the widget's coordinates; none for events
// the Touches gesture ignores.
std::optional<TouchSample> classify_touch(GdkEvent* event, GtkWidget* widget) {
    const GdkEventType type = gdk_event_get_event_type(event);
    TouchSample sample;
    const bool emulated = gdk_event_get_pointer_emulated(event);
    switch (type) {
        // No button state is checked here, so plain hovering also reaches touch_event as a moved
        // sample.
        case GDK_MOTION_NOTIFY:
            if (emulated) return std::nullopt;
            sample.phase = kTouchMoved;
            break;
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
            // Only the primary button makes a contact. Emulated presses are dropped because the
            // same finger also arrives as touch events and would be counted twice.
            if (emulated || gdk_button_event_get_button(event) != 1) return std::nullopt;
            sample.phase = type == GDK_BUTTON_PRESS ? kTouchBegan : kTouchEnded;
            break;
        case GDK_TOUCH_BEGIN:
            sample.phase = kTouchBegan;
            break;
        case GDK_TOUCH_UPDATE:
            sample.phase = kTouchMoved;
            break;
        case GDK_TOUCH_END:
            sample.phase = kTouchEnded;
            break;
        case GDK_TOUCH_CANCEL:
            sample.phase = kTouchCancelled;
            break;
        default:
            return std::nullopt;
    }
    // Touch events carry a sequence that tells one finger from another. Mouse and pen samples
    // leave `is_sequence` unset, and `sequence` then has no meaning.
    if (type == GDK_TOUCH_BEGIN || type == GDK_TOUCH_UPDATE || type == GDK_TOUCH_END || type == GDK_TOUCH_CANCEL) {
        sample.is_sequence = true;
        sample.sequence = gdk_event_get_event_sequence(event);
    }
    // The event's position is relative to the surface, and the native widget may sit at an offset
    // in it, for example inside a window's shadow. With an offset of (30, 22), an event at (130,
    // 72) lies at (100, 50) in the native widget, and compute_point then carries that into this
    // widget. If any of these steps fails there is no sample, rather than one at a wrong place.
    double x = 0;
    double y = 0;
    GtkNative* native = gtk_widget_get_native(widget);
    if (native == nullptr || !gdk_event_get_position(event, &x, &y)) return std::nullopt;
    double sx = 0;
    double sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    const graphene_point_t in_native = GRAPHENE_POINT_INIT(static_cast<float>(x - sx), static_cast<float>(y - sy));
    graphene_point_t in_widget;
    if (!gtk_widget_compute_point(GTK_WIDGET(native), widget, &in_native, &in_widget)) return std::nullopt;
    sample.x = in_widget.x;
    sample.y = in_widget.y;
    double pressure = 1.0;
    // A device without a pressure axis, such as an ordinary mouse, counts as pressing with 1.0.
    if (!gdk_event_get_axis(event, GDK_AXIS_PRESSURE, &pressure)) pressure = 1.0;
    vesk_core::TouchPoint forced = touch_point_with_force(vesk_core::TouchPoint{}, pressure);
    sample.force = forced.force;
    // Where the event does not tell its kind, having a sequence decides: a touch with one, a mouse
    // without.
    sample.pointer_kind = pointer_kind_of(event, type).value_or(sample.is_sequence ? kPointerTouch : kPointerMouse);
    return sample;
}

// Touches rests on the press tracking as well as on the raw events, so both are set up. The
// tracking is attached first and is shared with Press if that came earlier.
void attach_touches(GtkWidget* widget, const Record& record) {
    attach_press_tracking(widget, record);
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    // In the capture phase the events pass here on their way down, before a child's gesture can
    // claim them. The handler always answers Proceed, so watching takes nothing from the widgets
    // below.
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        legacy, "event", [record](GtkEventControllerLegacy* controller, GdkEvent* event) {
            GtkWidget* target = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
            // The controller is asked for its widget, which is null once it has been removed.
            // Without a node for Touches the event is not even classified, which matters because
            // every raw event of the widget comes through here.
            if (target == nullptr || !record->node_for(GestureKind::Touches)) return Propagation::Proceed;
            if (auto sample = classify_touch(event, target))
                apply_gesture_effects(nullptr, record, touch_event(*record, *sample));
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(widget, legacy);
}

// --- Drag ------------------------------------------------------------------------------------

void attach_drag(GtkWidget* widget, const Record& record) {
    // Two gestures watch the same pointer: the drag drives the machine, while the swipe is there
    // only to measure the velocity at release.
    GtkGesture* drag = gtk_gesture_drag_new();
    GtkGesture* swipe = gtk_gesture_swipe_new();
    std::shared_ptr<GWeakRef> swipe_ref = share_weak_ref(swipe);
    connect_signal<GtkGestureDrag*, double, double>(
        drag, "drag-begin", [record](GtkGestureDrag* g, double x, double y) {
            apply_gesture_effects(GTK_GESTURE(g), record, drag_begin(*record, x, y));
        });
    connect_signal<GtkGestureDrag*, double, double>(
        drag, "drag-update", [record](GtkGestureDrag* g, double dx, double dy) {
            apply_gesture_effects(GTK_GESTURE(g), record, drag_update(*record, dx, dy));
        });
    // A cancelled drag only has its record updated; unlike the other steps, this one hands no
    // effects on.
    connect_signal<GtkGesture*, GdkEventSequence*>(drag, "cancel", [record](GtkGesture*, GdkEventSequence*) {
        drag_cancel(*record);
    });
    connect_signal<GtkGestureDrag*, double, double>(
        drag, "drag-end", [widget, record, swipe_ref](GtkGestureDrag* g, double dx, double dy) {
            std::optional<GesturePoint> reported;
            // A velocity that the "swipe" signal has already left in the record stands. Otherwise
            // the swipe gesture is asked directly, and `reported` stays empty if it is gone or has
            // too little movement to judge by, so drag_end has to cope with having none.
            if (!record->swipe_velocity) {
                if (auto* s = static_cast<GtkGestureSwipe*>(g_weak_ref_get(swipe_ref.get()))) {
                    double vx = 0;
                    double vy = 0;
                    if (gtk_gesture_swipe_get_velocity(s, &vx, &vy)) reported = GesturePoint{vx, vy};
                    g_object_unref(s);
                }
            }
            apply_gesture_effects(GTK_GESTURE(g), record, drag_end(*record, dx, dy, reported));
        });
    connect_signal<GtkGestureSwipe*, double, double>(swipe, "swipe", [record](GtkGestureSwipe*, double vx, double vy) {
        drag_swipe(*record, vx, vy);
    });
    std::shared_ptr<GWeakRef> drag_ref = share_weak_ref(drag);
    // The record is settled before the resets, because resetting an active gesture makes it emit
    // "cancel", which runs drag_cancel on the same record. Swapped round, drag_break_off would
    // find the drag already cancelled.
    connect_signal<GtkWidget*>(widget, "unmap", [record, drag_ref, swipe_ref](GtkWidget*) {
        apply_gesture_effects(nullptr, record, drag_break_off(*record));
        // The gestures let go of the sequence now, so the next press starts
        // clean and the swipe forgets the old drag's points.
        for (const auto& ref : {drag_ref, swipe_ref}) {
            if (auto* g = static_cast<GtkEventController*>(g_weak_ref_get(ref.get()))) {
                gtk_event_controller_reset(g);
                g_object_unref(g);
            }
        }
    });
    group_gesture(widget, drag);
    group_gesture(widget, swipe);
}

}  // namespace

// --- Records ----------------------------------------------------------------------------------

std::shared_ptr<GestureRecord> find_gesture_record(GtkWidget* widget) {
    // The state may already be torn down while widgets still emit signals, so a missing state
    // reads the same as a missing record: null.
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr || widget == nullptr) return nullptr;
    return state->gesture_records.get(widget).value_or(nullptr);
}

std::shared_ptr<GestureRecord> gesture_record(GtkWidget* widget) {
    if (Record existing = find_gesture_record(widget)) return existing;
    auto record = std::make_shared<GestureRecord>();
    // The map is keyed by the widget's address, so the purge is arranged together with the entry.
    // Were the entry to outlive the widget, a new widget at the same address would inherit its
    // gestures. Handlers that still hold the record keep it alive beyond the purge.
    detail::purge_when_finalized(G_OBJECT(widget));
    detail::toolkit_state().gesture_records.insert(widget, record);
    return record;
}

// Creates the record if need be, so a kind can be recorded before its controllers are attached. A
// null widget answers false and leaves no record behind.
bool record_gesture_kind(GtkWidget* widget, std::uint64_t node, GestureKind kind) {
    if (widget == nullptr) return false;
    return record_kind(*gesture_record(widget), node, kind);
}

// May be called before or after the drag is attached: the handlers share this same record.
void set_drag_axis(GtkWidget* widget, std::uint8_t axis) {
    if (widget == nullptr) return;
    gesture_record(widget)->drag_axis = axis;
}

namespace {
// Key of the object data by which a widget made targetable through GTK's own flag is recognised
// later.
constexpr const char* kMadeInputTarget = "vesk-made-input-target";
}  // namespace

// A widget with an InputRecord keeps its own targetable flag there, so GTK's flag is left alone.
// For the others GTK's flag is switched on, and the widget is marked as changed by this routine.
void make_input_target(GtkWidget* widget) {
    if (widget == nullptr) return;
    if (InputRecord* input = input_record(widget)) {
        input->targetable = true;
    } else {
        gtk_widget_set_can_target(widget, true);
        g_object_set_data(G_OBJECT(widget), kMadeInputTarget, GINT_TO_POINTER(1));
    }
}

// True only for widgets that took the second path of make_input_target. One with an InputRecord
// carries no mark, even when it was made targetable there.
bool is_made_input_target(GtkWidget* widget) {
    return widget != nullptr && g_object_get_data(G_OBJECT(widget), kMadeInputTarget) != nullptr;
}

// Gestures in one group share the state of a sequence: when one claims it, the others are not
// cancelled by that claim. That is what lets a tap, a long press and a drag live on one widget.
void group_gesture(GtkWidget* widget, GtkGesture* gesture) {
    // The controller has to be added first, since GTK groups only gestures that sit on the same
    // widget. From here on the widget owns the gesture.
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(gesture));
    Record record = gesture_record(widget);
    auto* leader = static_cast<GtkGesture*>(g_weak_ref_get(&record->group_leader));
    // A leader that has been removed from the widget may still be alive through another reference.
    // Grouping with it would fail, so the new gesture takes over as leader, and later ones join
    // it.
    if (leader != nullptr && gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(leader)) == widget)
        gtk_gesture_group(leader, gesture);
    else
        g_weak_ref_set(&record->group_leader, gesture);
    // Gives back the strong reference that g_weak_ref_get took, on both paths.
    if (leader != nullptr) g_object_unref(leader);
}

void attach_gesture_controllers(GtkWidget* widget, GestureKind kind) {
    if (widget == nullptr) return;
    make_input_target(widget);
    Record record = gesture_record(widget);
    switch (kind) {
        case GestureKind::Tap:
        case GestureKind::DoubleTap:
            attach_click(widget, record);
            break;
        case GestureKind::LongPress:
            attach_long_press(widget, record);
            break;
        case GestureKind::Press:
            attach_press_tracking(widget, record);
            break;
        case GestureKind::Touches:
            attach_touches(widget, record);
            break;
        case GestureKind::Drag:
            attach_drag(widget, record);
            break;
        // Hover, Pinch, Rotate and Pan get no controller here; the connect functions below wire
        // theirs to a controller that the caller supplies. The widget has still become an input
        // target and has its record.
        default:
            break;
    }
}

// --- Hover, pinch, rotate and the pan phases ---------------------------------------------------

void connect_hover_handlers(GtkEventController* motion, GtkWidget* widget) {
    // GTK hands an insensitive widget no crossing: the pointer leaving it
    // then goes unreported, and its motion controller, still counting the
    // pointer inside, reports no entry once the widget is sensitive again.
    // So a widget that loses its sensitivity while the pointer is over it
    // is left here (`left_early`), the controller's own leave that may
    // follow is not reported a second time, and the first move over the
    // sensitive widget after it is an entry.
    struct Hover {
        // GTK's "leave" carries no position, so a leave is reported at the last point seen.
        GesturePoint last;
        bool inside = false;
        bool left_early = false;
    };
    auto hover = std::make_shared<Hover>();
    // The phase is 0 for an entry, 1 for a move and 2 for a leave.
    const auto emit = [widget](double x, double y, std::uint8_t phase) {
        if (auto node = node_of(widget, GestureKind::Hover)) emit_node_event(*node, event::Hover{x, y, phase});
    };
    connect_signal<GtkEventControllerMotion*, double, double>(
        motion, "enter", [hover, emit](GtkEventControllerMotion*, double x, double y) {
            hover->last = {x, y};
            hover->inside = true;
            hover->left_early = false;
            emit(x, y, 0);
        });
    connect_signal<GtkEventControllerMotion*, double, double>(
        motion, "motion", [widget, hover, emit](GtkEventControllerMotion*, double x, double y) {
            hover->last = {x, y};
            std::uint8_t phase = 1;
            // After an early leave, moves over the still insensitive widget only update the
            // position. The first one over the sensitive widget goes out as an entry, so whoever
            // listens sees 0, 2, 0 and never a move without an entry before it.
            if (hover->left_early) {
                if (!gtk_widget_is_sensitive(widget)) return;
                hover->left_early = false;
                phase = 0;
            }
            hover->inside = true;
            emit(x, y, phase);
        });
    connect_signal<GtkEventControllerMotion*>(motion, "leave", [hover, emit](GtkEventControllerMotion*) {
        hover->inside = false;
        // Reads and clears the flag in one step: the controller's late leave is swallowed once,
        // and the next real one is reported again.
        if (std::exchange(hover->left_early, false)) return;
        emit(hover->last.x, hover->last.y, 2);
    });
    connect_signal<GtkWidget*, GtkStateFlags>(
        widget, "state-flags-changed", [hover, emit](GtkWidget* w, GtkStateFlags) {
            // The signal comes for every change of state, focus and press included, so both
            // conditions are tested. gtk_widget_is_sensitive counts the ancestors too, which
            // covers a disabled parent.
            if (!hover->inside || gtk_widget_is_sensitive(w)) return;
            hover->inside = false;
            hover->left_early = true;
            emit(hover->last.x, hover->last.y, 2);
        });
}

void connect_pinch_handlers(GtkGesture* zoom, GtkWidget* widget) {
    const auto emit = [widget](GtkGesture* g, double scale, std::uint8_t phase) {
        const GesturePoint centre = bounding_box_centre(g);
        if (auto node = node_of(widget, GestureKind::Pinch))
            emit_node_event(*node, event::Pinch{scale, centre.x, centre.y, phase});
    };
    // The scale is relative to the start of the pinch, so it begins at 1.0.
    connect_signal<GtkGesture*, GdkEventSequence*>(zoom, "begin", [emit](GtkGesture* g, GdkEventSequence*) {
        emit(g, 1.0, 0);
    });
    connect_signal<GtkGestureZoom*, double>(zoom, "scale-changed", [emit](GtkGestureZoom* g, double scale) {
        emit(GTK_GESTURE(g), scale, 1);
    });
    connect_signal<GtkGesture*, GdkEventSequence*>(zoom, "end", [emit](GtkGesture* g, GdkEventSequence*) {
        // "end" carries no scale, so the gesture is asked for the final one.
        emit(g, gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(g)), 2);
    });
}

void connect_rotate_handlers(GtkGesture* rotate, GtkWidget* widget) {
    // The running turn is shared by the three handlers below. It is cleared at each "begin", or a
    // second rotation would start from the angle of the first.
    auto state = std::make_shared<RotateState>();
    const auto emit = [widget](GtkGesture* g, double angle, std::uint8_t phase) {
        const GesturePoint centre = bounding_box_centre(g);
        if (auto node = node_of(widget, GestureKind::Rotate))
            emit_node_event(*node, event::Rotate{angle, centre.x, centre.y, phase});
    };
    connect_signal<GtkGesture*, GdkEventSequence*>(rotate, "begin", [state, emit](GtkGesture* g, GdkEventSequence*) {
        *state = RotateState{};
        emit(g, 0, 0);
    });
    connect_signal<GtkGestureRotate*, double, double>(
        rotate, "angle-changed", [state, emit](GtkGestureRotate* g, double, double angle_delta) {
            // GTK's first argument, the absolute angle between the fingers, is ignored; only the
            // change since the start goes into the running turn.
            emit(GTK_GESTURE(g), rotate_changed(*state, angle_delta), 1);
        });
    connect_signal<GtkGesture*, GdkEventSequence*>(rotate, "end", [state, emit](GtkGesture* g, GdkEventSequence*) {
        // The end repeats the accumulated turn, so it agrees with what the handlers have kept and
        // not with a fresh reading from the gesture.
        emit(g, state->accumulated, 2);
    });
}

void connect_pan_phase_handlers(GtkEventController* scroll, GtkWidget* widget) {
    // Only the start (0) and the end (2) of a scroll are reported from here, hence the four zeros:
    // these events carry no movement.
    const auto emit = [widget](std::uint8_t phase) {
        if (auto node = node_of(widget, GestureKind::Pan)) emit_node_event(*node, event::Pan{0, 0, 0, 0, phase});
    };
    connect_signal<GtkEventControllerScroll*>(scroll, "scroll-begin", [emit](GtkEventControllerScroll*) { emit(0); });
    connect_signal<GtkEventControllerScroll*>(scroll, "scroll-end", [emit](GtkEventControllerScroll*) { emit(2); });
}

// Control decides first, even inside a scrolled view: it zooms a canvas that takes a pinch and
// otherwise leaves the event to the page. Without Control a scrolled view keeps its scrolling.
// Elsewhere a wheel zooms if a pinch is taken, while a touchpad's finer scrolling pans.
CanvasScroll canvas_scroll_rule(bool control_held, bool wheel_unit, bool inside_scrolled_view, bool takes_pinch) {
    if (control_held) return takes_pinch ? CanvasScroll::Zoom : CanvasScroll::LeaveToPage;
    if (inside_scrolled_view) return CanvasScroll::LeaveToPage;
    return wheel_unit && takes_pinch ? CanvasScroll::Zoom : CanvasScroll::Pan;
}

// Working in powers of two makes equal steps up and down cancel out. One wheel notch up (dy -1)
// gives 2^0.5, about 1.41, and one down about 0.71; a touchpad needs a dy of -100 to reach 2. The
// clamp keeps a single event between 1/16 and 16.
double scroll_zoom_scale(double dy, bool wheel_unit) {
    const double levels = wheel_unit ? -dy * 0.5 : -dy / 100.0;
    return std::exp2(std::clamp(levels, -4.0, 4.0));
}

// False means that no node takes a pinch on this widget and that nothing was sent, so the caller
// can still use the scroll otherwise.
bool emit_scroll_zoom(GtkWidget* widget, double scale, double x, double y) {
    const std::optional<std::uint64_t> node = node_of(widget, GestureKind::Pinch);
    if (!node) return false;
    // A lone "changed" step: the view zooms by it from where it is, with no
    // fling after it.
    emit_node_event(*node, event::Pinch{scale, x, y, 1});
    return true;
}

// --- Settings and effects ----------------------------------------------------------

guint double_click_millis() {
    const int value = settings_int("gtk-double-click-time", static_cast<int>(kDefaultDoubleClickMillis));
    // The lower bound also keeps a negative setting from wrapping to a huge interval in the
    // unsigned cast.
    return static_cast<guint>(std::max(value, 1));
}

// Read anew for each move of a press. A setting of 0 or less counts as 1.
double tap_move_threshold() {
    if (gtk_settings_get_default() == nullptr) return kDefaultTapMoveThreshold;
    return std::max(settings_int("gtk-dnd-drag-threshold", 8), 1);
}

// Carries out the answer of a machine step in a fixed order: old timer, verdict, new timer,
// events. The events come last because their handlers may run code that changes the widget, and by
// then the record and the sequence are settled.
void apply_gesture_effects(GtkGesture* gesture, const std::shared_ptr<GestureRecord>& record,
                           GestureEffects&& effects) {
    // The old timer has to go before a new one is stored below, which overwrites the id in the
    // record. Zero means that there is none to remove.
    if (effects.remove_source != 0) g_source_remove(effects.remove_source);
    // Steps without a live gesture, such as a timer, a cancel or an unmap, pass null, and their
    // verdict is dropped.
    if (gesture != nullptr && effects.verdict != GestureEffects::Verdict::None)
        gtk_gesture_set_state(gesture, effects.verdict == GestureEffects::Verdict::Claim ? GTK_EVENT_SEQUENCE_CLAIMED
                                                                                         : GTK_EVENT_SEQUENCE_DENIED);
    if (effects.start_tap_timer) {
        // The timer holds the record, so a tap pending when its widget goes
        // still reaches its node.
        record->tap_timer = post_timeout(*effects.start_tap_timer, G_PRIORITY_DEFAULT, [record] {
            // By now the release is long over, so the delayed tap is applied without a gesture.
            apply_gesture_effects(nullptr, record, tap_timer_fired(*record));
        });
    }
    // Only the first `count` slots hold an emission. The events are moved out, which is why the
    // effects come in as an rvalue and are spent afterwards.
    for (std::uint8_t i = 0; i < effects.count; ++i)
        emit_node_event(effects.emissions[i]->node, std::move(effects.emissions[i]->event));
}

}  // namespace vesk_toolkit_gtk
