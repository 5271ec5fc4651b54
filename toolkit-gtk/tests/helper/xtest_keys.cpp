// Real key presses on the private X display for the child program, kept
// apart because Xlib's macros (None, Bool, ...) clash with C++ names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <string>

void press_control_q() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    Display* x = gdk_x11_display_get_xdisplay(display);
    const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
    const KeyCode q = XKeysymToKeycode(x, XK_q);
    XTestFakeKeyEvent(x, control, True, CurrentTime);
    XTestFakeKeyEvent(x, q, True, CurrentTime);
    XTestFakeKeyEvent(x, q, False, CurrentTime);
    XTestFakeKeyEvent(x, control, False, CurrentTime);
    XFlush(x);
}

// The window's WM_CLASS as "<instance> <class>", or "NONE" when it has none
// (or the window is not on X11 or not realized yet).
std::string window_class_text(GtkWindow* window) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || surface == nullptr) return "NONE";
    XClassHint hint{};
    if (XGetClassHint(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), &hint) == 0)
        return "NONE";
    std::string text = std::string(hint.res_name ? hint.res_name : "") + " " + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return text;
}
