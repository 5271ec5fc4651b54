#pragma once
// Real input on the private X server through XTest: GTK receives these as
// a user's clicks and key presses. Xlib stays inside synthetic_input.cpp,
// whose macros would clash with the rest of the tests.

#include <functional>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::testing {

// Shows `child` alone in a new window and waits until it is mapped and
// allocated; the window holds the keyboard focus. Null when that fails.
GtkWindow* show_in_window(GtkWidget* child);
// Raises `window` and gives it the keyboard focus (no window manager runs
// on the private server), as a person's click on it would.
void focus_window(GtkWindow* window);
// Destroys a window `show_in_window` made.
void close_window(GtkWindow* window);

// Shift, Control and/or Alt, held around a key press or a click.
enum KeyModifiers : unsigned { kNoModifier = 0, kShift = 1, kControl = 2, kAlt = 4 };

// A press and release of `button` (1 primary, 3 secondary) at (x, y) of
// the widget's own coordinates, or at its centre when both are negative,
// with `modifiers` held around it. False when the widget is not on screen.
bool click(GtkWidget* widget, int button = 1, double x = -1, double y = -1, unsigned modifiers = kNoModifier);

// Presses and releases the key of an X keysym, with `modifiers` held
// around it.
void press_key(unsigned long keysym, unsigned modifiers = kNoModifier);
// Holds a key down over `window` until the X server's own auto-repeat has
// sent `repeats` presses after the first, runs `while_held` once the first
// press has arrived, then releases the key. Answers the presses that
// reached the window, fewer than 1 + `repeats` only when the server stopped
// repeating (after a generous wait). With `window` null the presses are
// counted in every window, for a key whose window goes while it is held.
int hold_key(GtkWindow* window, unsigned long keysym, int repeats, const std::function<void()>& while_held = {});
// Types ASCII letters and digits.
void type_text(const char* text);

// --- Drags ---
// A press at (fx, fy) of `from`, a pointer moving in steps to (tx, ty) of
// `to` and a release there, in the widgets' own coordinates. False when a
// widget is not on screen.
bool drag(GtkWidget* from, double fx, double fy, GtkWidget* to, double tx, double ty);
// The same drag, with `before_release` run while the pointer is held over
// the target (what changes while a person's drag is open).
bool drag(GtkWidget* from, double fx, double fy, GtkWidget* to, double tx, double ty,
          const std::function<void()>& before_release);
// The root-window position of (x, y) of a widget.
bool root_point(GtkWidget* widget, double x, double y, int& root_x, int& root_y);
// A drag between two root-window positions.
void drag_on_root(int from_x, int from_y, int to_x, int to_y, const std::function<void()>& before_release = {});
// Moves a window to a root-window position (no window manager runs here).
void move_window(GtkWindow* window, int x, int y);

// The pointer moved to (x, y) of the widget's own coordinates; false when
// the widget is not on screen.
bool move_pointer(GtkWidget* widget, double x, double y);
// A press (`down`) or release of `button` where the pointer is, left held
// between the two: what a person's finger does meanwhile is the test's.
void press_button(int button, bool down);

// Lets GTK take in what the X server sent: iterates the main context until
// the server has answered everything sent before and for 50 ms more.
void settle();

}  // namespace vesk_toolkit_gtk::testing
