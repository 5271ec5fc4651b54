#pragma once
// The core side of gestures: per-node recognition state for presses, the
// drag axis lock and release-velocity estimates for drags and pans.
//
// The backend recognises gestures natively and emits their events; the
// pump runs each press, drag and pan event through these steps on the node
// that carries the gesture kind before dispatching. States live in the
// thread's CoreState from a node's first gesture operation until the node
// is removed.

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/gesture_kind.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

enum class DragRecognition : std::uint8_t { Idle = 0, Pending = 1, Active = 2, Rejected = 3 };

// Axis lock of drags: 0 horizontal, 1 vertical, 2 none.
inline constexpr std::uint8_t kDragAxisNone = 2;

struct GestureSample {
    double time = 0;
    Point translation;
};

struct GestureState {
    std::optional<Point> press;
    std::uint8_t drag_axis = kDragAxisNone;
    DragRecognition drag_recognition = DragRecognition::Idle;
    Point drag_start_location;
    Point drag_start_translation;
    std::deque<GestureSample> drag_samples;
    std::deque<GestureSample> pan_samples;
    Point pan_translation;
    std::optional<Point> native_drag_velocity;
    std::optional<Point> native_pan_velocity;
    Point drag_velocity;
    Point pan_velocity;
    std::uint8_t registration_flags = 0;
};

using RoutedEvents = std::vector<std::pair<NodeId, NodeEvent>>;

void register_gesture_kind(NodeId node, GestureKind kind, bool emulated);
void set_drag_axis(NodeId node, std::uint8_t axis);
// The node's drag axis lock; kDragAxisNone without state.
std::uint8_t drag_axis_of(NodeId node);
void forget_gesture_state(NodeId node);
bool has_gesture_state(NodeId node);
void store_native_velocity(NodeId node, GestureKind kind, Point velocity);

// Press (kind 17: x, y, down): a press-up passes only after a press-down.
RoutedEvents recognize_press(NodeId node, const NodeEvent& event);
// Drag (kind 22: location x, y, translation x, y, phase).
void record_drag_sample(NodeId node, const NodeEvent& event, double now);
RoutedEvents recognize_drag(NodeId node, const NodeEvent& event);
// Pan (kind 25: delta x, y, point x, y, phase).
void record_pan_sample(NodeId node, const NodeEvent& event, double now);

// The release velocity last computed for the node's pan (Pan) or drag
// (every other kind), in units per second; (0, 0) without state.
Point gesture_velocity(NodeId node, GestureKind kind);

// The velocity over the samples at most 0.1 s old at `now`.
Point estimate_velocity(const std::deque<GestureSample>& samples, double now);

}  // namespace vesk_core
