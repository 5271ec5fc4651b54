#pragma once
// The map's gesture handlers: drags, two-finger pans, pinches, rotations
// and taps turned into camera changes, with inertia, double taps,
// tap-then-drag zooming and tap resolution into a MapEvent.
//
// Each handler reads the MapState's `interactions` untracked at its event;
// a disabled gesture is ignored entirely. Tap resolution and double-tap
// detection act whatever the flags; the double-tap zoom and tap-then-drag
// zoom need `zoom`.

#include "vesk/core/tree/node_event.h"
#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/view/map_view_state.h"

namespace vesk_piece_map_canvas {

// Thresholds of the gestures.
inline constexpr double kDoubleTapDistance = 30;   // px
inline constexpr double kTapTimerDelay = 0.3;      // s before a single tap resolves
inline constexpr double kTapDragWindow = 0.5;      // s after a tap a drag may zoom
inline constexpr double kTapDragPixelsPerLevel = 120;
inline constexpr double kTapDragSlop = 8;          // px a second press moves before it zooms
inline constexpr double kRotationUnlock = 4;       // degrees
inline constexpr double kNorthSnap = 5;            // degrees
inline constexpr double kPanFlingMinSpeed = 60;    // px/s
inline constexpr double kPanFlingMaxSpeed = 5000;  // px/s
inline constexpr double kZoomFlingMinSpeed = 0.4;  // levels/s
inline constexpr double kZoomFlingMaxSpeed = 6;    // levels/s
inline constexpr double kPinHeadLift = 18;         // px from anchor to head centre
inline constexpr double kPinHeadRadius = 15;       // px hit radius
inline constexpr double kPinStemBand = 9;          // px

// Gesture kind given by the node: drag (Drag), two-finger pan (Pan), pinch,
// rotation, tap. Other events are ignored.
void map_pan_handler(const MapView& view, const vesk_core::NodeEvent& event);
void map_scroll_pan_handler(const MapView& view, const vesk_core::NodeEvent& event);
void map_pinch_handler(const MapView& view, const vesk_core::NodeEvent& event);
void map_rotate_handler(const MapView& view, const vesk_core::NodeEvent& event);
void map_tap_gesture_handler(const MapView& view, const vesk_core::NodeEvent& event);

// The single-tap resolution: a pin under (x, y), the topmost first, else a
// plain tap, with the camera shown now. The tap timer resolves the same
// way with the camera of its tap.
void map_tap_handler(const MapView& view, double x, double y);

void start_pan_fling(const MapView& view, double vx, double vy);
void start_zoom_fling(const MapView& view, double zoom, double now);
void cancel_camera_motion(const MapViewState& view);

}  // namespace vesk_piece_map_canvas
