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
//   app_child paint     prints "PAINTED <VmRSS in kB>" after the window's
//                       first frame, then quits (the start-up benchmark)
//   app_child switch    on Settings, writes "de" to the locale and prints
//                       "SWITCH <ms>" at the end of the first frame that
//                       shows the German heading, then quits
//   app_child navigate  on Discover, opens Tokyo's planner and prints
//                       "NAVIGATE <ms>" at the end of the first frame that
//                       shows it, then quits
//
// Anything unexpected prints "ERROR <what>" and quits.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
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
#include "vesk/localization/localization.h"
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

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Calls `then` once, at the end of the window's next painted frame.
void after_next_paint(GtkWidget* window, std::function<void()> then) {
    auto* boxed = new std::function<void()>(std::move(then));
    const auto connect = +[](GtkWidget* widget, gpointer data) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer inner) {
            g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, inner);
            auto* call = static_cast<std::function<void()>*>(inner);
            (*call)();
            delete call;
        }), data);
        gtk_widget_queue_draw(widget);
    };
    if (gtk_widget_get_realized(window)) {
        connect(window, boxed);
    } else {
        g_signal_connect(window, "realize", G_CALLBACK(connect), boxed);
    }
}

GtkWidget* first_window() {
    GApplication* app = g_application_get_default();
    GList* windows = app ? gtk_application_get_windows(GTK_APPLICATION(app)) : nullptr;
    return windows ? GTK_WIDGET(windows->data) : nullptr;
}

// Paints frames until `done` holds after one, then prints the time since
// `start` in milliseconds.
void report_when_painted(gint64 start, std::function<bool()> done, std::string label, int frames_left) {
    after_next_paint(first_window(), [start, done = std::move(done), label = std::move(label), frames_left]() mutable {
        if (done()) {
            print(label + " " + std::to_string((g_get_monotonic_time() - start) / 1000.0));
            vesk_core::quit_application();
        } else if (frames_left <= 0) {
            print("ERROR " + label + " never showed");
            vesk_core::quit_application();
        } else {
            report_when_painted(start, std::move(done), std::move(label), frames_left - 1);
        }
    });
}

// Once the page `ready_id` has painted, times `action` to the end of the
// first frame after which `done` holds.
void time_to_frame(std::string_view ready_id, std::function<void()> action, std::function<bool()> done,
                   std::string label) {
    poll(
        100, [ready_id] { return vesk_core::tree_find_by_element_id(ready_id).has_value() && first_window(); },
        [action = std::move(action), done = std::move(done), label = std::move(label)]() mutable {
            after_next_paint(first_window(), [action = std::move(action), done = std::move(done),
                                              label = std::move(label)]() mutable {
                const gint64 start = g_get_monotonic_time();
                action();
                report_when_painted(start, std::move(done), std::move(label), 600);
            });
        },
        std::string(ready_id));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "window" && mode != "offline" && mode != "bundled" && mode != "paint" && mode != "switch" &&
        mode != "navigate") {
        print("ERROR unknown mode");
        return 2;
    }
    vesk_core::on_lifecycle(vesk_core::LifecyclePhase::DidLaunch, [mode] {
        if (mode == "paint") {
            GtkWidget* window = first_window();
            if (!window) {
                print("ERROR no window");
                vesk_core::quit_application();
                return;
            }
            after_next_paint(window, [] {
                print("PAINTED " + std::to_string(resident_kib()));
                vesk_core::quit_application();
            });
            return;
        }
        if (mode == "switch") {
            static_cast<void>(vesk_core::open_url("settings"));
            time_to_frame(
                "language_picker", [] { vesk_localization::locale_signal().set("de"); },
                [] { return shows_label(first_window(), "Einstellungen"); }, "SWITCH");
            return;
        }
        if (mode == "navigate") {
            time_to_frame(
                "home_screen", [] { static_cast<void>(vesk_core::open_url("city-1")); },
                [] { return shows_label(first_window(), "Tokyo") && shows_label(first_window(), "Save my trip"); },
                "NAVIGATE");
            return;
        }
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
