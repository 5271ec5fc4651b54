/*
 * Drives GTK widgets with input sent through the X server's XTest extension, so events take the
 * same way through GDK as those of real devices. Pointer helpers turn a widget's point into root
 * window coordinates with root_point and send the events there; keys go to whichever window has
 * the X focus, so focus_window, which show_in_window calls, has to come before them. Most helpers
 * end in settle, which runs the main loop so that handlers have had time to act when the call
 * returns. Without an X11 display the input helpers send nothing.
 */
#include "synthetic_input.h"

#include <chrono>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

namespace vesk_toolkit_gtk::testing {

namespace {

// Null when GTK has no display or runs on another backend, such as Wayland.
Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

// Takes the whole span even when nothing happens. The inner loop empties the queue without
// blocking, and the short sleep keeps the wait from spinning.
void iterate(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(1000);
    }
}

}  // namespace

void settle() {
    // The server has to have handled the requests first; otherwise the 50 ms below could pass
    // before their events are even sent.
    if (Display* x = x_display()) XSync(x, False);
    iterate(std::chrono::milliseconds(50));
}

GtkWindow* show_in_window(GtkWidget* child) {
    GtkWidget* window = gtk_window_new();
    // A group of its own: a modal window another test left open blocks
    // input only within its group.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(window));
    // The window keeps its own reference to the group.
    g_object_unref(group);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window), child);
    gtk_window_present(GTK_WINDOW(window));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Presenting only asks for the window. The child can be aimed at once it is mapped and has a
    // width, so the loop runs until then; after 10 seconds the window is destroyed, the child with
    // it, and the caller gets null.
    while (!(gtk_widget_get_mapped(child) && gtk_widget_get_width(child) > 0)) {
        if (std::chrono::steady_clock::now() > deadline) {
            gtk_window_destroy(GTK_WINDOW(window));
            return nullptr;
        }
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    focus_window(GTK_WINDOW(window));
    return GTK_WINDOW(window);
}

void focus_window(GtkWindow* window) {
    Display* x = x_display();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (x != nullptr && surface != nullptr) {
        // No window manager runs on the private server: windows other tests
        // left open may cover this one, and focus is given by hand.
        XRaiseWindow(x, gdk_x11_surface_get_xid(surface));
        XSync(x, False);
        XSetInputFocus(x, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
    }
    settle();
}

// Takes null, so the result of a show_in_window that timed out can be passed on unchecked.
void close_window(GtkWindow* window) {
    if (window == nullptr) return;
    gtk_window_destroy(window);
    settle();
}

namespace {

// Presses (`down`) or releases the modifier keys of `modifiers`.
void hold_modifiers(Display* display, unsigned modifiers, bool down) {
    // The flags can be combined, and each stands for the left-hand key of its kind.
    const Bool state = down ? True : False;
    if (modifiers & kShift) XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), state, CurrentTime);
    if (modifiers & kControl) XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), state, CurrentTime);
    if (modifiers & kAlt) XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Alt_L), state, CurrentTime);
}

}  // namespace

bool click(GtkWidget* widget, int button, double x, double y, unsigned modifiers) {
    Display* display = x_display();
    if (display == nullptr) return false;
    // Only when both are negative is the centre meant: in a widget of 200 × 100 that is 100, 50. A
    // single negative coordinate is used as given.
    if (x < 0 && y < 0) {
        x = gtk_widget_get_width(widget) / 2.0;
        y = gtk_widget_get_height(widget) / 2.0;
    }
    int root_x = 0;
    int root_y = 0;
    if (!root_point(widget, x, y, root_x, root_y)) return false;
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    // Lets GTK see the pointer arrive over the widget before the button goes down.
    settle();
    // The modifiers enclose both button events, so press and release carry the same state.
    hold_modifiers(display, modifiers, true);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    hold_modifiers(display, modifiers, false);
    settle();
    return true;
}

void press_key(unsigned long keysym, unsigned modifiers) {
    Display* display = x_display();
    if (display == nullptr) return;
    // A keycode names a physical key, not a symbol: the keysym of a capital letter gives the same
    // key as the small one, and kShift makes the difference.
    const KeyCode key = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
    hold_modifiers(display, modifiers, true);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    hold_modifiers(display, modifiers, false);
    settle();
}

// Returns the presses seen, the first one included, so normally at least 1 + `repeats`; more can
// arrive before the release, and fewer means that a wait ran out. A null window counts presses on
// any surface.
int hold_key(GtkWindow* window, unsigned long keysym, int repeats, const std::function<void()>& while_held) {
    Display* display = x_display();
    GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
    if (display == nullptr || (window != nullptr && surface == nullptr)) return 0;
    const KeyCode key = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
    // A short delay and a quick rate, so that the repeats come soon.
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 100, 20);
    // Counted where the window system hands the events over, before any
    // controller can stop them.
    struct Count {
        GdkSurface* surface;
        guint keycode;
        int presses = 0;
    } count{surface, key};
    const guint signal = g_signal_lookup("event", GDK_TYPE_SURFACE);
    // The hook sees the event signal of every surface in the process, hence the filter by surface
    // and keycode. It writes to `count` on this stack frame, so it must be removed before the
    // function returns.
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint n, const GValue* values, gpointer data) -> gboolean {
            auto* c = static_cast<Count*>(data);
            // The values are the signal's instance followed by its argument, the event. Returning
            // TRUE keeps the hook installed.
            if (n < 2 || (c->surface != nullptr && g_value_get_object(&values[0]) != c->surface)) return TRUE;
            auto* event = static_cast<GdkEvent*>(g_value_get_pointer(&values[1]));
            if (event != nullptr && gdk_event_get_event_type(event) == GDK_KEY_PRESS &&
                gdk_key_event_get_keycode(event) == c->keycode)
                ++c->presses;
            return TRUE;
        },
        &count, nullptr);
    const auto wait_for = [&](int presses) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count.presses < presses && std::chrono::steady_clock::now() < deadline) iterate(std::chrono::milliseconds(5));
    };
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    // Sends the press at once without the 50 ms of settle, so `while_held` can run soon after the
    // first press.
    XFlush(display);
    wait_for(1);
    if (while_held) while_held();
    // Counts from the start, so repeats that came in during `while_held` are included.
    wait_for(1 + repeats);
    // Until the release the server goes on repeating the key, into whatever has the focus next.
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    settle();
    g_signal_remove_emission_hook(signal, hook);
    return count.presses;
}

void type_text(const char* text) {
    // Looks each character up as a keysym name, which suits letters and digits, as these are named
    // by themselves. No modifier is held, so letters arrive in lower case.
    for (const char* c = text; *c != '\0'; ++c) {
        const char name[2] = {*c, '\0'};
        press_key(XStringToKeysym(name));
    }
}

// --- Drags ---

bool root_point(GtkWidget* widget, double x, double y, int& root_x, int& root_y) {
    Display* display = x_display();
    GtkNative* native = gtk_widget_get_native(widget);
    // An unmapped widget has no place on the screen. On failure the results are left untouched.
    if (display == nullptr || native == nullptr || !gtk_widget_get_mapped(widget)) return false;
    graphene_point_t inside{static_cast<float>(x), static_cast<float>(y)};
    graphene_point_t in_native{};
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &inside, &in_native)) return false;
    double surface_x = 0;
    double surface_y = 0;
    // The surface can be larger than the window's widget area, for instance by the shadow around
    // it, so this offset is added before the server translates to the root window.
    gtk_native_get_surface_transform(native, &surface_x, &surface_y);
    const Window surface = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
    Window child = 0;
    XTranslateCoordinates(display, surface, DefaultRootWindow(display), static_cast<int>(in_native.x + surface_x),
                          static_cast<int>(in_native.y + surface_y), &root_x, &root_y, &child);
    return true;
}

void drag_on_root(int from_x, int from_y, int to_x, int to_y, const std::function<void()>& before_release) {
    Display* display = x_display();
    if (display == nullptr) return;
    XTestFakeMotionEvent(display, -1, from_x, from_y, CurrentTime);
    settle();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    settle();
    // Small steps first, past the drag threshold, then on to the target;
    // GTK reads the drop site from the motions.
    constexpr int kSteps = 16;
    // Multiplies before dividing, so the whole-number steps do not drift: from 100 to 260 they are
    // 110, 120 and so on, and the sixteenth lands exactly on the target.
    for (int i = 1; i <= kSteps; ++i) {
        XTestFakeMotionEvent(display, -1, from_x + (to_x - from_x) * i / kSteps, from_y + (to_y - from_y) * i / kSteps,
                             CurrentTime);
        settle();
    }
    // Alternates between the target and one pixel beside it, because a motion to the place where
    // the pointer already is would produce no event.
    for (int i = 0; i < 3; ++i) {
        XTestFakeMotionEvent(display, -1, to_x + (i % 2), to_y, CurrentTime);
        settle();
    }
    if (before_release) {
        before_release();
        // A motion after the change, as the hand holding the row goes on
        // moving: the drop site is read afresh.
        XTestFakeMotionEvent(display, -1, to_x + 1, to_y, CurrentTime);
        settle();
        XTestFakeMotionEvent(display, -1, to_x, to_y, CurrentTime);
        settle();
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    settle();
}

bool drag(GtkWidget* from, double fx, double fy, GtkWidget* to, double tx, double ty) {
    int from_x = 0, from_y = 0, to_x = 0, to_y = 0;
    // Both points are worked out before the first event, so a failure leaves the pointer and the
    // button alone.
    if (!root_point(from, fx, fy, from_x, from_y) || !root_point(to, tx, ty, to_x, to_y)) return false;
    drag_on_root(from_x, from_y, to_x, to_y);
    return true;
}

bool drag(GtkWidget* from, double fx, double fy, GtkWidget* to, double tx, double ty,
          const std::function<void()>& before_release) {
    int from_x = 0, from_y = 0, to_x = 0, to_y = 0;
    if (!root_point(from, fx, fy, from_x, from_y) || !root_point(to, tx, ty, to_x, to_y)) return false;
    // The callback runs with the button still held over the target, so it can change the widgets
    // in the middle of a drag.
    drag_on_root(from_x, from_y, to_x, to_y, before_release);
    return true;
}

bool move_pointer(GtkWidget* widget, double x, double y) {
    int root_x = 0, root_y = 0;
    if (!root_point(widget, x, y, root_x, root_y)) return false;
    // The display needs no check here, since root_point fails without one.
    XTestFakeMotionEvent(x_display(), -1, root_x, root_y, CurrentTime);
    settle();
    return true;
}

// Acts at the pointer's present place. A press lasts until the matching call with `down` false, so
// callers have to pair them.
void press_button(int button, bool down) {
    Display* display = x_display();
    if (display == nullptr) return;
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    settle();
}

void move_window(GtkWindow* window, int x, int y) {
    Display* display = x_display();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (display == nullptr || surface == nullptr) return;
    XMoveWindow(display, gdk_x11_surface_get_xid(surface), x, y);
    // Root coordinates worked out before the move no longer fit the window; the sync makes sure
    // that the server has moved it before new ones are asked for.
    XSync(display, False);
    settle();
}

}  // namespace vesk_toolkit_gtk::testing
