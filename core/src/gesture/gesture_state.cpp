/*
 * Keeps gesture state per node and uses it to filter press and drag events and to estimate drag
 * and pan velocity. The recognize functions return the events to route, which may be none, the
 * given one, or a rebuilt start followed by it. The record functions add timed samples and update
 * the velocity that gesture_velocity later reads. Functions that change state hold an exclusive
 * guard; the plain queries read the map without it and create no entry.
 */
#include "vesk/core/gesture/gesture_state.h"

#include <cmath>

#include "vesk/core/core_state.h"
#include "vesk/process/fatal.h"

namespace vesk_core {
namespace {

constexpr double kSampleWindow = 0.2;    // samples older than this are dropped
constexpr double kVelocityWindow = 0.1;  // samples the estimate looks at
// Length of the translation, in its own units, from which a drag with a set axis is decided.
constexpr double kRecognitionDistance = 3;

// Holds the thread's gesture-state map exclusively.
class StatesGuard {
public:
    StatesGuard() : state_(core_state()) {
        // A nested use ends the process instead of waiting, so no function here may call another
        // guarded one while holding the guard.
        if (state_.gesture_guard != 0) vesk_process::fatal("vesk: gesture states already in use (core/src/gesture)");
        state_.gesture_guard = -1;
    }
    ~StatesGuard() { state_.gesture_guard = 0; }
    StatesGuard(const StatesGuard&) = delete;
    StatesGuard& operator=(const StatesGuard&) = delete;

    // Creates the state on first use; the reference must not be used after the node is forgotten.
    GestureState& of(NodeId node) {
        auto& slot = state_.gesture_states[node];
        if (!slot) slot = std::make_shared<GestureState>();
        return *slot;
    }
    auto& map() { return state_.gesture_states; }

private:
    CoreState& state_;
};

void drop_old(std::deque<GestureSample>& samples, double now) {
    while (!samples.empty() && now - samples.front().time > kSampleWindow) samples.pop_front();
}

// The drag payload, or a neutral one for an event of another kind.
event::Drag drag_of(const NodeEvent& e) {
    const auto* drag = e.get_if<event::Drag>();
    return drag ? *drag : event::Drag{};
}

}  // namespace

// Divides the movement between the first and last recent sample by the time between them. With now
// at 1.00, samples of x = 10 at 0.95 and x = 20 at 1.00 give 200 per second. No recent sample, a
// single one, or a span under a millisecond gives zero, which also avoids dividing by zero. The
// samples must be in time order.
Point estimate_velocity(const std::deque<GestureSample>& samples, double now) {
    const GestureSample* first = nullptr;
    const GestureSample* last = nullptr;
    for (const GestureSample& s : samples) {
        if (now - s.time > kVelocityWindow) continue;
        if (!first) first = &s;
        last = &s;
    }
    if (!first) return {};
    const double dt = last->time - first->time;
    if (dt < 0.001) return {};
    return Point{(last->translation.x - first->translation.x) / dt,
                 (last->translation.y - first->translation.y) / dt};
}

void register_gesture_kind(NodeId node, GestureKind kind, bool emulated) {
    StatesGuard g;
    GestureState& s = g.of(node);
    // Flags for a core-side emulation that the native recognisers make
    // unnecessary; kept so that a backend without them could switch it on.
    switch (kind) {
        case GestureKind::Tap: s.registration_flags |= 1; break;
        case GestureKind::DoubleTap: s.registration_flags |= 2; break;
        case GestureKind::Drag: s.registration_flags |= 4; break;
        default: break;
    }
    const bool emulable = kind == GestureKind::LongPress || kind == GestureKind::DoubleTap ||
                          kind == GestureKind::Press || kind == GestureKind::Touches;
    // The request for emulation is recorded for these four kinds and ignored for the others. Bits
    // are only added, so registering a kind twice changes nothing.
    if (emulated && emulable) s.registration_flags |= 8;
}

void set_drag_axis(NodeId node, std::uint8_t axis) {
    StatesGuard g;
    g.of(node).drag_axis = axis;
}

std::uint8_t drag_axis_of(NodeId node) {
    CoreState* state = try_core_state();
    if (!state) return kDragAxisNone;
    auto it = state->gesture_states.find(node);
    return it == state->gesture_states.end() || !it->second ? kDragAxisNone : it->second->drag_axis;
}

void forget_gesture_state(NodeId node) {
    CoreState* state = try_core_state();
    // Leaves before taking the guard when there is no state to forget.
    if (!state || state->gesture_states.empty()) return;
    StatesGuard g;
    g.map().erase(node);
}

bool has_gesture_state(NodeId node) {
    CoreState* state = try_core_state();
    return state && state->gesture_states.contains(node);
}

// The value waits for the next recorded sample, which consumes it. To count, it must be stored
// after the gesture's start was recorded and directly before its phase 2 event is.
void store_native_velocity(NodeId node, GestureKind kind, Point velocity) {
    StatesGuard g;
    GestureState& s = g.of(node);
    if (kind == GestureKind::Pan) {
        s.native_pan_velocity = velocity;
    } else {
        s.native_drag_velocity = velocity;
    }
}

RoutedEvents recognize_press(NodeId node, const NodeEvent& event) {
    StatesGuard g;
    GestureState& s = g.of(node);
    const auto* press = event.get_if<event::Press>();
    if (press && press->down) {
        s.press = Point{press->x, press->y};
        return {{node, event}};
    }
    // A release passes only if a press down came before it, and the reset makes a second release
    // in a row yield nothing. An event of another kind is treated like a release.
    if (!s.press) return {};
    s.press.reset();
    return {{node, event}};
}

void record_drag_sample(NodeId node, const NodeEvent& event, double now) {
    StatesGuard g;
    GestureState& s = g.of(node);
    const event::Drag drag = drag_of(event);
    const std::uint8_t phase = drag.phase;
    if (phase == 0) {
        s.drag_samples.clear();
        // Drops a velocity left over from an earlier drag.
        s.native_drag_velocity.reset();
    }
    s.drag_samples.push_back(GestureSample{now, Point{drag.dx, drag.dy}});
    drop_old(s.drag_samples, now);
    // Taken out at each sample but used only in phase 2, so a value stored before a move is
    // discarded.
    const std::optional<Point> native = std::exchange(s.native_drag_velocity, std::nullopt);
    s.drag_velocity = (phase == 2 && native) ? *native : estimate_velocity(s.drag_samples, now);
}

RoutedEvents recognize_drag(NodeId node, const NodeEvent& event) {
    StatesGuard g;
    GestureState& s = g.of(node);
    // Without an axis there is nothing to decide and each event passes unchanged.
    if (s.drag_axis == kDragAxisNone) return {{node, event}};
    const event::Drag drag = drag_of(event);
    const Point t{drag.dx, drag.dy};
    const double d = std::hypot(t.x, t.y);
    // An exact diagonal satisfies both axes. A translation of (4, 3) passes for axis 0 and fails
    // for the other.
    const bool axis_ok = s.drag_axis == 0 ? std::abs(t.y) <= std::abs(t.x) : std::abs(t.y) >= std::abs(t.x);
    auto began_from_start = [&] {
        // Rebuilds the withheld start from its stored location and translation, so the receiver
        // sees phase 0 before the first move.
        return NodeEvent(event::Drag{s.drag_start_location.x, s.drag_start_location.y,
                                     s.drag_start_translation.x, s.drag_start_translation.y, 0});
    };
    switch (drag.phase) {
        case 0:
            // A start that has already moved far enough is decided at once; a shorter one is
            // withheld and stays pending.
            if (d >= kRecognitionDistance) {
                s.drag_recognition = axis_ok ? DragRecognition::Active : DragRecognition::Rejected;
                if (axis_ok) return {{node, event}};
                return {};
            }
            s.drag_recognition = DragRecognition::Pending;
            s.drag_start_location = Point{drag.x, drag.y};
            s.drag_start_translation = t;
            return {};
        case 1:
            if (s.drag_recognition == DragRecognition::Active) return {{node, event}};
            // After a withheld start, a move to (2, 0) has length 2 and yields nothing. With axis
            // 0, a move to (4, 1) has length of about 4.1, activates the drag and yields the start
            // and this move.
            if (s.drag_recognition == DragRecognition::Pending && d >= kRecognitionDistance) {
                if (axis_ok) {
                    s.drag_recognition = DragRecognition::Active;
                    return {{node, began_from_start()}, {node, event}};
                }
                // Final for this drag: later moves yield nothing even if they turn towards the
                // axis.
                s.drag_recognition = DragRecognition::Rejected;
            }
            return {};
        default: {
            // Back to idle whatever the outcome, so the next drag starts afresh.
            const DragRecognition was = std::exchange(s.drag_recognition, DragRecognition::Idle);
            if (was == DragRecognition::Active) return {{node, event}};
            // A drag that crosses the distance only with its last event still yields a start and
            // an end.
            if (was == DragRecognition::Pending && d >= kRecognitionDistance && axis_ok) {
                return {{node, began_from_start()}, {node, event}};
            }
            return {};
        }
    }
}

void record_pan_sample(NodeId node, const NodeEvent& event, double now) {
    StatesGuard g;
    GestureState& s = g.of(node);
    const auto* pan = event.get_if<event::Pan>();
    const event::Pan step = pan ? *pan : event::Pan{};
    const std::uint8_t phase = step.phase;
    if (phase == 0) {
        s.pan_samples.clear();
        s.native_pan_velocity.reset();
        s.pan_translation = Point{};
    }
    // Pan events carry steps, unlike drags, whose events carry the whole translation, so they are
    // summed before sampling: (3, 0) and then (2, 1) is stored as (5, 1).
    s.pan_translation.x += step.dx;
    s.pan_translation.y += step.dy;
    s.pan_samples.push_back(GestureSample{now, s.pan_translation});
    drop_old(s.pan_samples, now);
    const std::optional<Point> native = std::exchange(s.native_pan_velocity, std::nullopt);
    s.pan_velocity = (phase == 2 && native) ? *native : estimate_velocity(s.pan_samples, now);
}

Point gesture_velocity(NodeId node, GestureKind kind) {
    CoreState* state = try_core_state();
    if (!state) return {};
    auto it = state->gesture_states.find(node);
    if (it == state->gesture_states.end() || !it->second) return {};
    // Every kind other than Pan reads the drag velocity. A node without state has returned zero
    // above.
    return kind == GestureKind::Pan ? it->second->pan_velocity : it->second->drag_velocity;
}

}  // namespace vesk_core
