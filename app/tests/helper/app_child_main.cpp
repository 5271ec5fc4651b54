// The travel application on GTK, started by the display tests through
// app_main, with a probe that reports what the window shows and quits.
//
//   app_child window    prints "WINDOW <title>", "DEFAULT <w> <h>" (the
//                       asked size) and "MINIMUM <w> <h>" (the window's
//                       own size request) once launched, then "SHOWN <w> <h>"
//                       (its surface on the display) once a frame has
//                       painted, and quits
//   app_child map       waits (up to 25 s) for "map_ready", then prints
//                       "READY", "PIN <x> <y>" (where Paris's pin points,
//                       in the content's pixels) and "COLOUR <rrggbb>" for
//                       three pixels of the pin (two of its head's ring,
//                       one of its stem) in the content's capture, then quits
//   app_child offline   waits (up to 20 s) for the map's failed text,
//                       prints "UNAVAILABLE", then presses "open_settings"
//                       and prints "SETTINGS" once that page shows, opens a
//                       city through the sidebar's route, prints
//                       "PLACEHOLDERS <kinds>" (the kinds drawn as
//                       placeholders, or "none"), waits for the planner
//                       map's failed text and prints "PLANNER UNAVAILABLE",
//                       and saves the trip, printing "SAVED" when My trip
//                       shows, then quits
//   app_child bundled   waits (up to 25 s) until Discover shows neither the
//                       map's loading nor its failed text, prints "LOADED"
//                       and quits
//   app_child labels    visits Discover, the empty My trip, Tokyo's planner,
//                       My trip with the trip saved and Settings; on each,
//                       once it has painted, prints for every label shown
//                       "LABEL <screen> <page|header> <cut 0|1> <contrast>
//                       <text>" (cut: ellipsized, narrower than its text
//                       or past the content's sides; the contrast ×100
//                       of its most contrasting pixel
//                       against its most common one in the content's
//                       capture, -1 when it lies outside what is shown),
//                       "ACCENT <screen> <rrggbb>" for the accent texts and
//                       "SCREEN <screen>"; then "FINISHED" and quits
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/testing/child_output.h"
#include "vesk/app/app_main.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/image_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/windows/windows.h"
#include "vesk/localization/localization.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/piece_map/web_mercator.h"
#include "vesk/reactive/poster.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

using vesk_testing::print;
using vesk_testing::resident_kib;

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

void after_next_paint(GtkWidget* window, std::function<void()> then);
GtkWidget* first_window();

void window_probe() {
    GtkWindow* window = main_window();
    if (!window) {
        print("ERROR no window");
    } else {
        print(std::string("WINDOW ") + (gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
        int w = 0, h = 0;
        gtk_window_get_default_size(window, &w, &h);
        print("DEFAULT " + std::to_string(w) + " " + std::to_string(h));
        gtk_widget_get_size_request(GTK_WIDGET(window), &w, &h);
        print("MINIMUM " + std::to_string(w) + " " + std::to_string(h));
        // The size the window really has on screen, once a frame of it has
        // painted: the asked size, or the minimum when less was asked.
        poll(
            50,
            [window] {
                return gtk_widget_get_mapped(GTK_WIDGET(window)) && gtk_widget_get_width(GTK_WIDGET(window)) > 0;
            },
            [window] {
                after_next_paint(GTK_WIDGET(window), [window] {
                    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
                    print("SHOWN " + std::to_string(gdk_surface_get_width(surface)) + " " +
                          std::to_string(gdk_surface_get_height(surface)));
                    vesk_core::quit_application();
                });
            },
            "the mapped window");
        return;
    }
    vesk_core::quit_application();
}

// The piece kinds drawn as placeholders so far, joined by ",", or "none".
std::string placeholder_kinds() {
    std::string kinds;
    for (std::string_view kind : vesk_spec::placeholders_taken()) {
        if (!kinds.empty()) kinds += ",";
        kinds += kind;
    }
    return kinds.empty() ? "none" : kinds;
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
                            print("PLACEHOLDERS " + placeholder_kinds());
                            poll(
                                200,
                                [] {
                                    GtkWindow* window = main_window();
                                    return window &&
                                           shows_label(GTK_WIDGET(window),
                                                       "The map is unavailable. You can still plan and save your trip.");
                                },
                                [has] {
                                    print("PLANNER UNAVAILABLE");
                                    press("save_trip");
                                    poll(
                                        50, [has] { return has("saved_city"); },
                                        [] {
                                            print("SAVED");
                                            vesk_core::quit_application();
                                        },
                                        "My trip");
                                },
                                "the planner's failed map text");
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

// The content as pixels, 4 bytes each in cairo's order (B, G, R, A in
// memory), with the width; empty when the capture fails.
std::pair<std::vector<std::uint8_t>, int> content_pixels() {
    const auto png = vesk_core::tree_window_image();
    if (!png) return {};
    GBytes* bytes = g_bytes_new(png.value().data(), png.value().size());
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    if (!texture) return {};
    const int width = gdk_texture_get_width(texture);
    const int height = gdk_texture_get_height(texture);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height * 4);
    gdk_texture_download(texture, data.data(), static_cast<gsize>(width) * 4);
    g_object_unref(texture);
    return {std::move(data), width};
}

// Waits for the world map's ready text, then reports where Paris's pin
// points and the colours around its head. The world map starts centred on
// 15° E, 22° N at zoom 0.7, and a pin's head sits 18 px above its point.
void map_probe() {
    poll(
        250, [] { return vesk_core::tree_find_by_element_id("map_ready").has_value(); },
        [] {
            print("READY");
            // The map's widget, placed in the content (whose capture this
            // reads) by GTK: the tree's frames are relative to the page.
            const auto map = vesk_core::tree_find_by_element_id("destination_map");
            GtkWidget* widget =
                map ? vesk_toolkit_gtk::widget_of(vesk_core::with_tree([&](vesk_core::ElementTree& tree) {
                    return tree.native_view(*map);
                }))
                    : nullptr;
            GtkWidget* content = widget ? gtk_widget_get_ancestor(widget, ADW_TYPE_TOAST_OVERLAY) : nullptr;
            graphene_rect_t frame;
            if (!content || !gtk_widget_compute_bounds(widget, content, &frame)) {
                print("ERROR no map widget");
                vesk_core::quit_application();
                return;
            }
            const double scale = std::exp2(0.7);
            const auto centre = vesk_piece_map::lon_lat_to_world(15, 22);
            const auto paris = vesk_piece_map::lon_lat_to_world(2.3522, 48.8566);
            const int x =
                static_cast<int>(std::lround(frame.origin.x + frame.size.width / 2 + (paris.x - centre.x) * scale));
            const int y =
                static_cast<int>(std::lround(frame.origin.y + frame.size.height / 2 + (paris.y - centre.y) * scale));
            print("PIN " + std::to_string(x) + " " + std::to_string(y));
            const auto [pixels, width] = content_pixels();
            if (pixels.empty()) {
                print("ERROR no capture");
                vesk_core::quit_application();
                return;
            }
            const int height = static_cast<int>(pixels.size() / 4 / static_cast<std::size_t>(width));
            // The head's ring between its white dot (3 px) and its rim
            // (9 px) on the side away from London's pin, and the stem.
            for (const auto& [dx, dy] : {std::pair{6, -18}, std::pair{0, -12}, std::pair{0, -5}}) {
                const int px = x + dx;
                const int py = y + dy;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                const std::uint8_t* p = &pixels[(static_cast<std::size_t>(py) * width + px) * 4];
                char text[16];
                std::snprintf(text, sizeof text, "%02x%02x%02x", p[2], p[1], p[0]);
                print("COLOUR " + std::string(text));
            }
            vesk_core::quit_application();
        },
        "map_ready");
}

// --- The labels probe ---------------------------------------------------------

// WCAG's relative luminance of an sRGB colour.
double luminance(const std::uint8_t* rgb) {
    const auto linear = [](std::uint8_t channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

double contrast(const std::uint8_t* a, const std::uint8_t* b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string hex(const std::uint8_t* rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

struct Capture {
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
    int width = 0;
    int height = 0;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

Capture capture_rgb() {
    const auto [pixels, width] = content_pixels();
    Capture capture;
    if (pixels.empty() || width <= 0) return capture;
    capture.width = width;
    capture.height = static_cast<int>(pixels.size() / 4 / static_cast<std::size_t>(width));
    capture.rgb.reserve(pixels.size() / 4 * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        capture.rgb.insert(capture.rgb.end(), {pixels[i + 2], pixels[i + 1], pixels[i]});
    return capture;
}

// A label's text against what it is drawn on: the most common colour of its
// box is the background, and the pixel that contrasts most with it is ink
// that covers a pixel whole (or, if none does, the nearest to it, so the
// figure never overstates the contrast).
struct Ink {
    double ratio = 0;
    std::string ink;
};

std::optional<Ink> ink_of(const Capture& capture, const graphene_rect_t& box) {
    const int x0 = static_cast<int>(std::ceil(box.origin.x));
    const int y0 = static_cast<int>(std::ceil(box.origin.y));
    const int x1 = static_cast<int>(std::floor(box.origin.x + box.size.width));
    const int y1 = static_cast<int>(std::floor(box.origin.y + box.size.height));
    if (x0 < 0 || y0 < 0 || x1 > capture.width || y1 > capture.height || x1 <= x0 || y1 <= y0) return std::nullopt;
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = capture.at(x, y);
            ++counts[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
        }
    std::uint32_t common = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            common = colour;
        }
    const std::uint8_t background[3] = {static_cast<std::uint8_t>(common >> 16),
                                        static_cast<std::uint8_t>(common >> 8), static_cast<std::uint8_t>(common)};
    Ink best{1.0, hex(background)};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double ratio = contrast(capture.at(x, y), background);
            if (ratio > best.ratio) best = Ink{ratio, hex(capture.at(x, y))};
        }
    return best;
}

void collect_labels(GtkWidget* widget, std::vector<GtkLabel*>& out) {
    if (!gtk_widget_get_mapped(widget)) return;
    if (GTK_IS_LABEL(widget)) out.push_back(GTK_LABEL(widget));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collect_labels(child, out);
}

// Whether the box lies inside every scrolled view around the widget: a
// label scrolled out of sight is still mapped.
bool inside_scrolled_views(GtkWidget* widget, GtkWidget* content, const graphene_rect_t& box) {
    for (GtkWidget* up = gtk_widget_get_parent(widget); up && up != content; up = gtk_widget_get_parent(up)) {
        if (!GTK_IS_SCROLLED_WINDOW(up)) continue;
        graphene_rect_t view;
        if (!gtk_widget_compute_bounds(up, content, &view)) return false;
        if (box.origin.x < view.origin.x - 0.5 || box.origin.y < view.origin.y - 0.5 ||
            box.origin.x + box.size.width > view.origin.x + view.size.width + 0.5 ||
            box.origin.y + box.size.height > view.origin.y + view.size.height + 0.5)
            return false;
    }
    return true;
}

void report_labels(const std::string& screen, const std::vector<std::string>& accents) {
    GtkWindow* window = main_window();
    const Capture capture = capture_rgb();
    std::vector<GtkLabel*> labels;
    if (window) collect_labels(GTK_WIDGET(window), labels);
    for (GtkLabel* label : labels) {
        const std::string text = gtk_label_get_text(label);
        if (text.empty()) continue;
        std::optional<Ink> ink;
        GtkWidget* widget = GTK_WIDGET(label);
        GtkWidget* content = gtk_widget_get_ancestor(widget, ADW_TYPE_TOAST_OVERLAY);
        graphene_rect_t box;
        const bool placed = content && gtk_widget_compute_bounds(widget, content, &box);
        if (placed && !capture.rgb.empty() && inside_scrolled_views(widget, content, box)) ink = ink_of(capture, box);
        // Cut: shortened with an ellipsis, given less room than its text
        // needs (what does not fit is clipped), or running past the
        // content's sides.
        int minimum = 0;
        gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
        const bool cut = pango_layout_is_ellipsized(gtk_label_get_layout(label)) ||
                         gtk_widget_get_width(widget) + 1 < minimum ||
                         (placed && (box.origin.x < -0.5 ||
                                     box.origin.x + box.size.width > gtk_widget_get_width(content) + 0.5));
        std::string flat = text;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        // The header bar's labels are the window's, not the page's.
        const char* region = gtk_widget_get_ancestor(widget, ADW_TYPE_HEADER_BAR) ? "header" : "page";
        print("LABEL " + screen + " " + region + " " + (cut ? "1" : "0") + " " +
              std::to_string(ink ? static_cast<int>(std::floor(ink->ratio * 100)) : -1) + " " + flat);
        if (ink && std::find(accents.begin(), accents.end(), text) != accents.end())
            print("ACCENT " + screen + " " + ink->ink);
    }
    print("SCREEN " + screen);
}

struct Visit {
    std::string screen;
    std::function<void()> go;
    std::string ready_id;
};

void visit_screens(std::shared_ptr<std::vector<Visit>> visits, std::size_t next, std::vector<std::string> accents) {
    if (next == visits->size()) {
        print("FINISHED");
        vesk_core::quit_application();
        return;
    }
    const Visit& visit = (*visits)[next];
    visit.go();
    poll(
        100, [id = visit.ready_id] { return vesk_core::tree_find_by_element_id(id).has_value() && first_window(); },
        [visits, next, accents] {
            // The page reports its size from an idle callback and is laid
            // out again at it: a few frames later it stands still.
            vesk_reactive::post_delayed(400, [visits, next, accents] {
                after_next_paint(first_window(), [visits, next, accents] {
                    report_labels((*visits)[next].screen, accents);
                    visit_screens(visits, next + 1, accents);
                });
            });
        },
        visit.ready_id);
}

void labels_probe() {
    vesk_localization_ui::Tr collection("collection");
    collection.arg("count", 28.0);
    const std::vector<std::string> accents{vesk_localization_ui::render_localized(collection),
                                           vesk_localization_ui::render_localized(vesk_localization_ui::Tr("trip_saved"))};
    auto visits = std::make_shared<std::vector<Visit>>(std::vector<Visit>{
        {"discover", [] {}, "home_screen"},
        {"trip-empty", [] { static_cast<void>(vesk_core::open_url("trip")); }, "saved_screen"},
        {"city", [] { static_cast<void>(vesk_core::open_url("city-1")); }, "save_trip"},
        {"trip-saved", [] { press("save_trip"); }, "saved_city"},
        {"settings", [] { static_cast<void>(vesk_core::open_url("settings")); }, "language_picker"},
    });
    visit_screens(std::move(visits), 0, accents);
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
    if (mode != "window" && mode != "offline" && mode != "bundled" && mode != "map" && mode != "paint" &&
        mode != "switch" && mode != "navigate" && mode != "labels") {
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
            if (mode == "map") map_probe();
            if (mode == "labels") labels_probe();
        });
    });
    vesk_app::app_main([] { return vesk_toolkit_gtk::GtkToolkit::create(); });
    print("RETURNED");
    return 0;
}
