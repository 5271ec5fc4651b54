// The map piece on GTK, started by the map's display tests and its frame
// benchmark: one process per case, since the launch runs once per process.
// The window is 1024 x 768 with no header bar, so the canvas fills it.
//
//   map_child frames <dir>   style from VESK_MAP_TEST_STYLE (inline text or
//                            a URL); waits until the world at zoom 1 is idle,
//                            writes <dir>/world.png, then shows Paris at zoom
//                            10 with a pin "Paris" and a 20 km circle and
//                            writes <dir>/paris.png; prints "FRAME <name>
//                            <path>" for each, then "DONE"
//   map_child bundled <dir>  the same world frame from the bundled offline
//                            map on the simulated network ("FRAME bundled")
//   map_child bad            style from VESK_MAP_TEST_STYLE; lets the map
//                            draw at zoom 0 for 3 s while the camera moves,
//                            then prints
//                            "STATUS <kind> <text>", "FRAMES <n>" and
//                            "PENDING <n>", "LABELS <1 when a label bitmap
//                            exists, else 0>"
//   map_child paint          prints "PAINTED <VmRSS in kB>" after the map
//                            window's first frame (bundled map), then quits
//   map_child bare           a bare AdwApplicationWindow of the same size
//                            with an empty drawing area: "PAINTED <kB>"
//   map_child idle           prints "IDLE <ms>": from the map window's first
//                            frame until the bundled world at zoom 1 is idle
//   map_child links <file>   the bundled world; once idle prints "LINK
//                            <text>" and "MARKUP <markup>" of the first
//                            label showing a link (the archive's credit),
//                            clicks it as a person would, waits for the
//                            desktop's URL handler to write <file> and
//                            prints "OPENED <its text>"
//   map_child credits        style from VESK_MAP_TEST_STYLE; once the
//                            credits' labels are laid out prints, for each,
//                            "CREDIT <1 when cut short, else 0> <its text>",
//                            a label being cut short when its text ends in an
//                            ellipsis or runs past the window's right side
//   map_child opened <file> <url>
//                            the URL handler the links case installs:
//                            writes <url> into <file>
//
// Log records are printed as "LOG <level> <target> <message>". Anything
// unexpected prints "ERROR <what>" and quits; a case that does not finish
// within 40 s prints "ERROR timed out".

#include <adwaita.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/testing/child_output.h"
#include "vesk/async/task.h"
#include "vesk/core/image/images.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/run.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/part_http/client/network_environment.h"
#include "vesk/part_http/simulation/sim_clock.h"
#include "vesk/part_http/simulation/simulation.h"
#include "vesk/piece_map/map_state.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/process/log.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

// In map_child_input.cpp, apart from Xlib's macros.
bool click_widget_centre(GtkWidget* widget);

namespace {

using vesk_testing::print;
using vesk_testing::PrintingLogger;
using vesk_testing::resident_kib;

using namespace vesk_piece_map_canvas;
using vesk_piece_map::MapState;
using vesk_piece_map::MapStatus;

constexpr double kWindowWidth = 1024;
constexpr double kWindowHeight = 768;

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void quit() {
    if (GApplication* app = g_application_get_default()) g_application_quit(app);
}

void fail(const std::string& what) {
    print("ERROR " + what);
    quit();
}

// The case's one map, made when the root piece is built.
std::optional<MapState> g_map;
MapView g_view;

// Called with the main window while the root piece is built, before the
// window is realized (the paint probes connect there).
std::function<void(GtkWidget*)> g_on_window;
vesk_toolkit_gtk::GtkToolkit* g_toolkit = nullptr;

// The map piece over a view kept for the probes below.
vesk_pieces::BoxedPiece map_root(std::string style) {
    return vesk_pieces::box_piece(vesk_pieces::FnPiece([style = std::move(style)](vesk_core::NodeId parent) {
        g_map.emplace(MapState::create(0, 0, 1));
        g_view = create_map_view_state(style, MapViewOptions::create(*g_map), vesk_core::root_node());
        const vesk_core::NodeId node = vesk_pieces::build_boxed(map_view_piece(g_view), parent);
        if (g_on_window) {
            GtkWidget* content = g_toolkit ? g_toolkit->content() : nullptr;
            GtkRoot* root = content ? gtk_widget_get_root(content) : nullptr;
            if (root)
                g_on_window(GTK_WIDGET(root));
            else
                fail("the map has no window");
        }
        return node;
    }));
}

void run_map(std::string style, std::function<void()> on_mounted) {
    vesk_core::AppConfig config;
    config.name = "Vesk Map";
    config.width = kWindowWidth;
    config.height = kWindowHeight;
    config.title_bar = 2;
    auto toolkit = vesk_toolkit_gtk::GtkToolkit::create();
    g_toolkit = toolkit.get();
    vesk_core::run(std::move(toolkit), std::move(config), [style = std::move(style), on_mounted]() {
        auto piece = map_root(style);
        // Runs on the loop once the root is mounted.
        auto* job = new std::function<void()>(on_mounted);
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        }, job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return piece;
    });
    g_toolkit = nullptr;
}

// Calls `check` every `interval_ms` until it answers true.
void poll_until(std::function<bool()> check, std::function<void()> then, guint interval_ms = 50) {
    struct Poll {
        std::function<bool()> check;
        std::function<void()> then;
    };
    g_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms, +[](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        if (!p->check()) return G_SOURCE_CONTINUE;
        auto then = std::move(p->then);
        then();
        return G_SOURCE_REMOVE;
    }, new Poll{std::move(check), std::move(then)}, +[](gpointer data) { delete static_cast<Poll*>(data); });
}

GtkWidget* canvas_widget() {
    if (!g_view) return nullptr;
    const vesk_core::NodeId node = g_view->gesture_node;
    const vesk_core::ViewRef view =
        vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.native_view(node); });
    return view ? vesk_toolkit_gtk::widget_of(view) : nullptr;
}

std::shared_ptr<const vesk_core::DrawCommandStream> canvas_stream() {
    GtkWidget* canvas = canvas_widget();
    return canvas ? vesk_toolkit_gtk::canvas_stream_of(canvas) : nullptr;
}

// Idle: Ready, no tile load in flight, rasters drawn, no raster job queued
// or rendering, and a label bitmap placed for this very camera and data.
bool map_idle() {
    if (!g_view || !g_map) return false;
    if (g_map->status.get_untracked().kind != MapStatus::Kind::Ready) return false;
    if (g_view->options.pending_tiles.get_untracked() != 0) return false;
    if (g_view->options.stats.get_untracked().bitmaps == 0) return false;
    const vesk_piece_map::LonLat center = g_map->center.get_untracked();
    const double zoom = g_map->zoom.get_untracked();
    auto inner = g_view->inner.borrow();
    if (inner->pending_camera || !inner->raster_jobs.empty() || inner->raster_tasks != 0) return false;
    for (const auto& [tile, entry] : inner->rasters)
        if (entry.rendering) return false;
    if (!inner->labels || inner->label_pass_running) return false;
    const Camera& placed = inner->labels->camera;
    return inner->labels->label_generation == inner->label_generation && placed.zoom == zoom &&
           std::abs(placed.lon - center.lon) < 1e-9 && std::abs(placed.lat - center.lat) < 1e-9 &&
           placed.width == inner->viewport_width && placed.height == inner->viewport_height;
}

// Idle twice in a row with the same canvas stream: the last repaint is in.
void when_settled(std::function<void()> then) {
    auto last = std::make_shared<std::shared_ptr<const vesk_core::DrawCommandStream>>();
    poll_until(
        [last] {
            if (!map_idle()) {
                last->reset();
                return false;
            }
            auto now = canvas_stream();
            if (now && now == *last) return true;
            *last = now;
            return false;
        },
        std::move(then));
}

// PNG bytes of an image through the backend's encoder.
struct PngSlot {
    std::optional<vesk_core::EncodeOutcome> outcome;
    std::optional<vesk_async::Waker> waker;
};
struct EncodePng {
    using Output = vesk_core::EncodeOutcome;
    std::uint64_t image = 0;
    std::shared_ptr<PngSlot> slot = std::make_shared<PngSlot>();
    bool started = false;

    vesk_async::Poll<Output> poll(const vesk_async::Waker& waker) {
        if (slot->outcome) return std::move(*slot->outcome);
        if (!started) {
            started = true;
            vesk_core::ImageRegistry& registry = vesk_core::image_registry();
            const std::uint64_t request = registry.next_request_id++;
            std::weak_ptr<PngSlot> weak = slot;
            vesk_core::PendingImageRequest<vesk_core::EncodeOutcome> pending;
            pending.callback = vesk_async::OnceFunction<void(vesk_core::EncodeOutcome)>(
                [weak](vesk_core::EncodeOutcome outcome) {
                    auto s = weak.lock();
                    if (!s) return;
                    s->outcome = std::move(outcome);
                    if (auto w = std::exchange(s->waker, std::nullopt)) w->wake();
                });
            registry.pending_encodes.borrow_mut()->emplace(request, std::move(pending));
            const std::uint64_t id = image;
            vesk_core::with_tree([&](vesk_core::ElementTree& t) { t.encode_image(request, id, {}); });
            if (slot->outcome) return std::move(*slot->outcome);
        }
        slot->waker = waker;
        return vesk_async::kPending;
    }
};

// Rasterizes the canvas's current commands at its size, encodes them as PNG
// and writes them to `path`.
vesk_async::Task<void> capture_frame(std::string name, std::string path, std::function<void()> then) {
    auto stream = canvas_stream();
    const auto frame = vesk_core::tree_frame(g_view->gesture_node);
    if (!stream || !frame) {
        fail("no canvas to capture");
        co_return;
    }
    vesk_core::Rasterize raster = vesk_core::rasterize(stream, frame->width, frame->height, 1.0);
    auto image = co_await raster;
    if (!image) {
        fail("rasterize: " + vesk_core::export_error_text(image.error()));
        co_return;
    }
    EncodePng encode{image.value().id()};
    vesk_core::EncodeOutcome png = co_await encode;
    if (!png) {
        fail("the frame could not be encoded as PNG");
        co_return;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    out.close();
    if (!out) {
        fail("could not write " + path);
        co_return;
    }
    print("FRAME " + name + " " + path + " " + std::to_string(static_cast<int>(frame->width)) + "x" +
          std::to_string(static_cast<int>(frame->height)));
    then();
}

void capture(std::string name, std::string path, std::function<void()> then) {
    vesk_core::spawn_ui_task(capture_frame(std::move(name), std::move(path), std::move(then)));
}

void start_deadline() {
    g_timeout_add_seconds(40, +[](gpointer) {
        fail("timed out");
        return G_SOURCE_REMOVE;
    }, nullptr);
}

std::string test_style() {
    const char* style = std::getenv("VESK_MAP_TEST_STYLE");
    return style ? style : "";
}

void show_paris() {
    vesk_piece_map::MarkerSpec pin;
    pin.label = "Paris";
    pin.lon = 2.3522;
    pin.lat = 48.8566;
    pin.color = {0.85, 0.2, 0.25, 1};
    g_map->add_marker(pin);
    vesk_piece_map::CircleShape circle;
    circle.lon = 2.3522;
    circle.lat = 48.8566;
    circle.radius = 20000;
    circle.fill = {0.2, 0.4, 0.9, 0.25};
    circle.stroke = {0.2, 0.4, 0.9, 1};
    circle.width = 2;
    g_map->shapes.set({vesk_piece_map::Shape(circle)});
    g_map->center.set({2.3522, 48.8566});
    g_map->zoom.set(10);
}

int frames(const std::string& dir) {
    run_map(test_style(), [dir] {
        start_deadline();
        when_settled([dir] {
            capture("world", dir + "/world.png", [dir] {
                show_paris();
                when_settled([dir] {
                    capture("paris", dir + "/paris.png", [] {
                        print("DONE");
                        quit();
                    });
                });
            });
        });
    });
    return 0;
}

void install_bundled_map() {
    auto simulation = vesk_part_http::Simulation::create(std::make_shared<vesk_part_http::TimerSimClock>());
    simulation->add_route(bundled_map_route(bundled_map_folder(VESK_SOURCE_DIR)));
    vesk_part_http::NetworkEnvironment::process_wide()->install_simulation(std::move(simulation));
}

int bundled(const std::string& dir) {
    install_bundled_map();
    run_map(std::string(kBundledStyleUrl), [dir] {
        start_deadline();
        when_settled([dir] {
            capture("bundled", dir + "/bundled.png", [] {
                print("DONE");
                quit();
            });
        });
    });
    return 0;
}

// Moves the camera a little every 100 ms for 3 s, then reports.
int bad() {
    run_map(test_style(), [] {
        start_deadline();
        g_map->zoom.set(0);
        auto steps = std::make_shared<int>(0);
        poll_until(
            [steps] {
                if (++*steps % 2 == 0) g_map->center.set({*steps * 0.5, 10});
                return *steps >= 60;
            },
            [] {
                const MapStatus status = g_map->status.get_untracked();
                const char* kind = status.kind == MapStatus::Kind::Ready     ? "Ready"
                                   : status.kind == MapStatus::Kind::Loading ? "Loading"
                                                                             : "Failed";
                print(std::string("STATUS ") + kind + " " + status.text);
                print("FRAMES " + std::to_string(g_view->inner.borrow()->frame_number));
                print("PENDING " + std::to_string(g_view->options.pending_tiles.get_untracked()));
                print(std::string("LABELS ") + (g_view->inner.borrow()->labels ? "1" : "0"));
                print("DONE");
                quit();
            });
    });
    return 0;
}

// Calls `then` after the first frame of the window holding the content.
void after_first_paint(GtkWidget* window, void (*then)()) {
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer d) {
            g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, d);
            reinterpret_cast<void (*)()>(d)();
        }), data);
    }), reinterpret_cast<gpointer>(then));
}

int paint() {
    install_bundled_map();
    g_on_window = [](GtkWidget* window) {
        after_first_paint(window, [] {
            print("PAINTED " + std::to_string(resident_kib()));
            quit();
        });
    };
    run_map(std::string(kBundledStyleUrl), [] { start_deadline(); });
    return 0;
}

double g_first_paint = 0;

int idle() {
    install_bundled_map();
    g_on_window = [](GtkWidget* window) {
        after_first_paint(window, [] {
            g_first_paint = seconds_now();
            poll_until(map_idle, [] {
                print("IDLE " + std::to_string(static_cast<long>((seconds_now() - g_first_paint) * 1000)));
                quit();
            }, 5);
        });
    };
    run_map(std::string(kBundledStyleUrl), [] { start_deadline(); });
    return 0;
}

// The first label under `widget` that shows a link.
GtkWidget* find_link_label(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) && std::string_view(gtk_label_get_label(GTK_LABEL(widget))).find("<a ") != std::string_view::npos)
        return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = find_link_label(child)) return found;
    return nullptr;
}

// Every label's text, for a case that did not find the one it wanted.
void print_labels(GtkWidget* widget) {
    if (widget == nullptr) return;
    if (GTK_IS_LABEL(widget))
        print(std::string("LABEL ") + gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        print_labels(child);
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int links(const std::string& file) {
    install_bundled_map();
    run_map(std::string(kBundledStyleUrl), [file] {
        start_deadline();
        when_settled([file] {
            GtkWidget* content = g_toolkit ? g_toolkit->content() : nullptr;
            GtkRoot* root = content ? gtk_widget_get_root(content) : nullptr;
            GtkWidget* credit = root ? find_link_label(GTK_WIDGET(root)) : nullptr;
            if (credit == nullptr) {
                print_labels(root ? GTK_WIDGET(root) : nullptr);
                return fail("no label shows a link");
            }
            print(std::string("LINK ") + gtk_label_get_text(GTK_LABEL(credit)));
            print(std::string("MARKUP ") + gtk_label_get_label(GTK_LABEL(credit)));
            if (!click_widget_centre(credit)) return fail("the credit is not on screen");
            poll_until([file] { return !read_whole(file).empty(); }, [file] {
                print("OPENED " + read_whole(file));
                print("DONE");
                quit();
            });
        });
    });
    return 0;
}

void collect_labels(GtkWidget* widget, std::vector<GtkWidget*>& into) {
    if (GTK_IS_LABEL(widget)) into.push_back(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        collect_labels(child, into);
}

// The window's shown labels once all of them have a size (the map child
// shows no other labels than its credits).
std::vector<GtkWidget*> laid_out_labels() {
    GtkWidget* content = g_toolkit ? g_toolkit->content() : nullptr;
    GtkRoot* root = content ? gtk_widget_get_root(content) : nullptr;
    std::vector<GtkWidget*> labels;
    if (root) collect_labels(GTK_WIDGET(root), labels);
    std::erase_if(labels, [](GtkWidget* label) { return !gtk_widget_get_mapped(label); });
    for (GtkWidget* label : labels)
        if (gtk_widget_get_width(label) <= 0) return {};
    return labels;
}

int credits() {
    run_map(test_style(), [] {
        start_deadline();
        // Two polls in a row with the same labels: the layout is settled.
        auto seen = std::make_shared<std::size_t>(0);
        poll_until(
            [seen] {
                const std::size_t now = laid_out_labels().size();
                const bool settled = now != 0 && now == *seen;
                *seen = now;
                return settled;
            },
            [] {
                GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(g_toolkit->content()));
                for (GtkWidget* label : laid_out_labels()) {
                    graphene_rect_t bounds{};
                    const bool placed = gtk_widget_compute_bounds(label, window, &bounds);
                    const bool past_the_side =
                        !placed || bounds.origin.x + bounds.size.width > static_cast<float>(gtk_widget_get_width(window)) + 0.5f;
                    const bool ellipsized = pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label)));
                    print(std::string("CREDIT ") + (ellipsized || past_the_side ? "1 " : "0 ") +
                          gtk_label_get_text(GTK_LABEL(label)));
                }
                print("DONE");
                quit();
            },
            200);
    });
    return 0;
}

int opened(const std::string& file, const std::string& url) {
    std::ofstream out(file, std::ios::binary);
    out << url;
    return out ? 0 : 1;
}

int bare() {
    AdwApplication* app = adw_application_new("dev.vesk.BareMapWindow", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* application, gpointer) {
        GtkWidget* window = adw_application_window_new(GTK_APPLICATION(application));
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(kWindowWidth),
                                    static_cast<int>(kWindowHeight));
        adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), gtk_drawing_area_new());
        after_first_paint(window, [] {
            print("PAINTED " + std::to_string(resident_kib()));
            quit();
        });
        gtk_window_present(GTK_WINDOW(window));
    }), nullptr);
    const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    static PrintingLogger logger;
    (void)vesk_process::set_logger(&logger);
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string dir = argc > 2 ? argv[2] : "";
    int status = 2;
    if (mode == "frames" && !dir.empty()) status = frames(dir);
    else if (mode == "bundled" && !dir.empty()) status = bundled(dir);
    else if (mode == "bad") status = bad();
    else if (mode == "paint") status = paint();
    else if (mode == "idle") status = idle();
    else if (mode == "bare") status = bare();
    else if (mode == "links" && !dir.empty()) status = links(dir);
    else if (mode == "credits") status = credits();
    else if (mode == "opened" && !dir.empty() && argc > 3) return opened(dir, argv[3]);
    else std::fprintf(stderr, "usage: map_child frames|bundled <dir> | links <file> | opened <file> <url> | bad | credits | paint | idle | bare\n");
    print("RETURNED");
    return status;
}
