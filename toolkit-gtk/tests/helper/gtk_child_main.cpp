// A program the backend's tests and the start-up benchmark start with chosen
// arguments and environment: what is read once per process (the command
// line, VESK_CAPTURE_SCALE, VESK_APP_ID, ...) is seen fresh in each child.
//
//   gtk_child run [args...]   runs GtkToolkit::run_with and reports on stdout
//                             (CHILD_WORKING_DIRECTORY: the folder it starts
//                             in; CHILD_KEEP_RUNNING: stays until ended)
//   gtk_child bare            a bare AdwApplicationWindow with one label
//   gtk_child bare-open       the same at 1040 x 860 (Vesk Travel's size), left
//                             open until the process is ended
//   gtk_child framework       the framework's run with a root of one label
//   gtk_child bare-labels     the bare window with 20 labels in a box
//   gtk_child framework-labels  the framework's run with 20 label nodes
//   gtk_child pressed         a button's accessible PRESSED state through its
//                             checked updates, one "PRESSED <step> <state>"
//                             line per step (state: unset, true or false);
//                             meant to run with GTK_A11Y=test
//   gtk_child header-names    header bar items showing only an icon, one
//                             "NAME <kind> <accessible label or (none)>" line
//                             each (a segmented item: one per segment); meant
//                             to run with GTK_A11Y=test
//   gtk_child cover-readers   what covers shown and dismissed over a page hide
//                             from assistive technology, one "HIDDEN <step>
//                             <page> <hidden page> <lower cover>" line per
//                             step (each hidden or shown); meant to run with
//                             GTK_A11Y=test
//   gtk_child tooltip-descriptions  a widget's accessible description through
//                             tooltips set and cleared, with and without a
//                             description of the node's own, one "DESCRIPTION
//                             <step> <description or (none)>" line per step;
//                             meant to run with GTK_A11Y=test
//   gtk_child date-names      what names the toggle inside a date picker's
//                             menu button, built and after a new date: one
//                             "DATE-NAME <step> <names>" line per step (names:
//                             "button+date", "date" or "other"); meant to run
//                             with GTK_A11Y=test
//   gtk_child layout          the framework's run with a container of labels
//                             (one wrapping) and a list item row; after the
//                             first paint prints "NODE <kind> <frame> <widget
//                             allocation> <measured size>" per node, then quits;
//                             "long-button" or "long-disclosure" adds a
//                             control whose title is wider than the window
//   gtk_child launcher-later SOCKET  launcher updates before and after the
//                             bus starts listening
//   gtk_child launcher-lost SOCKET  launcher updates while the bus runs,
//                             after it has gone and once it is back
//   gtk_child drag-source [garbled]  a window at the origin dragging
//                             "text/plain", beside transfer bytes that do not
//                             decode when garbled
//   gtk_child shell-bus ASSET...  tray icons, a status item and launcher
//                             updates, for runs without a session bus
//   gtk_child icons NAME...   prints "CACHE <dir>", "BLANK <icon>" and for
//                             each name "ICON <name> <icon>" (NONE for none)
//   gtk_child date-days DATE...  "ZONE <local zone>", then for each
//                             "YYYY-MM-DD", "DAY <date> <built> <updated>":
//                             the day an inline date picker's
//                             calendar shows when built with the date and
//                             when moved to it (run with the TZ to try)
//   gtk_child pictures NAME...  each named image loaded into a picture as it
//                             is and tinted, as an icon and as a tray icon:
//                             "PICTURE <name> <plain> <tinted> <icon> <tray>"
//                             (each "shown" or "empty"); warnings are printed
//   gtk_child machine-text url=URL... key=KEY... symbol=NAME...
//                             under the session's locale (run with the
//                             LC_ALL to try): "URL <url> launched" or
//                             "URL <url> refused" for each URL
//                             handed to open_url, "ACCEL <key> <text>" for the
//                             menu accelerator of <Primary> and each key,
//                             "SYMBOL <name> <icon>" (NONE for none) for the
//                             icon of each named built-in symbol, asked of an
//                             icon theme that has none of them (run with the
//                             XDG_CACHE_HOME to use)
// "bare" and "framework" print "PAINTED <VmRSS in kB>" after the first paint
// and quit.
#include <adwaita.h>
#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/app_dirs.h"
#include "vesk/testing/child_output.h"
#include "vesk/core/run.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/core/local_date.h"
#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/process/log.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/spec/controls/disclosure/disclosure_props.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/header_items.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/shell/symbols.h"
#include "vesk/core/toolkit/status_item.h"
#include "vesk/toolkit_gtk/shell/launcher_entry.h"
#include "vesk/toolkit_gtk/shell/tray.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/theme.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace {

using vesk_testing::print;
using vesk_testing::PrintingLogger;
using vesk_testing::resident_kib;

using namespace vesk_core;
using namespace vesk_toolkit_gtk;

// Prints PAINTED after the window's first frame, then quits.
void quit_after_first_paint(GtkWidget* window) {
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer) {
            g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
            print("PAINTED " + std::to_string(resident_kib()));
            if (GApplication* app = g_application_get_default()) g_application_quit(app);
        }), nullptr);
    }), nullptr);
}

int bare(bool stay_open) {
    AdwApplication* app = adw_application_new("dev.vesk.BareWindow", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* application, gpointer stay) {
        GtkWidget* window = adw_application_window_new(GTK_APPLICATION(application));
        if (stay == nullptr) {
            gtk_window_set_default_size(GTK_WINDOW(window), 480, 640);
            quit_after_first_paint(window);
        } else {
            gtk_window_set_default_size(GTK_WINDOW(window), 1040, 860);
        }
        adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), gtk_label_new("Vesk"));
        gtk_window_present(GTK_WINDOW(window));
    }), stay_open ? app : nullptr);
    const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}

// The same with 20 labels in a vertical box.
int bare_labels() {
    AdwApplication* app = adw_application_new("dev.vesk.BareWindow", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* application, gpointer) {
        GtkWidget* window = adw_application_window_new(GTK_APPLICATION(application));
        gtk_window_set_default_size(GTK_WINDOW(window), 480, 640);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        for (int i = 0; i < 20; ++i) gtk_box_append(GTK_BOX(box), gtk_label_new(("Label " + std::to_string(i)).c_str()));
        adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), box);
        quit_after_first_paint(window);
        gtk_window_present(GTK_WINDOW(window));
    }), nullptr);
    const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}

GtkToolkit* g_toolkit = nullptr;

class LabelRoot final : public RootPiece {
public:
    NodeId build(NodeId parent) && override {
        LabelProps props;
        props.text = "Vesk";
        NodeId label = add_native_node(parent, "vesk.label", std::any(props), LayoutParams{});
        if (GtkWidget* content = g_toolkit->content())
            if (GtkRoot* root = gtk_widget_get_root(content)) quit_after_first_paint(GTK_WIDGET(root));
        return label;
    }
};

class LabelsRoot final : public RootPiece {
public:
    NodeId build(NodeId parent) && override {
        const NodeId column = add_node(parent, "vesk.container", std::any(ContainerProps{}),
                                       std::make_shared<StackLayout>(4.0, StackAlignment::Start, StackAxis::Vertical),
                                       LayoutParams{}, false);
        for (int i = 0; i < 20; ++i) {
            LabelProps props;
            props.text = "Label " + std::to_string(i);
            add_native_node(column, "vesk.label", std::any(props), LayoutParams{});
        }
        if (GtkWidget* content = g_toolkit->content())
            if (GtkRoot* root = gtk_widget_get_root(content)) quit_after_first_paint(GTK_WIDGET(root));
        return column;
    }
};

int framework_labels() {
    auto toolkit = GtkToolkit::create();
    g_toolkit = toolkit.get();
    vesk_core::run(std::move(toolkit), AppConfig{}, [] { return std::make_unique<LabelsRoot>(); });
    return 0;
}

int framework() {
    auto toolkit = GtkToolkit::create();
    g_toolkit = toolkit.get();
    AppConfig config;
    vesk_core::run(std::move(toolkit), std::move(config), [] { return std::make_unique<LabelRoot>(); });
    return 0;
}

// What the layout mode checks after the first paint.
std::vector<std::pair<NodeId, std::string>> g_layout_nodes;

void report_layout() {
    for (const auto& [node, kind] : g_layout_nodes) {
        const std::optional<Frame> frame = tree_frame(node);
        const ViewRef view = with_tree([&](ElementTree& tree) { return tree.native_view(node); });
        GtkWidget* widget = widget_of(view);
        if (!frame || widget == nullptr) {
            print("NODE " + kind + " missing");
            continue;
        }
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
        graphene_point_t at{};
        if (!gtk_widget_compute_point(widget, gtk_widget_get_parent(widget), &origin, &at)) {
            print("NODE " + kind + " missing");
            continue;
        }
        const Size measured = g_toolkit->measure_label(view, kind, {frame->width, std::nullopt});
        char line[400];
        std::snprintf(line, sizeof line, "NODE %s %.3f %.3f %.3f %.3f %.3f %.3f %d %d %.3f %.3f", kind.c_str(), frame->x,
                      frame->y, frame->width, frame->height, at.x, at.y, gtk_widget_get_width(widget),
                      gtk_widget_get_height(widget), measured.width, measured.height);
        print(line);
    }
    if (GtkWidget* content = g_toolkit->content())
        print("CONTENT " + std::to_string(gtk_widget_get_width(content)));
}

enum class LongTitle { None, Button, Disclosure };

class LayoutRoot final : public RootPiece {
public:
    explicit LayoutRoot(LongTitle long_title) : long_title_(long_title) {}
    NodeId build(NodeId parent) && override {
        const NodeId column = add_node(parent, "vesk.container", std::any(ContainerProps{}),
                                       std::make_shared<StackLayout>(8.0, StackAlignment::Start, StackAxis::Vertical),
                                       LayoutParams{}, false);
        g_layout_nodes.emplace_back(column, "vesk.container");
        const std::size_t styles[] = {0, 4, 6, 8};
        for (std::size_t style : styles) {
            LabelProps props;
            props.style.font = Font::named(style);
            props.text = "Style " + std::to_string(style);
            g_layout_nodes.emplace_back(add_native_node(column, "vesk.label", std::any(props), LayoutParams{}), "vesk.label");
        }
        LabelProps wrapping;
        wrapping.style.font = Font::named(6);
        wrapping.text = "A longer label that wraps onto a second line in a narrow window";
        wrapping.wrap = 1;
        wrapping.max_lines = 2;
        g_layout_nodes.emplace_back(add_native_node(column, "vesk.label", std::any(wrapping), LayoutParams{}), "vesk.label");
        ListItemProps item;
        item.title = "Lisbon";
        item.subtitle = "Portugal";
        item.detail = "0.5 M";
        g_layout_nodes.emplace_back(add_native_node(column, "vesk.list_item", std::any(item), LayoutParams{}), "vesk.list_item");
        if (long_title_ == LongTitle::Button) {
            // One word wider than the window, as a long name or translation.
            ButtonProps button(std::string(120, 'w'));
            g_layout_nodes.emplace_back(add_native_node(column, "vesk.button", std::any(button), LayoutParams{}),
                                        "vesk.button");
        }
        if (long_title_ == LongTitle::Disclosure) {
            // A sentence, then one word, each wider than the window.
            const vesk_spec::DisclosureProps disclosure{
                "Baggage allowance, seat choice and the other conditions of this fare " + std::string(90, 'w'), true};
            g_layout_nodes.emplace_back(
                add_native_node(column, "vesk.piece.disclosure", std::any(disclosure), LayoutParams{}),
                "vesk.piece.disclosure");
        }
        if (GtkWidget* content = g_toolkit->content()) {
            if (GtkRoot* root = gtk_widget_get_root(content)) {
                g_signal_connect(root, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
                    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer) {
                        g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
                        // One more frame, so the layout the first paint asked for is in.
                        g_timeout_add(200, +[](gpointer) {
                            report_layout();
                            if (GApplication* app = g_application_get_default()) g_application_quit(app);
                            return G_SOURCE_REMOVE;
                        }, nullptr);
                    }), nullptr);
                }), nullptr);
            }
        }
        return column;
    }

private:
    LongTitle long_title_;
};

int layout(LongTitle long_title) {
    // The program links only what it calls, so the disclosure's renderer
    // is handed over rather than found among the link-time registrations.
    const vesk_spec::RendererFactory renderers[] = {&disclosure_renderer};
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build(renderers));
    g_toolkit = toolkit.get();
    AppConfig config;
    config.width = 260;
    config.height = 480;
    vesk_core::run(std::move(toolkit), std::move(config), [long_title] { return std::make_unique<LayoutRoot>(long_title); });
    return 0;
}

int icons(int argc, char** argv) {
    adw_init();
    const auto cache = symbolic_icon_cache();
    print("CACHE " + (cache ? cache->string() : std::string("NONE")));
    print("BLANK " + blank_icon_name().value_or("NONE"));
    for (int i = 2; i < argc; ++i) print(std::string("ICON ") + argv[i] + " " + asset_icon_name(argv[i]).value_or("NONE"));
    return 0;
}

// The straight colour at the centre of a paintable drawn at 24 × 24.
std::string centre_pixel(GdkPaintable* paintable) {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, 24, 24);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
    cairo_t* cr = cairo_create(surface);
    if (node) gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                             12 * cairo_image_surface_get_stride(surface));
    const std::uint32_t argb = row[12];
    cairo_surface_destroy(surface);
    if (node) gsk_render_node_unref(node);
    const unsigned a = argb >> 24;
    auto straight = [a](unsigned c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
    return std::to_string(straight((argb >> 16) & 0xFF)) + " " + std::to_string(straight((argb >> 8) & 0xFF)) + " " +
           std::to_string(straight(argb & 0xFF)) + " " + std::to_string(a);
}

// Symbolic SVG assets (VESK_VECTOR_SVG_ROOT holds "glyph.svg" and
// "nosize.svg") in pictures, on a dark and then a light appearance.
int svg_mode() {
    adw_init();
    AdwStyleManager* manager = adw_style_manager_get_default();
    GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    load_image_content(GTK_PICTURE(picture), vesk_core::ImageContent{std::string("glyph")}, std::nullopt, true);
    GdkPaintable* first = gtk_picture_get_paintable(GTK_PICTURE(picture));
    if (first == nullptr || !VeskSvgPaintable::is(first)) {
        print("DARK NONE");
        return 1;
    }
    print("DARK " + centre_pixel(first));
    int invalidated = 0;
    g_signal_connect(first, "invalidate-contents", G_CALLBACK(+[](GdkPaintable*, gpointer data) { ++*static_cast<int*>(data); }),
                     &invalidated);
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
    load_image_content(GTK_PICTURE(picture), vesk_core::ImageContent{std::string("glyph")}, std::nullopt, true);
    GdkPaintable* second = gtk_picture_get_paintable(GTK_PICTURE(picture));
    print(std::string("SAME ") + (second == first ? "yes" : "no"));
    print("INVALIDATED " + std::to_string(invalidated));
    print("LIGHT " + centre_pixel(second));
    load_image_content(GTK_PICTURE(picture), vesk_core::ImageContent{std::string("glyph")},
                       vesk_core::ThemeColor::fixed({1, 0, 0, 0.5}), false);
    print("TINTED " + centre_pixel(gtk_picture_get_paintable(GTK_PICTURE(picture))));
    GtkWidget* other = g_object_ref_sink(gtk_picture_new());
    load_image_content(GTK_PICTURE(other), vesk_core::ImageContent{std::string("nosize")}, std::nullopt, true);
    print(std::string("NOSIZE ") + (gtk_picture_get_paintable(GTK_PICTURE(other)) == nullptr ? "empty" : "shown"));
    g_object_unref(other);
    g_object_unref(picture);
    return 0;
}

// Whether open_url refused the URL it was last handed, from its warning.
class RefusalLogger final : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level, std::string_view, std::string_view message) override {
        if (message.starts_with("refused to open a URL")) refused = true;
    }
    void flush() override {}
    bool refused = false;
};

int machine_text(int argc, char** argv) {
    static RefusalLogger logger;
    (void)vesk_process::set_logger(&logger);
    vesk_process::set_max_level(vesk_process::Level::Warn);
    adw_init();
    auto toolkit = GtkToolkit::create();
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("url=")) {
            const std::string url(argument.substr(4));
            logger.refused = false;
            toolkit->open_url(url);
            print("URL " + url + (logger.refused ? " refused" : " launched"));
        } else if (argument.starts_with("key=")) {
            const std::string key(argument.substr(4));
            print("ACCEL " + key + " " + menu_accelerator(vesk_core::Accelerator{.key = key, .primary = true}));
        } else if (argument.starts_with("symbol=")) {
            // No theme of that name exists, so every symbol's icon is the one
            // generated into the cache.
            g_object_set(gtk_settings_get_default(), "gtk-icon-theme-name", "vesk-no-such-theme", nullptr);
            const std::string name(argument.substr(7));
            std::optional<std::string> icon;
            for (std::size_t index = 0; index < kSymbolCount; ++index) {
                if (symbol_name(static_cast<Symbol>(index)) == name) icon = symbol_icon_name(static_cast<std::uint8_t>(index));
            }
            print("SYMBOL " + name + " " + icon.value_or("NONE"));
        }
    }
    return 0;
}

// "pictures NAME...": warnings as LOG lines, then for each name a plain
// and a tinted picture.
int pictures_mode(int argc, char** argv) {
    static PrintingLogger logger;
    (void)vesk_process::set_logger(&logger);
    vesk_process::set_max_level(vesk_process::Level::Warn);
    adw_init();
    const auto shown = [](const std::string& name, std::optional<vesk_core::ThemeColor> tint) {
        GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
        load_image_content(GTK_PICTURE(picture), vesk_core::ImageContent{name}, tint, false);
        const bool any = gtk_picture_get_paintable(GTK_PICTURE(picture)) != nullptr;
        g_object_unref(picture);
        return std::string(any ? "shown" : "empty");
    };
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        const std::string plain = shown(name, std::nullopt);
        const std::string tinted = shown(name, vesk_core::ThemeColor::fixed({1, 0, 0, 1}));
        GtkWidget* icon = asset_image(name, std::nullopt);
        if (icon) g_object_unref(g_object_ref_sink(icon));
        StatusItemDescription item;
        item.icon.value = StatusItemIcon::Asset{name};
        const bool tray = !resolve_tray_icon(item).pixmaps.empty();
        print("PICTURE " + name + " " + plain + " " + tinted + " " + (icon ? "shown" : "empty") + " " +
              (tray ? "shown" : "empty"));
    }
    return 0;
}

bool s_by_key = false;

// Presses Ctrl+Q on the X display as a keyboard would (xtest_keys.cpp,
// apart from here since Xlib's macros clash with the framework's names).
}  // namespace
void press_control_q();
std::string window_class_text(GtkWindow* window);
namespace {

// "close held" / "close unheld" / "close key": a second window open, the
// main window is closed; prints whether the window stayed and whether the
// loop went on. Held, app.quit then ends the run; with "key" (held too) a
// real Ctrl+Q does, and "NO QUIT BY KEY" says it did not.
int close_mode(bool held, bool by_key) {
    auto toolkit = GtkToolkit::create();
    toolkit->set_event_sink([](std::uint64_t node, NodeEvent event) {
        if (event.get_if<event::CloseRequested>())
            print(std::string("CLOSE ") + (node == std::numeric_limits<std::uint64_t>::max() ? "app" : "node"));
    });
    static bool s_held = false;
    s_held = held;
    s_by_key = by_key;
    toolkit->run_with(AppConfig{}, [](GtkToolkit& t, const ViewRef& content, double, double) {
        if (s_held) t.hold_application(true);
        AppConfig second;
        second.name = "Second";
        t.open_window(42, second, 0);
        static GtkWindow* main_window = nullptr;
        main_window = GTK_WINDOW(gtk_widget_get_root(widget_of(content)));
        g_object_ref(main_window);
        g_idle_add(+[](gpointer data) {
            gtk_window_close(main_window);
            g_timeout_add(300, +[](gpointer inner) {
                print(std::string("STILL RUNNING, MAIN ") +
                      (gtk_widget_get_visible(GTK_WIDGET(main_window)) ? "shown" : "gone"));
                if (s_by_key) {
                    press_control_q();
                    g_timeout_add(3000, +[](gpointer app) {
                        print("NO QUIT BY KEY");
                        g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
                        return G_SOURCE_REMOVE;
                    }, static_cast<GtkToolkit*>(inner)->application());
                    return G_SOURCE_REMOVE;
                }
                g_action_group_activate_action(G_ACTION_GROUP(static_cast<GtkToolkit*>(inner)->application()),
                                               "quit", nullptr);
                return G_SOURCE_REMOVE;
            }, data);
            return G_SOURCE_REMOVE;
        }, &t);
    });
    print("RETURNED");
    return 0;
}

int run_mode() {
    // Relative command-line documents are named from this folder.
    if (const char* dir = std::getenv("CHILD_WORKING_DIRECTORY"); dir != nullptr && ::chdir(dir) != 0) return 3;
    static PrintingLogger logger;
    vesk_process::set_logger(&logger);
    vesk_process::set_max_level(vesk_process::Level::Debug);
    auto toolkit = GtkToolkit::create();
    toolkit->set_event_sink([](std::uint64_t node, NodeEvent event) {
        std::string line = "EVENT " + (node == std::numeric_limits<std::uint64_t>::max() ? std::string("app")
                                                                                          : std::to_string(node));
        line += " " + std::to_string(event.kind());
        if (const auto* phase = event.get_if<event::LifecyclePhase>())
            line += " " + std::to_string(static_cast<int>(phase->phase));
        print(line);
    });
    AppConfig config;
    // The id an application configures reaches the toolkit through the
    // core, as `vesk_core::run` hands it on.
    if (const char* id = std::getenv("CHILD_CONFIGURED_APP_ID")) vesk_core::use_app_id(id);
    int mounts = 0;
    toolkit->run_with(config, [&mounts](GtkToolkit& t, const ViewRef& content, double width, double height) {
        ++mounts;
        print("MOUNT " + std::to_string(static_cast<int>(width)) + " " + std::to_string(static_cast<int>(height)));
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(content)));
        int dw = 0, dh = 0;
        gtk_window_get_default_size(window, &dw, &dh);
        print("DEFAULT " + std::to_string(dw) + " " + std::to_string(dh));
        print(std::string("APPID ") + g_application_get_application_id(G_APPLICATION(t.application())));
        const char* icon = gtk_window_get_default_icon_name();
        print(std::string("ICON ") + (icon ? icon : "NONE"));
        static GtkWindow* s_window = nullptr;
        s_window = window;
        g_idle_add(+[](gpointer) {
            print("WM_CLASS " + window_class_text(s_window));
            return G_SOURCE_REMOVE;
        }, nullptr);
        print(std::string("DARK ") + (adw_style_manager_get_dark(adw_style_manager_get_default()) ? "1" : "0"));
        gboolean animations = TRUE;
        g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
        print(std::string("ANIMATIONS ") + (animations ? "1" : "0"));
        // The desktop turns animations on: kept off while the shell manages
        // them, and reduced motion follows the desktop's wish.
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
        g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
        print(std::string("SYSTEM_ANIMATIONS ") + (animations ? "1" : "0"));
        print(std::string("REDUCE ") + (t.reduce_motion() ? "1" : "0"));
        // Three appearance changes in one iteration: one theme refresh.
        static std::uint64_t refreshes_before = 0;
        refreshes_before = theme_refresh_count();
        AdwStyleManager* manager = adw_style_manager_get_default();
        for (int i = 0; i < 3; ++i)
            adw_style_manager_set_color_scheme(manager, adw_style_manager_get_dark(manager)
                                                            ? ADW_COLOR_SCHEME_FORCE_LIGHT
                                                            : ADW_COLOR_SCHEME_FORCE_DARK);
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer) {
            print("REFRESHES " + std::to_string(theme_refresh_count() - refreshes_before));
            return G_SOURCE_REMOVE;
        }, nullptr, nullptr);
        // A first instance that later starts hand their documents to runs
        // until it is stopped.
        if (std::getenv("CHILD_KEEP_RUNNING") != nullptr) return;
        // A second activation, then app.quit, each on its own idle.
        g_idle_add(+[](gpointer data) {
            g_application_activate(G_APPLICATION(static_cast<GtkToolkit*>(data)->application()));
            g_idle_add(+[](gpointer inner) {
                g_action_group_activate_action(G_ACTION_GROUP(static_cast<GtkToolkit*>(inner)->application()),
                                               "quit", nullptr);
                return G_SOURCE_REMOVE;
            }, data);
            return G_SOURCE_REMOVE;
        }, &t);
    });
    print("MOUNTS " + std::to_string(mounts));
    print("RETURNED");
    return 0;
}

// "capture": a 400 × 300 window with one label; once a frame has painted,
// prints "CAPTURE <width> <height> <alpha of the last pixel> <content
// width> <content height>" of its window image.
int capture_mode() {
    auto toolkit = GtkToolkit::create();
    AppConfig config;
    config.width = 400;
    config.height = 300;
    toolkit->run_with(config, [](GtkToolkit& t, const ViewRef& content, double, double) {
        gtk_fixed_put(GTK_FIXED(widget_of(content)), gtk_label_new("Vesk"), 10, 10);
        g_timeout_add(20, +[](gpointer data) -> gboolean {
            auto* toolkit = static_cast<GtkToolkit*>(data);
            auto state = toolkit->capture_after_paint(nullptr, 1);
            if (!state.ok() || state.value() != CheckpointState::Ready) return G_SOURCE_CONTINUE;
            auto image = toolkit->window_image();
            if (!image.ok()) {
                print("CAPTURE error " + image.error());
            } else {
                GBytes* bytes = g_bytes_new(image.value().data(), image.value().size());
                GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
                g_bytes_unref(bytes);
                const int w = gdk_texture_get_width(texture);
                const int h = gdk_texture_get_height(texture);
                std::vector<guchar> pixels(static_cast<std::size_t>(w) * h * 4);
                gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
                g_object_unref(texture);
                // Cairo's ARGB32 in memory order: alpha is the fourth byte.
                GtkWidget* content = toolkit->content();
                print("CAPTURE " + std::to_string(w) + " " + std::to_string(h) + " " +
                      std::to_string(pixels.back()) + " " + std::to_string(gtk_widget_get_width(content)) + " " +
                      std::to_string(gtk_widget_get_height(content)));
            }
            toolkit->quit();
            return G_SOURCE_REMOVE;
        }, &t);
    });
    return 0;
}

const char* pressed_state(GtkWidget* button) {
    if (!gtk_test_accessible_has_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_PRESSED)) return "unset";
    char* wrong_if_true = gtk_test_accessible_check_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_PRESSED,
                                                          GTK_ACCESSIBLE_TRISTATE_TRUE);
    const bool is_true = wrong_if_true == nullptr;
    g_free(wrong_if_true);
    return is_true ? "true" : "false";
}

int pressed() {
    adw_init();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    ViewRef view = toolkit->create_view("vesk.button", ButtonProps("Go"), 1);
    GtkWidget* button = widget_of(view);
    print(std::string("PRESSED built ") + pressed_state(button));
    const std::pair<const char*, bool> steps[] = {{"clear", false}, {"check", true}, {"uncheck", false}};
    for (const auto& [name, checked] : steps) {
        toolkit->update_view(view, "vesk.button", std::any(ButtonUpdate{ButtonUpdate::Checked{checked}}), nullptr);
        print(std::string("PRESSED ") + name + " " + pressed_state(button));
    }
    return 0;
}

// `expected` when the widget's accessible `property` is that text, "(none)"
// without the property, "(other)" otherwise.
std::string accessible_text(GtkWidget* widget, GtkAccessibleProperty property, const std::string& expected) {
    if (!gtk_test_accessible_has_property(GTK_ACCESSIBLE(widget), property)) return "(none)";
    char* wrong = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget), property, expected.c_str());
    const bool same = wrong == nullptr;
    g_free(wrong);
    return same ? expected : "(other)";
}

std::string accessible_label(GtkWidget* widget, const std::string& expected) {
    return accessible_text(widget, GTK_ACCESSIBLE_PROPERTY_LABEL, expected);
}

std::string hidden_state(GtkWidget* widget) {
    if (!gtk_test_accessible_has_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN)) return "shown";
    char* wrong = gtk_test_accessible_check_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE);
    const bool hidden = wrong == nullptr;
    g_free(wrong);
    return hidden ? "hidden" : "shown";
}

std::string accessible_description(GtkWidget* widget, const std::string& expected) {
    return accessible_text(widget, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, expected);
}

int tooltip_descriptions() {
    adw_init();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    struct Step {
        const char* name;
        std::optional<std::string> own;
        std::optional<std::string> tooltip;
        std::string expected;
    };
    // Each widget gets its description (when it has one) first, then its
    // tooltips in turn; the last step gives the description again under a
    // tooltip.
    const std::vector<std::vector<Step>> widgets = {
        {{"plain-tooltip", std::nullopt, "Zoom in", "Zoom in"}, {"plain-cleared", std::nullopt, "", "(none)"}},
        {{"own", "Shows the route", std::nullopt, "Shows the route"},
         {"own-tooltip", std::nullopt, "Route", "Shows the route"},
         {"own-cleared", std::nullopt, "", "Shows the route"},
         {"own-again", "Shows the whole route", "Route", "Shows the whole route"}},
    };
    for (const std::vector<Step>& steps : widgets) {
        ViewRef view = toolkit->create_view("vesk.button", ButtonProps("Go"), 1);
        GtkWidget* button = widget_of(view);
        for (const Step& step : steps) {
            if (step.own) {
                AccessibilityRecord record;
                record.description = step.own;
                toolkit->set_accessible_identity(view, record);
            }
            if (step.tooltip) toolkit->set_tooltip(view, *step.tooltip);
            print(std::string("DESCRIPTION ") + step.name + " " + accessible_description(button, step.expected));
        }
    }
    return 0;
}

// What the toggle inside a date picker's menu button is labelled by.
std::string date_toggle_names(GtkWidget* menu_button) {
    GtkWidget* toggle = gtk_widget_get_first_child(menu_button);
    GtkWidget* face = toggle && GTK_IS_BUTTON(toggle) ? gtk_button_get_child(GTK_BUTTON(toggle)) : nullptr;
    GtkWidget* label = face ? gtk_widget_get_first_child(face) : nullptr;
    if (label == nullptr || !GTK_IS_LABEL(label)) return "no label";
    const auto labelled_by = [&](auto... accessibles) {
        char* wrong = gtk_test_accessible_check_relation(GTK_ACCESSIBLE(toggle), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                                         accessibles..., nullptr);
        const bool same = wrong == nullptr;
        g_free(wrong);
        return same;
    };
    if (labelled_by(menu_button, label)) return "button+date";
    if (labelled_by(label)) return "date";
    return "other";
}

int date_names() {
    adw_init();
    const vesk_spec::RendererFactory renderers[] = {&date_picker_renderer};
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build(renderers));
    constexpr std::uint8_t kInMenuButton = 0;
    ViewRef view = toolkit->create_view("vesk.piece.datepicker",
                                        std::any(DateProps{std::nullopt, std::nullopt, Date{2027, 2, 1}, true, kInMenuButton}), 1);
    GtkWidget* button = widget_of(view);
    if (!GTK_IS_MENU_BUTTON(button)) return 1;
    AccessibilityRecord caption;
    caption.label = "Departure";
    toolkit->set_accessible_identity(view, caption);
    print("DATE-NAME built " + date_toggle_names(button));
    toolkit->update_view(view, "vesk.piece.datepicker", std::any(DateUpdate{DateUpdate::Value{Date{2027, 3, 9}}}), nullptr);
    print("DATE-NAME moved " + date_toggle_names(button));
    return 0;
}

int cover_readers() {
    adw_init();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    GtkWidget* content = g_object_ref_sink(gtk_fixed_new());
    toolkit->set_content(content);
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(page), gtk_button_new_with_label("under the cover"));
    gtk_fixed_put(GTK_FIXED(content), page, 0, 0);
    // A page whose own node keeps it from assistive technology.
    GtkWidget* hidden_page = gtk_label_new("decoration");
    gtk_fixed_put(GTK_FIXED(content), hidden_page, 0, 0);
    AccessibilityRecord hides;
    hides.flag_a = 1;
    toolkit->set_accessible_identity(GtkView::retain(hidden_page), hides);
    GtkWidget* lower = g_object_ref_sink(build_cover(std::any(CoverProps{}), 70));
    GtkWidget* upper = g_object_ref_sink(build_cover(std::any(CoverProps{}), 71));
    const auto show = [&](GtkWidget* cover) { update_cover(*toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}})); };
    const auto dismiss = [&](GtkWidget* cover) { update_cover(*toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}})); };
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"none", [] {}},
        {"lower-shown", [&] { show(lower); }},
        {"upper-shown", [&] { show(upper); }},
        {"upper-dismissed", [&] { dismiss(upper); }},
        {"lower-dismissed", [&] { dismiss(lower); }},
    };
    for (const auto& [name, act] : steps) {
        act();
        print(std::string("HIDDEN ") + name + " " + hidden_state(page) + " " + hidden_state(hidden_page) + " " +
              hidden_state(lower));
    }
    g_object_unref(upper);
    g_object_unref(lower);
    g_object_unref(content);
    return 0;
}

std::string calendar_day_of(GtkWidget* calendar) {
    GDateTime* shown = gtk_calendar_get_date(GTK_CALENDAR(calendar));
    if (shown == nullptr) return "none";
    const std::string text = fmt::format("{:04}-{:02}-{:02}", g_date_time_get_year(shown), g_date_time_get_month(shown),
                                         g_date_time_get_day_of_month(shown));
    g_date_time_unref(shown);
    return text;
}

int date_days(int argc, char** argv) {
    adw_init();
    const vesk_spec::RendererFactory renderers[] = {&date_picker_renderer};
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build(renderers));
    constexpr std::uint8_t kInline = 2;
    // The zone GLib took: without its data it takes UTC, whatever TZ says.
    GTimeZone* zone = g_time_zone_new_local();
    print(std::string("ZONE ") + g_time_zone_get_identifier(zone));
    g_time_zone_unref(zone);
    for (int i = 2; i < argc; ++i) {
        const std::optional<Date> date = parse_date(argv[i]);
        if (!date) {
            print(std::string("DAY ") + argv[i] + " unreadable");
            continue;
        }
        ViewRef built = toolkit->create_view("vesk.piece.datepicker", std::any(DateProps{std::nullopt, std::nullopt, *date, true, kInline}), 1);
        ViewRef moved = toolkit->create_view("vesk.piece.datepicker", std::any(DateProps{std::nullopt, std::nullopt, Date{2000, 6, 15}, true, kInline}), 2);
        toolkit->update_view(moved, "vesk.piece.datepicker", std::any(DateUpdate{DateUpdate::Value{*date}}), nullptr);
        print(std::string("DAY ") + argv[i] + " " + calendar_day_of(widget_of(built)) + " " + calendar_day_of(widget_of(moved)));
    }
    return 0;
}

int header_names() {
    adw_init();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    const Icon add{Icon::Symbol{0}};
    auto item = [&](std::string label, ToolbarItemKind kind) {
        ToolbarItem made;
        made.id = label;
        made.label = std::move(label);
        made.icon = add;
        made.kind = std::move(kind);
        return made;
    };
    ToolbarItemKind::Segmented choices;
    choices.segments = {{"List", add}, {"Grid", add}};
    const std::pair<const char*, ToolbarItem> items[] = {
        {"button", item("Add", {ToolbarItemKind::Button{}})},
        {"toggle", item("Toggle Sidebar", {ToolbarItemKind::Toggle{}})},
        {"menu", item("More", {ToolbarItemKind::Menu{}})},
    };
    auto suppress = std::make_shared<bool>(false);
    for (const auto& [kind, made] : items) {
        GtkWidget* widget = g_object_ref_sink(header_item_widget(made, suppress));
        print(std::string("NAME ") + kind + " " + accessible_label(widget, made.label));
        g_object_unref(widget);
    }
    GtkWidget* box = g_object_ref_sink(header_item_widget(item("Mode", {choices}), suppress));
    std::size_t index = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(box); c != nullptr; c = gtk_widget_get_next_sibling(c), ++index)
        print("NAME segment " + accessible_label(c, choices.segments[index].label));
    g_object_unref(box);
    return 0;
}

// --- Tray, pixmaps and launcher ---
// "shell-bus ASSET...": for each asset name (and for no icon) prints
// "ICON <name or -> <count> <w>x<h>... <first pixel of the last pixmap in hex>",
// then "LAUNCHER <id>", shows one status item twice, prints "SUPPORT <answer>"
// and sends two launcher updates; log lines are printed as they come.
int shell_bus(int argc, char** argv) {
    adw_init();
    static PrintingLogger logger;
    (void)vesk_process::set_logger(&logger);
    vesk_process::set_max_level(vesk_process::Level::Trace);
    auto describe = [](const StatusItemDescription& item) {
        const TrayIcon icon = resolve_tray_icon(item);
        std::string line = "ICON " + (icon.name.empty() ? std::string("-") : icon.name) + " " +
                           std::to_string(icon.pixmaps.size());
        for (const auto& pixmap : icon.pixmaps)
            line += " " + std::to_string(pixmap.width) + "x" + std::to_string(pixmap.height);
        if (!icon.pixmaps.empty() && !icon.pixmaps.back().pixels.empty())
            line += " " + fmt::format("{:08x}", icon.pixmaps.back().pixels.front());
        print(line);
    };
    describe(StatusItemDescription{});
    for (int i = 2; i < argc; ++i) {
        StatusItemDescription item;
        item.icon.value = StatusItemIcon::Asset{argv[i]};
        describe(item);
    }
    print("LAUNCHER " + launcher_application_id());
    StatusItemDescription item;
    item.id = "tray";
    set_status_items({item});
    set_status_items({item});
    print(std::string("SUPPORT ") + std::string(cap_support_name(status_item_supported())));
    vesk_platform_linux::LauncherProps props;
    props.count = 3;
    update_launcher_entry(props);
    update_launcher_entry(props);
    print("DONE");
    return 0;
}

// "drag-source [garbled]": another application for the drop tests: a
// 200 × 200 window at the screen's origin whose whole area drags the
// "text/plain" bytes "plain words", with "garbled" beside transfer bytes
// that do not decode.
// Prints "READY" once mapped and runs until stopped.
int drag_source_mode(int argc, char** argv) {
    adw_init();
    const std::string_view kind = argc > 2 ? argv[2] : "";
    GtkWidget* window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), false);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 200, 200);
    gtk_window_set_child(GTK_WINDOW(window), area);
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    GdkContentProvider* content = nullptr;
    if (kind == "garbled") {
        // Another program's transfer bytes this one cannot decode, beside
        // plain text.
        static const char kGarbled[] = "VESKDND\x02 not a payload";
        GBytes* garbled = g_bytes_new_static(kGarbled, sizeof kGarbled - 1);
        GBytes* plain = g_bytes_new_static("plain words", 11);
        GdkContentProvider* parts[] = {gdk_content_provider_new_for_bytes("application/vnd.vesk.transfer", garbled),
                                       gdk_content_provider_new_for_bytes("text/plain", plain)};
        g_bytes_unref(garbled);
        g_bytes_unref(plain);
        content = gdk_content_provider_new_union(parts, 2);
    } else {
        GBytes* bytes = g_bytes_new_static("plain words", 11);
        content = gdk_content_provider_new_for_bytes("text/plain", bytes);
        g_bytes_unref(bytes);
    }
    gtk_drag_source_set_content(source, content);
    g_object_unref(content);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(source));
    gtk_window_present(GTK_WINDOW(window));
    while (!gtk_widget_get_mapped(area)) g_main_context_iteration(nullptr, TRUE);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    print("READY");
    while (true) g_main_context_iteration(nullptr, TRUE);
}

// "launcher-later SOCKET": a badge of 5 while the bus address names a
// socket nobody listens on yet; prints "FIRST", waits up to 10 s for the
// socket to appear, then changes the progress; log lines are printed.
int launcher_later(int argc, char** argv) {
    if (argc < 3) return 2;
    static PrintingLogger logger;
    (void)vesk_process::set_logger(&logger);
    vesk_process::set_max_level(vesk_process::Level::Trace);
    vesk_platform_linux::LauncherProps props;
    props.count = 5;
    update_launcher_entry(props);
    print("FIRST");
    for (int i = 0; i < 1000 && !std::filesystem::exists(argv[2]); ++i) g_usleep(10000);
    g_usleep(200000);
    props = current_launcher_props();
    props.progress = 0.5;
    update_launcher_entry(props);
    print("DONE");
    return 0;
}

// "launcher-lost SOCKET": a badge of 1 over the running bus, then "SENT";
// once the socket has gone, a badge of 2, then "LOST"; once it is back,
// a progress of 0.5, then "DONE". Log lines are printed.
int launcher_lost(int argc, char** argv) {
    if (argc < 3) return 2;
    static PrintingLogger logger;
    (void)vesk_process::set_logger(&logger);
    vesk_process::set_max_level(vesk_process::Level::Trace);
    const auto wait_for_socket = [&](bool present) {
        for (int i = 0; i < 1000 && std::filesystem::exists(argv[2]) != present; ++i) g_usleep(10000);
        // The reader thread sees the old bus end, or the new one starts
        // accepting, a moment after the file changes.
        g_usleep(200000);
    };
    vesk_platform_linux::LauncherProps props = current_launcher_props();
    props.count = 1;
    update_launcher_entry(props);
    print("SENT");
    wait_for_socket(false);
    props = current_launcher_props();
    props.count = 2;
    update_launcher_entry(props);
    print("LOST");
    wait_for_socket(true);
    props = current_launcher_props();
    props.progress = 0.5;
    update_launcher_entry(props);
    print("DONE");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "bare") return bare(false);
    if (mode == "bare-open") return bare(true);
    if (mode == "framework") return framework();
    if (mode == "bare-labels") return bare_labels();
    if (mode == "framework-labels") return framework_labels();
    if (mode == "run") return run_mode();
    if (mode == "capture") return capture_mode();
    if (mode == "pressed") return pressed();
    if (mode == "header-names") return header_names();
    if (mode == "cover-readers") return cover_readers();
    if (mode == "date-names") return date_names();
    if (mode == "tooltip-descriptions") return tooltip_descriptions();
    if (mode == "icons") return icons(argc, argv);
    if (mode == "svg") return svg_mode();
    if (mode == "pictures") return pictures_mode(argc, argv);
    if (mode == "machine-text") return machine_text(argc, argv);
    if (mode == "date-days") return date_days(argc, argv);
    if (mode == "close") {
        const std::string_view how = argc > 2 ? argv[2] : "";
        return close_mode(how == "held" || how == "key", how == "key");
    }
    if (mode == "layout") {
        const std::string_view extra = argc > 2 ? argv[2] : "";
        return layout(extra == "long-button"       ? LongTitle::Button
                      : extra == "long-disclosure" ? LongTitle::Disclosure
                                                   : LongTitle::None);
    }
    if (mode == "shell-bus") return shell_bus(argc, argv);
    if (mode == "drag-source") return drag_source_mode(argc, argv);
    if (mode == "launcher-later") return launcher_later(argc, argv);
    if (mode == "launcher-lost") return launcher_lost(argc, argv);
    return 2;
}
