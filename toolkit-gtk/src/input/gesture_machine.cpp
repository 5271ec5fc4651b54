// The gesture state machines over a widget's GestureRecord. Nothing here
// touches GTK: the handlers in gestures.cpp feed the controllers' signals in
// and carry out the answers.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "vesk/toolkit_gtk/input/gesture_record.h"

namespace vesk_toolkit_gtk {

using vesk_core::GestureKind;
namespace event = vesk_core::event;

namespace {

bool is_pair(int n_press) { return n_press > 0 && n_press % 2 == 0; }

// Takes the pending tap timer out of the record for the handler to remove.
void take_tap_timer(GestureRecord& record, GestureEffects& out) {
    if (record.tap_timer == 0) return;
    out.remove_source = record.tap_timer;
    record.tap_timer = 0;
}

// A pending single tap is delivered now, before whatever comes next.
void flush_pending_tap(GestureRecord& record, GestureEffects& out) {
    if (record.tap_timer == 0) return;
    take_tap_timer(record, out);
    if (auto tap = record.node_for(GestureKind::Tap))
        out.emit(*tap, event::Tap{record.pending_tap.x, record.pending_tap.y});
}

bool axis_is_set(std::uint8_t axis) { return axis == kDragAxisHorizontal || axis == kDragAxisVertical; }

event::Drag drag_event(const GestureRecord& record, double dx, double dy, std::uint8_t phase) {
    return event::Drag{record.drag_start.x + dx, record.drag_start.y + dy, dx, dy, phase};
}

}  // namespace

bool record_kind(GestureRecord& record, std::uint64_t node, GestureKind kind) {
    if (record.node_for(kind)) return false;
    record.gestures.emplace_back(kind, node);
    return true;
}

// --- Tap and double tap -----------------------------------------------------------

GestureEffects click_pressed(GestureRecord& record, int n_press, double x, double y) {
    GestureEffects out;
    record.press_point = {x, y};
    record.tap_moved = false;
    record.tap_suppressed = false;
    // The second click of a pair: the single tap waiting for it is dropped.
    if (is_pair(n_press) && record.node_for(GestureKind::DoubleTap)) take_tap_timer(record, out);
    return out;
}

GestureEffects click_update(GestureRecord& record, double x, double y, double threshold) {
    if (std::hypot(x - record.press_point.x, y - record.press_point.y) > threshold) record.tap_moved = true;
    return {};
}

GestureEffects click_released(GestureRecord& record, int n_press, double x, double y,
                              guint double_click_millis) {
    GestureEffects out;
    if (record.tap_moved) return out;
    if (record.tap_suppressed) {
        record.tap_suppressed = false;
        return out;
    }
    const auto tap = record.node_for(GestureKind::Tap);
    const auto double_tap = record.node_for(GestureKind::DoubleTap);
    if (!is_pair(n_press)) {
        if (!tap) return out;
        flush_pending_tap(record, out);
        if (double_tap) {
            // Wait for a possible second click.
            record.pending_tap = {x, y};
            out.start_tap_timer = std::max<guint>(double_click_millis, 1);
        } else {
            out.emit(*tap, event::Tap{x, y});
        }
        return out;
    }
    if (double_tap) {
        take_tap_timer(record, out);
        out.emit(*double_tap, event::DoubleTap{x, y});
    } else if (tap) {
        flush_pending_tap(record, out);
        out.emit(*tap, event::Tap{x, y});
    }
    return out;
}

GestureEffects tap_timer_fired(GestureRecord& record) {
    GestureEffects out;
    record.tap_timer = 0;
    if (auto tap = record.node_for(GestureKind::Tap))
        out.emit(*tap, event::Tap{record.pending_tap.x, record.pending_tap.y});
    return out;
}

// --- Long press ----------------------------------------------------------------------

GestureEffects long_pressed(GestureRecord& record, double x, double y, bool has_context_menu) {
    GestureEffects out;
    // The click that ends this press is no tap.
    record.tap_suppressed = true;
    if (has_context_menu) return out;
    if (auto node = record.node_for(GestureKind::LongPress)) out.emit(*node, event::LongPress{x, y});
    return out;
}

// --- Press tracking -------------------------------------------------------------------

GestureEffects press_begin(GestureRecord& record, double x, double y) {
    GestureEffects out;
    record.press_start = {x, y};
    const auto node = record.node_for(GestureKind::Press);
    if (node && !record.press_location) {
        record.press_location = GesturePoint{x, y};
        out.emit(*node, event::Press{x, y, true});
    }
    return out;
}

GestureEffects press_update(GestureRecord& record, double dx, double dy, bool inside) {
    GestureEffects out;
    if (!record.press_location) return out;
    const GesturePoint point{record.press_start.x + dx, record.press_start.y + dy};
    if (inside) {
        record.press_location = point;
        return out;
    }
    // Leaving the widget releases the press; coming back does not press again.
    record.press_location.reset();
    if (auto node = record.node_for(GestureKind::Press)) out.emit(*node, event::Press{point.x, point.y, false});
    return out;
}

GestureEffects press_end(GestureRecord& record, double dx, double dy) {
    GestureEffects out;
    if (!record.press_location) return out;
    record.press_location.reset();
    if (auto node = record.node_for(GestureKind::Press))
        out.emit(*node, event::Press{record.press_start.x + dx, record.press_start.y + dy, false});
    return out;
}

GestureEffects press_cancel(GestureRecord& record) {
    GestureEffects out;
    if (record.press_location) {
        const GesturePoint last = *record.press_location;
        record.press_location.reset();
        if (auto node = record.node_for(GestureKind::Press)) out.emit(*node, event::Press{last.x, last.y, false});
    }
    if (!record.touches.empty()) {
        std::vector<TouchSlot> removed = std::exchange(record.touches, {});
        if (auto node = record.node_for(GestureKind::Touches)) {
            event::Touches touches;
            touches.points.reserve(removed.size());
            for (const TouchSlot& slot : removed) {
                vesk_core::TouchPoint point = slot.point;
                point.phase = kTouchCancelled;
                touches.points.push_back(point);
            }
            out.emit(*node, std::move(touches));
        }
    }
    return out;
}

// --- Drag ----------------------------------------------------------------------------------

GestureEffects drag_begin(GestureRecord& record, double x, double y) {
    GestureEffects out;
    record.drag_start = {x, y};
    record.drag_last = {};
    record.swipe_velocity.reset();
    record.drag_cancelled = false;
    if (axis_is_set(record.drag_axis)) {
        record.drag_state = kDragAxisPending;
        return out;
    }
    record.drag_state = kDragBegan;
    if (auto node = record.node_for(GestureKind::Drag)) out.emit(*node, drag_event(record, 0, 0, 0));
    return out;
}

GestureEffects drag_update(GestureRecord& record, double dx, double dy) {
    GestureEffects out;
    const auto node = record.node_for(GestureKind::Drag);
    if (record.drag_state != kDragIdle && record.drag_state != kDragRefused) record.drag_last = {dx, dy};
    switch (record.drag_state) {
        case kDragAxisPending: {
            if (!(std::hypot(dx, dy) >= kDragThreshold)) return out;
            const bool accepted = record.drag_axis == kDragAxisHorizontal ? std::abs(dx) >= std::abs(dy)
                                                                          : std::abs(dy) >= std::abs(dx);
            record.swipe_velocity.reset();
            if (!accepted) {
                // The sequence goes back to an enclosing scroller or another gesture.
                record.drag_state = kDragRefused;
                out.verdict = GestureEffects::Verdict::Deny;
                return out;
            }
            record.drag_state = kDragDragging;
            out.verdict = GestureEffects::Verdict::Claim;
            if (node) {
                out.emit(*node, drag_event(record, 0, 0, 0));
                out.emit(*node, drag_event(record, dx, dy, 1));
            }
            return out;
        }
        case kDragBegan:
            if (std::hypot(dx, dy) >= kDragThreshold) {
                out.verdict = GestureEffects::Verdict::Claim;
                record.swipe_velocity.reset();
                record.drag_state = kDragDragging;
            }
            if (node) out.emit(*node, drag_event(record, dx, dy, 1));
            return out;
        case kDragDragging:
            if (node) out.emit(*node, drag_event(record, dx, dy, 1));
            return out;
        default:
            return out;
    }
}

void drag_swipe(GestureRecord& record, double vx, double vy) { record.swipe_velocity = GesturePoint{vx, vy}; }

void drag_cancel(GestureRecord& record) { record.drag_cancelled = true; }

GestureEffects drag_break_off(GestureRecord& record) {
    GestureEffects out;
    const std::uint8_t previous = std::exchange(record.drag_state, kDragIdle);
    if (previous != kDragBegan && previous != kDragDragging) return out;
    if (auto node = record.node_for(GestureKind::Drag)) {
        // Ended still, as a cut drag is (see drag_end).
        out.emit(*node, event::Drop{0, 0, GestureKind::Drag});
        out.emit(*node, drag_event(record, record.drag_last.x, record.drag_last.y, 2));
    }
    return out;
}

GestureEffects drag_end(GestureRecord& record, double dx, double dy, std::optional<GesturePoint> gtk_velocity) {
    GestureEffects out;
    const std::uint8_t previous = std::exchange(record.drag_state, kDragIdle);
    if (previous != kDragBegan && previous != kDragDragging) return out;
    const auto node = record.node_for(GestureKind::Drag);
    if (!node) return out;
    const std::optional<GesturePoint> velocity = record.swipe_velocity ? record.swipe_velocity : gtk_velocity;
    // The release velocity goes first, so the tree has it when the drag ends.
    // A press that never passed the threshold was a click and carries none:
    // GTK's swipe gesture does not end with a drag that claimed its sequence,
    // keeps that drag's points and reports a velocity from them at the next
    // click, which flung a map the click only tapped.
    // A cut drag (a popup took the pointer, another button was pressed)
    // says outright that it ends still: with no velocity given, the tree
    // estimates one from the last moves, and a map flung by it slid on
    // under the popup.
    if (record.drag_cancelled)
        out.emit(*node, event::Drop{0, 0, GestureKind::Drag});
    else if (velocity && previous == kDragDragging)
        out.emit(*node, event::Drop{velocity->x, velocity->y, GestureKind::Drag});
    out.emit(*node, drag_event(record, dx, dy, 2));
    return out;
}

// --- Rotate -------------------------------------------------------------------------------------

double wrapped_angle_step(double step) {
    constexpr double kTurn = 2 * std::numbers::pi;
    return step - kTurn * std::round(step / kTurn);
}

double rotate_changed(RotateState& state, double angle_delta) {
    state.accumulated += wrapped_angle_step(angle_delta - state.last_delta);
    state.last_delta = angle_delta;
    return state.accumulated;
}

// --- Touches --------------------------------------------------------------------------------------

GestureEffects touch_event(GestureRecord& record, const TouchSample& sample) {
    GestureEffects out;
    const auto node = record.node_for(GestureKind::Touches);
    if (!node) return out;
    auto& slots = record.touches;
    auto it = std::find_if(slots.begin(), slots.end(), [&](const TouchSlot& slot) {
        return sample.is_sequence ? slot.is_sequence && slot.sequence == sample.sequence : !slot.is_sequence;
    });
    const bool found = it != slots.end();
    if (found == (sample.phase == kTouchBegan)) return out;
    vesk_core::TouchPoint point{sample.x, sample.y, 0, sample.force, sample.phase, sample.pointer_kind};
    if (found) {
        point.identifier = it->point.identifier;
        it->point = point;
    } else {
        // The smallest id no active slot holds; the slots are sorted by id.
        std::uint64_t id = 0;
        for (const TouchSlot& slot : slots) {
            if (slot.point.identifier != id) break;
            ++id;
        }
        point.identifier = id;
        TouchSlot slot{sample.is_sequence, sample.is_sequence ? sample.sequence : nullptr, point};
        auto at = std::lower_bound(slots.begin(), slots.end(), id, [](const TouchSlot& s, std::uint64_t v) {
            return s.point.identifier < v;
        });
        slots.insert(at, slot);
    }
    event::Touches touches;
    touches.points.reserve(slots.size());
    for (const TouchSlot& slot : slots) {
        vesk_core::TouchPoint p = slot.point;
        if (p.identifier != point.identifier) p.phase = kTouchStationary;
        touches.points.push_back(p);
    }
    if (point.phase == kTouchEnded || point.phase == kTouchCancelled)
        std::erase_if(slots, [&](const TouchSlot& s) { return s.point.identifier == point.identifier; });
    out.emit(*node, std::move(touches));
    return out;
}

}  // namespace vesk_toolkit_gtk
