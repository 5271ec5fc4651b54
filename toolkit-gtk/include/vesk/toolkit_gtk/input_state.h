#pragma once
// The per-widget input record shared by the gesture, focus and drag code:
// the first gesture of the widget (its group anchor), the gesture kinds
// enabled on it, the drag axis and the pointer recognisers' own flags.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

// Gesture kinds, one byte each.
enum class GestureKind : std::uint8_t {
    Tap = 0,
    LongPress = 1,
    DoubleTap = 2,
    Press = 3,
    Touches = 4,
    Drag = 5,
    Hover = 6,
    Pinch = 7,
    Rotate = 8,
    Pan = 9,
};

struct WidgetInputState {
    WidgetInputState() { g_weak_ref_init(&group_anchor, nullptr); }
    ~WidgetInputState() { g_weak_ref_clear(&group_anchor); }
    WidgetInputState(const WidgetInputState&) = delete;
    WidgetInputState& operator=(const WidgetInputState&) = delete;

    GWeakRef group_anchor;
    std::vector<std::pair<GestureKind, std::uint64_t>> gestures;
    std::uint8_t drag_axis = 2;  // 0 horizontal, 1 vertical, 2 free
    std::uint8_t tap_installed = 0;
};

// The widget's record, created on first use; it goes with the widget.
std::shared_ptr<WidgetInputState> widget_input_state(GtkWidget* widget);

// Registers (kind, node); false, changing nothing, when the kind is
// already registered on the widget.
bool register_gesture_kind(GtkWidget* widget, GestureKind kind, std::uint64_t node);

// Adds the gesture to the widget and joins it to the group of the widget's
// first gesture (or makes it that first gesture), so gestures of one view
// share event sequences.
void group_gesture(GtkWidget* widget, GtkGesture* gesture);

// Marks the widget as a pointer target: its input record's flag, else
// gtk_widget_set_can_target.
void mark_targetable(GtkWidget* widget);

// One rotation step: the raw angle since the gesture began (`delta`) against
// the last one, wrapped to the nearest turn, added to the running total.
// Answers the new total and stores `delta` as the last raw angle.
double accumulate_rotation(double& total, double& last_raw, double delta);

// Opens the menu of a button whose click shows a menu (its provider's
// entries, below the button); false when the button has no provider.
bool open_button_menu(GtkWidget* button);

}  // namespace vesk_toolkit_gtk
