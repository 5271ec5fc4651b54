#pragma once
// Keyboard and input-method input of views that are not GTK text widgets
// (focusable canvases and drawing areas, views given text input), and the
// keys a single-line text field reports itself.
//
// A view keeps the keys it saw pressed, by hardware code, so that a held
// key reports one press and then repeats, and a release is reported only
// for a key whose press was reported. Focus loss forgets them without
// releases.

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/tree/node_event.h"

namespace vesk_toolkit_gtk {

// The phase of a press reported again while the key is held.
inline constexpr std::uint8_t kKeyRepeated = vesk_core::KeyInput::kRepeated;

struct PressedKey {
    std::int32_t code = 0;   // hardware code
    std::uint64_t key = 0;   // the key's code as reported
    friend bool operator==(const PressedKey&, const PressedKey&) = default;
};
using PressedKeys = std::vector<PressedKey>;

// The key the input method is filtering right now: its hardware code and
// whether it repeats; kNotFiltering when no key is being filtered.
struct ImFilterState {
    static constexpr std::uint8_t kNotFiltering = 2;
    std::int32_t code = 0;
    std::uint8_t repeat = kNotFiltering;
};

// A press: a repeat is reported with the repeat phase and leaves the list
// alone; a new press joins the list (once per code) and is reported as
// pressed. Both go to `node` as a key event.
void press_key(PressedKeys& pressed, std::uint64_t node, std::int32_t code, vesk_core::KeyInput input, bool repeat);
// A release: reported (released phase, no text, the modifiers of `state`)
// and taken off the list only when the code is on it; otherwise nothing.
void release_key(PressedKeys& pressed, std::uint64_t node, std::int32_t code, GdkModifierType state);
// Whether the code is on the list.
bool key_is_held(const PressedKeys& pressed, std::int32_t code);

// Committed text as a key record: a single character is that character's
// key, anything else (an empty text too) no key; pressed; the low four
// modifier bits.
vesk_core::KeyInput key_input_from_text(std::string_view text, std::uint8_t modifiers);

// Gives `widget` an input-method context whose committed text is reported
// as key input, a key controller whose presses and releases are reported
// through the lists above, and focus handling for the input method.
// Attaching twice to one widget changes nothing.
void attach_text_input(GtkWidget* widget, std::uint64_t node);

// The "key-pressed" body of a view with text input. Nothing is handled
// unless the widget has focus and its node is in the input set; a node that
// takes text lets the input method filter the key first (`event` may be
// null: no filtering then) and then translates it with its text, any other
// node reports only named navigation keys. Answers whether the key was
// consumed.
bool on_text_key_pressed(GtkWidget* widget, std::uint64_t node, guint keyval, guint keycode, GdkModifierType state,
                         GdkEvent* event);
// "notify::has-focus": the input method follows the focus; losing it
// forgets the held keys without releases.
void on_focus_changed(GtkWidget* widget);

// The key handler of a single-line text field: Escape, Up and Down (and the
// keypad's Up and Down) are the field's node's own while no Shift, Control
// or Alt is held and the node is in the input set; a held key repeats
// whatever the modifiers. Answers whether the key was consumed.
bool on_text_field_key_pressed(PressedKeys& pressed, std::uint64_t node, guint keyval, guint keycode,
                               GdkModifierType state);
// Puts that handler on a text field in the capture phase, with its own
// pressed-keys list that focus leaving empties. While the field's input
// method shows text not yet committed, the keys are left to it.
void attach_text_field_keys(GtkWidget* entry, std::uint64_t node);

// Shows `text` in a GTK text entry as the application's, not the user's:
// the entry's undo history starts again from it. Kept in the history, the
// text was undone with the user's next typing (both at once) or emptied a
// field the user never touched. In a focused field with nothing selected
// the caret keeps its place among the characters, so that a program
// rewriting what the user types (upper-casing, trimming) does not send the
// next key to the start.
void set_program_text(GtkEditable* entry, const char* text);

// Whether the entry shows `text` already, as `set_program_text` shows it
// (a byte that is no UTF-8 as U+FFFD): the same text given again is not
// set again, so that the cursor and the selection stay where they are.
bool shows_program_text(GtkEditable* entry, std::string_view text);

// The input-method context of a widget that has text input; null for any
// other.
GtkIMContext* input_method_of(GtkWidget* widget);

// Whether the input method of a text widget (a view with text input, a GTK
// text view, or an editable such as an entry, a search entry or a spin
// button) is showing text it has not committed yet. Keys pressed then are
// the input method's: Escape cancels the text, Enter commits it, the arrows
// choose among candidates.
bool preedit_open(GtkWidget* widget);

// The pressed keys of a widget that has text input; null for any other.
PressedKeys* pressed_keys_of(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk
