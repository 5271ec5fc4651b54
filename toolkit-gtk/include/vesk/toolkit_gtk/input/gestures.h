#pragma once
// Gesture controllers on GTK widgets: the per-widget GestureRecord (one side
// table of the backend's thread state), registration of gesture kinds, the
// input-target mark, the widget's one gesture group, and the controllers of
// every kind with their handlers. Every handler body runs inside the panic
// guard and hands its events to emit_node_event only after it has finished
// with the record.
//
// Toolkit::enable_gesture calls record_gesture_kind first and attaches
// nothing when it answers false. Tap, LongPress, DoubleTap, Press, Touches
// and Drag are attached by attach_gesture_controllers; for Hover, Pinch,
// Rotate and Pan the caller makes the controller and connects the handlers
// below to it.

#include <cstdint>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

#include "vesk/core/tree/gesture_kind.h"
#include "vesk/toolkit_gtk/input/gesture_record.h"

namespace vesk_toolkit_gtk {

// The widget's record, created with the defaults on first use.
std::shared_ptr<GestureRecord> gesture_record(GtkWidget* widget);
// The widget's record when it has one; never creates it.
std::shared_ptr<GestureRecord> find_gesture_record(GtkWidget* widget);

// Registers the node for the kind unless the kind is there already; true
// when registered.
bool record_gesture_kind(GtkWidget* widget, std::uint64_t node, vesk_core::GestureKind kind);

// Sets the drag axis of the widget's record (0 horizontal, 1 vertical, 2 free).
void set_drag_axis(GtkWidget* widget, std::uint8_t axis);

// The hit-test record's targetable flag for the backend's own widget
// classes, GTK's can-target property for any other widget.
void make_input_target(GtkWidget* widget);
// Whether `make_input_target` made the widget a target: input it asked for
// (a gesture, a menu, the focus, a cursor) that must keep reaching it.
bool is_made_input_target(GtkWidget* widget);

// Adds the gesture to the widget and joins it to the widget's one gesture
// group (its first gesture leads the group).
void group_gesture(GtkWidget* widget, GtkGesture* gesture);

// Makes the widget an input target and attaches the controllers of Tap,
// LongPress, DoubleTap, Press, Touches or Drag; other kinds attach nothing.
void attach_gesture_controllers(GtkWidget* widget, vesk_core::GestureKind kind);

// Hover on a motion controller: entered, moved, left (at the last position);
// the widget losing its sensitivity under the pointer also leaves it.
void connect_hover_handlers(GtkEventController* motion, GtkWidget* widget);
// Pinch on a zoom gesture and rotation on a rotate gesture, centred on the
// gesture's bounding box.
void connect_pinch_handlers(GtkGesture* zoom, GtkWidget* widget);
void connect_rotate_handlers(GtkGesture* rotate, GtkWidget* widget);
// The begin and end of a pan on a scroll controller ("scroll" itself is the
// backend's pan handler).
void connect_pan_phase_handlers(GtkEventController* scroll, GtkWidget* widget);

// What a scroll step over a canvas that pans does. A canvas inside a
// scrolled view cooperates with the page: the plain wheel (or touchpad)
// scrolls the page and only a step with Control held zooms. A canvas that
// no scrolled view holds zooms with the plain wheel and pans with the
// touchpad. Zooming needs the canvas to take pinches; without them a
// Control step is left to the page and a wheel step pans.
enum class CanvasScroll : std::uint8_t { Pan, Zoom, LeaveToPage };
CanvasScroll canvas_scroll_rule(bool control_held, bool wheel_unit, bool inside_scrolled_view, bool takes_pinch);
// The pinch scale of a zooming scroll step: one wheel notch (dy 1) halves
// the scale's distance to a level out (2^-0.5); touchpad steps are pixels,
// 100 of them a level. Up (dy < 0) zooms in.
double scroll_zoom_scale(double dy, bool wheel_unit);
// The pinch (NodeEvent 23, phase changed) of a zooming scroll step at
// (x, y) of the widget; false when the widget takes no pinches.
bool emit_scroll_zoom(GtkWidget* widget, double scale, double x, double y);

// The GTK settings the click gesture reads: "gtk-double-click-time" (at
// least 1, 400 without settings) and "gtk-dnd-drag-threshold" (at least 1,
// 8 without settings).
guint double_click_millis();
double tap_move_threshold();

// Carries out a machine step's answer: removes the timer, settles the
// gesture's sequence, starts the tap timer, then emits the events.
// `gesture` may be null when there is no sequence to settle.
void apply_gesture_effects(GtkGesture* gesture, const std::shared_ptr<GestureRecord>& record, GestureEffects&& effects);

}  // namespace vesk_toolkit_gtk
