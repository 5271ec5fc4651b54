#pragma once
// Keys that reach GTK's own handling without a window-system event (the
// automation's key step), and the focus ring the keyboard shows.
//
// GTK has no public way to make a key event, so a routed key walks the
// handlers a real press meets, in GTK's order: the capture phase from the
// window down to the focus widget, then the bubble phase back up. On each
// widget it runs the shortcuts of its shortcut controllers (the widget
// classes' key bindings among them: Tab's focus movement, a button's
// activation), the key handlers the backend puts on with `add_key_handler`
// and the "key-pressed" of its other key controllers (the calendar's day
// keys); shortcuts of a global or managed scope run at the window, wherever
// their widget is. A text widget's typing goes through its input method,
// which only a real event reaches, so a key meant for a text widget is not
// routed: its node types it.

#include <functional>
#include <optional>

#include <gtk/gtk.h>

#include "vesk/core/tree/node_event.h"

namespace vesk_toolkit_gtk::detail {

// The body of a key handler: the key value and the modifiers held; answers
// whether the key was taken.
using KeyHandler = std::function<bool(guint keyval, GdkModifierType state)>;

// Puts a key controller on `widget` in `phase` whose presses run `handler`,
// and lets routed keys run the same handler at the same place.
void add_key_handler(GtkWidget* widget, GtkPropagationPhase phase, KeyHandler handler);

// The GTK key value and modifiers of a framework key; none for no key.
// Shift+Tab is ISO_Left_Tab with Shift, as the window system reports it.
struct GtkKey {
    guint keyval = 0;
    GdkModifierType state = GdkModifierType(0);
};
std::optional<GtkKey> gtk_key_of(const vesk_core::KeyInput& key);

// Whether a key pressed with the focus on `focus` is that widget's own
// typing or editing (a text widget's, or a view with text input): every key
// but Tab, Shift+Tab, the function keys, Alt combinations and, in a spin
// button's text, the keys that step its value.
bool key_is_typing(GtkWidget* focus, const GtkKey& key);

// Runs the key through `window`'s handlers from `start` (the window's focus
// widget when null). Answers whether a handler took it. A key that moved
// the focus shows the focus ring.
bool route_key(GtkWindow* window, GtkWidget* start, const GtkKey& key);

// Keeps the window's focus ring shown while the keyboard is in use: GTK
// hides it again after a few seconds; it stays until a pointer button is
// pressed in the window.
void keep_focus_ring(GtkWindow* window);
// The keyboard moved the focus in `window`: the ring shows and stays.
void show_focus_ring(GtkWindow* window);

// Tab and Shift+Tab in a window without a focus widget start from its first
// (or last) control, as in a fresh window. GTK 4.8 keeps the path of focus
// children down to where a removed focus widget stood (a page replaced
// under the button that opened it); Tab then searches only after that place
// and, at the window's end, gives up instead of starting over, so every Tab
// does nothing.
void tab_afresh_without_focus(GtkWindow* window);

// A text field, text view or selectable label with the focus keeps its own
// keys against the application's shortcuts: GTK runs those at the window
// before any widget sees the key, so a menu entry's Ctrl+A, Ctrl+Z or
// Ctrl+C took the field's select-all, undo and copy from it. A key that is an application
// shortcut goes to the focused text widget first; the shortcut runs only
// when the widget leaves it.
void keep_text_keys_from_shortcuts(GtkWindow* window);

// Return, Enter and Space held down act on the control they were pressed
// on: their repeats stop at the window once the focus has moved elsewhere.
void activate_where_pressed(GtkWindow* window);

// A key held down as an alert, a prompt or a dialog-style window opens or
// goes (Enter on the button that opens it or on its default button, Escape,
// a letter typed in its field) goes on repeating into whatever window has
// the keyboard next: the dialog, which its repeats answered unseen, or,
// once the dialog is gone, the window beneath, whose focused button they
// pressed, or a next alert.
// `follow_keys_held_in` follows the keys pressed and let go in a window of
// the program and stops there the repeats of the carried key;
// `carry_held_key` carries the key held now (called as a dialog opens and
// as it answers or closes). `stops_carried_repeat` answers, for a press in any
// window, whether it is a repeat of the carried key, until its release or
// the press of another key. The release of a stopped key reaches the key
// controller that stopped its press, which need not be the one put on by
// `follow_keys_held_in`: every controller that may stop a carried repeat
// tells its releases to `note_key_released`.
void follow_keys_held_in(GtkWindow* window);
void carry_held_key();
bool stops_carried_repeat(guint keycode);
void note_key_released(guint keycode);

}  // namespace vesk_toolkit_gtk::detail
