#pragma once
// The per-widget gesture state and the state machines that run over it.
//
// Each machine step is a plain function of the record and the controller's
// signal arguments. It changes the record and answers what must happen
// afterwards (events to emit, a sequence to claim or deny, the tap timer to
// start or remove); the GTK handlers of gestures.h carry that out once the
// step has returned, so no part of the record is in use while the core
// handles an event and perhaps calls back into the backend.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <glib-object.h>

#include "vesk/core/tree/gesture_kind.h"
#include "vesk/core/tree/node_event.h"

namespace vesk_toolkit_gtk {

struct GesturePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const GesturePoint&, const GesturePoint&) = default;
};

inline constexpr std::uint8_t kDragAxisHorizontal = 0;
inline constexpr std::uint8_t kDragAxisVertical = 1;
inline constexpr std::uint8_t kDragAxisFree = 2;

// Drag states: began (below the threshold), dragging (sequence claimed),
// idle, waiting for the axis to decide, refused by the axis.
inline constexpr std::uint8_t kDragBegan = 0;
inline constexpr std::uint8_t kDragDragging = 1;
inline constexpr std::uint8_t kDragIdle = 2;
inline constexpr std::uint8_t kDragAxisPending = 3;
inline constexpr std::uint8_t kDragRefused = 5;

// Movement before a drag claims its sequence or an axis decides.
inline constexpr double kDragThreshold = 3.0;
// The GTK settings' defaults when no GtkSettings exists.
inline constexpr guint kDefaultDoubleClickMillis = 400;
inline constexpr double kDefaultTapMoveThreshold = 8.0;

// Touch phases and pointer kinds of a touch point.
inline constexpr std::uint8_t kTouchBegan = 0;
inline constexpr std::uint8_t kTouchMoved = 1;
inline constexpr std::uint8_t kTouchStationary = 2;
inline constexpr std::uint8_t kTouchEnded = 3;
inline constexpr std::uint8_t kTouchCancelled = 4;
inline constexpr std::uint8_t kPointerTouch = 0;
inline constexpr std::uint8_t kPointerMouse = 1;
inline constexpr std::uint8_t kPointerPen = 2;

// One active pointer of the Touches gesture: the mouse pointer, or a touch
// sequence known by the identity of its GDK event sequence. The point's
// `second` byte carries the pointer kind.
struct TouchSlot {
    bool is_sequence = false;
    const void* sequence = nullptr;
    vesk_core::TouchPoint point;
};

struct GestureRecord {
    GestureRecord() { g_weak_ref_init(&group_leader, nullptr); }
    ~GestureRecord() { g_weak_ref_clear(&group_leader); }
    GestureRecord(const GestureRecord&) = delete;
    GestureRecord& operator=(const GestureRecord&) = delete;

    // The controller later gestures of the widget are grouped with.
    GWeakRef group_leader;
    // Which node receives each kind; the first node registered keeps it.
    std::vector<std::pair<vesk_core::GestureKind, std::uint64_t>> gestures;
    GesturePoint press_point;
    guint tap_timer = 0;
    GesturePoint pending_tap;
    GesturePoint drag_start;
    // The translation of the drag's last update, where a drag broken off ends.
    GesturePoint drag_last;
    std::optional<GesturePoint> swipe_velocity;
    std::optional<GesturePoint> press_location;
    GesturePoint press_start;
    // Sorted by id.
    std::vector<TouchSlot> touches;
    std::uint8_t drag_axis = kDragAxisFree;
    bool click_attached = false;
    bool press_attached = false;
    bool tap_moved = false;
    bool tap_suppressed = false;
    bool drag_cancelled = false;
    std::uint8_t drag_state = kDragIdle;

    std::optional<std::uint64_t> node_for(vesk_core::GestureKind kind) const {
        for (const auto& [k, node] : gestures)
            if (k == kind) return node;
        return std::nullopt;
    }
};

// What a machine step asks of its GTK handler, in this order: remove a
// timer source, settle the current sequence, start the tap timer, emit the
// events. A step emits at most three events.
struct GestureEffects {
    enum class Verdict : std::uint8_t { None, Claim, Deny };
    struct Emission {
        std::uint64_t node = 0;
        vesk_core::NodeEvent event;
    };

    guint remove_source = 0;
    Verdict verdict = Verdict::None;
    // Delay of a new tap timer; its source id goes into `tap_timer`.
    std::optional<guint> start_tap_timer;
    // Filled in order; the rest stay empty (and cost nothing to make).
    std::array<std::optional<Emission>, 3> emissions;
    std::uint8_t count = 0;

    void emit(std::uint64_t node, vesk_core::NodeEvent event) {
        emissions[count++].emplace(Emission{node, std::move(event)});
    }
};

// Appends (kind, node) unless the kind is registered already; true when
// appended.
bool record_kind(GestureRecord& record, std::uint64_t node, vesk_core::GestureKind kind);

// --- Tap and double tap (the click gesture) ----------------------------------------
GestureEffects click_pressed(GestureRecord& record, int n_press, double x, double y);
// `x`, `y`: the sequence's current point; `threshold`: the drag threshold.
GestureEffects click_update(GestureRecord& record, double x, double y, double threshold);
// `double_click_millis`: the delay of the tap timer.
GestureEffects click_released(GestureRecord& record, int n_press, double x, double y,
                              guint double_click_millis);
GestureEffects tap_timer_fired(GestureRecord& record);

// --- Long press -----------------------------------------------------------------
GestureEffects long_pressed(GestureRecord& record, double x, double y, bool has_context_menu);

// --- Press tracking --------------------------------------------------------------
GestureEffects press_begin(GestureRecord& record, double x, double y);
// `inside`: whether the widget contains press_start + (dx, dy).
GestureEffects press_update(GestureRecord& record, double dx, double dy, bool inside);
GestureEffects press_end(GestureRecord& record, double dx, double dy);
// The press-tracking gesture's cancel and the widget's unmap: the press is
// released where it was last seen and every touch is reported cancelled.
GestureEffects press_cancel(GestureRecord& record);

// --- Drag --------------------------------------------------------------------------
GestureEffects drag_begin(GestureRecord& record, double x, double y);
GestureEffects drag_update(GestureRecord& record, double dx, double dy);
void drag_swipe(GestureRecord& record, double vx, double vy);
void drag_cancel(GestureRecord& record);
// The widget's unmap: GTK keeps the drag's sequence open while the widget
// is off screen and ends it only at the next press. A drag that has begun
// ends now, at its last update and with a release velocity of zero, so
// that nothing flings from it; GTK's late end then finds nothing to end.
GestureEffects drag_break_off(GestureRecord& record);
// `gtk_velocity`: what the widget's swipe gesture reports, if it still
// exists and reports one; used when no "swipe" arrived.
GestureEffects drag_end(GestureRecord& record, double dx, double dy,
                        std::optional<GesturePoint> gtk_velocity);

// --- Rotate ------------------------------------------------------------------------
struct RotateState {
    double last_delta = 0;
    double accumulated = 0;
};
// The step between two raw angle deltas brought into [−π, π].
double wrapped_angle_step(double step);
// Answers the accumulated angle after the change.
double rotate_changed(RotateState& state, double angle_delta);

// --- Touches --------------------------------------------------------------------------
struct TouchSample {
    bool is_sequence = false;
    const void* sequence = nullptr;
    double x = 0;
    double y = 0;
    double force = 1.0;
    std::uint8_t phase = 0;
    std::uint8_t pointer_kind = kPointerMouse;
};
GestureEffects touch_event(GestureRecord& record, const TouchSample& sample);

}  // namespace vesk_toolkit_gtk
