// Opens a real libadwaita window on the private display and checks what the
// display server and the bus report, proving the wrapper gives every display
// test its own X server and session bus.
#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

struct WindowRun {
    int width = 0;
    int height = 0;
    bool mapped = false;
    bool timed_out = false;
};

gboolean give_up(gpointer data) {
    auto* run = static_cast<WindowRun*>(data);
    run->timed_out = true;
    return G_SOURCE_REMOVE;
}

TEST(DisplayFixture, EnvironmentPointsAtPrivateServers) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(std::string(display).rfind(':', 0), 0u);
    EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11");
    EXPECT_STREQ(std::getenv("GSETTINGS_BACKEND"), "memory");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(std::string(bus).rfind("unix:", 0), 0u);

    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(connection, nullptr) << (error ? error->message : "");
    EXPECT_NE(g_dbus_connection_get_unique_name(connection), nullptr);
    g_object_unref(connection);
}

TEST(DisplayFixture, AdwaitaWindowMapsAtItsDefaultSize) {
    adw_init();
    GdkDisplay* display = gdk_display_get_default();
    ASSERT_NE(display, nullptr);

    GtkWidget* window = adw_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 640);
    adw_window_set_content(ADW_WINDOW(window), gtk_label_new("Vesk"));
    WindowRun run;
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<WindowRun*>(data)->mapped = true;
                     }), &run);
    gtk_window_present(GTK_WINDOW(window));

    guint timeout = g_timeout_add_seconds(10, give_up, &run);
    GMainContext* context = g_main_context_default();
    // The X surface takes the requested size; the window widget is allocated
    // inside it (less the frame GTK draws itself when no compositor runs).
    auto surface_size = [&] {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        return std::pair{gdk_surface_get_width(surface), gdk_surface_get_height(surface)};
    };
    while (!run.timed_out && (!run.mapped || surface_size() != std::pair{480, 640} ||
                              gtk_widget_get_width(window) == 0)) {
        g_main_context_iteration(context, TRUE);
    }
    if (!run.timed_out) g_source_remove(timeout);
    ASSERT_FALSE(run.timed_out) << "window never mapped at its size";
    EXPECT_TRUE(gtk_widget_get_mapped(window));
    EXPECT_EQ(surface_size(), (std::pair{480, 640}));
    EXPECT_GT(gtk_widget_get_width(window), 400);
    EXPECT_LE(gtk_widget_get_width(window), 480);
    EXPECT_LE(gtk_widget_get_height(window), 640);
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
