#pragma once
// Keyboard and input-method input of views that are not GTK text widgets
// (the canvas, and the keys an entry hands on instead of handling them).
//
// A view keeps the keys it saw pressed, by hardware code, so that a held
// key reports one press and then repeats, and a release is reported only
// for a key whose press was reported.

#include <cstdint>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/tree/node_event.h"

namespace vesk_toolkit_gtk {

// The phase of a press reported again while the key is held.
inline constexpr std::uint8_t kKeyRepeated = vesk_core::KeyInput::kRepeated;

struct PressedKey {
    guint code = 0;          // hardware code
    std::uint64_t key = 0;   // the key's code as reported
    friend bool operator==(const PressedKey&, const PressedKey&) = default;
};
using PressedKeys = std::vector<PressedKey>;

// A press: a repeat is reported with the repeat phase and leaves the list
// alone; a new press joins the list and is reported as pressed. Both go to
// `node` as a key event.
void keyboard_press(PressedKeys& pressed, std::uint64_t node, guint code,
                    vesk_core::KeyInput input, bool repeat);
// A release: reported (released phase, with the modifiers) and taken off
// the list only when the code is on it; otherwise nothing.
void keyboard_release(PressedKeys& pressed, std::uint64_t node, guint code,
                      std::uint8_t modifiers);
// Whether the code is on the list.
bool key_is_held(const PressedKeys& pressed, guint code);

// Gives `widget` an input-method context whose committed text is reported
// as key input, a key controller whose presses and releases are reported
// through the lists above, and focus tracking for the input method.
// Attaching twice to one widget changes nothing.
void attach_text_input(GtkWidget* widget, std::uint64_t node);

// The "key-pressed" body of a view with text input: a view whose node takes
// text lets the input method filter the key first and then translates it
// with its text; any other view reports only navigation keys. Answers
// whether the key was consumed. `event` may be null (no input-method
// filtering then).
bool key_pressed_handler(GtkWidget* widget, std::uint64_t node, guint keyval, guint keycode,
                         GdkModifierType state, GdkEvent* event);

// The input-method context of a widget that has text input; null for any
// other.
GtkIMContext* input_method_of(GtkWidget* widget);

// The pressed keys of a widget that has text input; null for any other.
PressedKeys* pressed_keys_of(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk
