// A person's click for the map's child program: XTest on the private X
// display, kept apart because Xlib's macros (None, Bool, ...) clash with
// the C++ names of the rest of the program.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>

bool click_widget_centre(GtkWidget* widget) {
    GdkDisplay* display = gdk_display_get_default();
    GtkNative* native = gtk_widget_get_native(widget);
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || native == nullptr || !gtk_widget_get_mapped(widget))
        return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    const graphene_point_t centre{static_cast<float>(gtk_widget_get_width(widget)) / 2,
                                  static_cast<float>(gtk_widget_get_height(widget)) / 2};
    graphene_point_t in_native{};
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &centre, &in_native)) return false;
    double surface_x = 0;
    double surface_y = 0;
    gtk_native_get_surface_transform(native, &surface_x, &surface_y);
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    XTranslateCoordinates(x, gdk_x11_surface_get_xid(gtk_native_get_surface(native)), DefaultRootWindow(x),
                          static_cast<int>(std::lround(in_native.x + surface_x)),
                          static_cast<int>(std::lround(in_native.y + surface_y)), &root_x, &root_y, &child);
    XTestFakeMotionEvent(x, -1, root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    return true;
}
