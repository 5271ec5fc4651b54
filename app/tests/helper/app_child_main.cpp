// The travel application on GTK, started by the display tests through
// app_main, with a probe that reports what the window shows and quits.
//
//   app_child window    prints "WINDOW <title>" and "DEFAULT <w> <h>" once
//                       launched, then quits
//   app_child offline   waits (up to 20 s) for the map's failed text,
//                       prints "UNAVAILABLE", then presses "open_settings"
//                       and prints "SETTINGS" once that page shows, opens a
//                       city through the sidebar's route and saves the trip,
//                       printing "SAVED" when My trip shows, then quits
//   app_child bundled   waits (up to 25 s) until Discover shows neither the
//                       map's loading nor its failed text, prints "LOADED"
//                       and quits
//
// Anything unexpected prints "ERROR <what>" and quits.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/app/app_main.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/windows/windows.h"
#include "vesk/reactive/poster.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

GtkWindow* main_window() {
    GApplication* app = g_application_get_default();
    return app ? gtk_application_get_active_window(GTK_APPLICATION(app)) : nullptr;
}

bool shows_label(GtkWidget* widget, std::string_view text) {
    if (GTK_IS_LABEL(widget) && std::string_view(gtk_label_get_text(GTK_LABEL(widget))) == text &&
        gtk_widget_get_mapped(widget))
        return true;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (shows_label(child, text)) return true;
    return false;
}

void press(std::string_view id) {
    const auto node = vesk_core::tree_find_by_element_id(id);
    if (!node) {
        print("ERROR no " + std::string(id));
        return;
    }
    vesk_core::dispatch_event(node->packed(), vesk_core::NodeEvent(vesk_core::event::Activated{}));
}

// Calls `check` every 100 ms until it answers true or `tries` run out.
void poll(int tries, std::function<bool()> check, std::function<void()> then, std::string what) {
    if (check()) {
        then();
        return;
    }
    if (tries <= 0) {
        print("ERROR timed out waiting for " + what);
        vesk_core::quit_application();
        return;
    }
    vesk_reactive::post_delayed(100, [tries, check = std::move(check), then = std::move(then), what]() mutable {
        poll(tries - 1, std::move(check), std::move(then), std::move(what));
    });
}

void window_probe() {
    GtkWindow* window = main_window();
    if (!window) {
        print("ERROR no window");
    } else {
        print(std::string("WINDOW ") + (gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
        int w = 0, h = 0;
        gtk_window_get_default_size(window, &w, &h);
        print("DEFAULT " + std::to_string(w) + " " + std::to_string(h));
    }
    vesk_core::quit_application();
}

void offline_probe() {
    const auto has = [](std::string_view id) { return vesk_core::tree_find_by_element_id(id).has_value(); };
    poll(
        200,
        [] {
            GtkWindow* window = main_window();
            return window && shows_label(GTK_WIDGET(window),
                                         "The map is unavailable. You can still browse every city above.");
        },
        [has] {
            print("UNAVAILABLE");
            press("open_settings");
            poll(
                50, [has] { return has("language_picker"); },
                [has] {
                    print("SETTINGS");
                    // Lisbon through the navigation's own route dispatch, as
                    // a sidebar row does.
                    static_cast<void>(vesk_core::open_url("city-11"));
                    poll(
                        50, [has] { return has("save_trip"); },
                        [has] {
                            press("save_trip");
                            poll(
                                50, [has] { return has("saved_city"); },
                                [] {
                                    print("SAVED");
                                    vesk_core::quit_application();
                                },
                                "My trip");
                        },
                        "the planner");
                },
                "Settings");
        },
        "the failed map text");
}

// Waits until the world map's style has loaded: neither the loading nor
// the failed text shows on Discover.
void bundled_probe() {
    poll(
        250,
        [] {
            GtkWindow* window = main_window();
            // The map's heading shows once the page is on screen.
            if (!window || !shows_label(GTK_WIDGET(window), "Explore the world")) return false;
            return !shows_label(GTK_WIDGET(window), "Loading the map…") &&
                   !shows_label(GTK_WIDGET(window), "The map is unavailable. You can still browse every city above.");
        },
        [] {
            print("LOADED");
            vesk_core::quit_application();
        },
        "the loaded map");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "window" && mode != "offline" && mode != "bundled") {
        print("ERROR unknown mode");
        return 2;
    }
    vesk_core::on_lifecycle(vesk_core::LifecyclePhase::DidLaunch, [mode] {
        vesk_reactive::post_delayed(300, [mode] {
            if (mode == "window") window_probe();
            if (mode == "offline") offline_probe();
            if (mode == "bundled") bundled_probe();
        });
    });
    vesk_app::app_main([] { return vesk_toolkit_gtk::GtkToolkit::create(); });
    print("RETURNED");
    return 0;
}
