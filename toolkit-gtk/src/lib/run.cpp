// Toolkit::run: the application's own fonts, the AdwApplication with its
// signals, the command line's documents after "--", and the one activation
// that builds the main window and mounts the tree (later ones present it).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "vesk/core/documents/command_line.h"
#include "vesk/core/documents/open_documents.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/log.h"
#include "vesk/process/utf8.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/style_refresh.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/run_arguments.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/icon_theme_preload.h"
#include "vesk/toolkit_gtk/shell/theme.h"
#include "windows.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk";

// What the first activation consumes; later activations find it empty.
struct Activation {
    GtkToolkit* toolkit = nullptr;
    MountCallback mount;
    std::optional<AppConfig> config;
};

// A link handed over by another program may carry line breaks and other
// control characters: they are shown escaped, so that the line stays one
// line and cannot pass for another record.
std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        std::string quoted;
        for (char c : items[i]) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        out += '"' + printable_link(quoted) + '"';
    }
    return out + "]";
}

// GIO reads an argument that starts with a letter and has a ":" after
// letters, digits, "+", "-" or "." as a URI, whatever the disk holds.
bool gio_reads_as_uri(std::string_view text) {
    if (text.empty() || !g_ascii_isalpha(text.front())) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return true;
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

bool names_regular_file(const std::string& text) {
    struct stat info {};
    return ::stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The host of a "file://" URI (empty for none); none for any other text.
std::optional<std::string_view> file_uri_host(std::string_view text) {
    constexpr std::string_view kPrefix = "file://";
    if (text.size() < kPrefix.size() || !equal_ignoring_case(text.substr(0, kPrefix.size()), kPrefix))
        return std::nullopt;
    const std::string_view rest = text.substr(kPrefix.size());
    return rest.substr(0, rest.find('/'));
}

bool names_this_machine(std::string_view host) {
    return host.empty() || equal_ignoring_case(host, "localhost") || equal_ignoring_case(host, g_get_host_name());
}

// Bytes outside ASCII written as "%" and two hexadecimal digits, as a URI
// carries them.
std::string percent_encode_high_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) out += c;
        else out += fmt::format("%{:02X}", byte);
    }
    return out;
}

// What this start had for a display, for the line that says none opened.
std::string missing_display_reason() {
    const auto value = [](const char* name) -> std::optional<std::string> {
        const char* text = std::getenv(name);
        if (text == nullptr || text[0] == '\0') return std::nullopt;
        return printable_link(text);
    };
    const std::optional<std::string> wayland = value("WAYLAND_DISPLAY");
    const std::optional<std::string> x11 = value("DISPLAY");
    std::string reason;
    if (!wayland && !x11) {
        reason = "neither WAYLAND_DISPLAY nor DISPLAY is set";
    } else {
        reason = "none could be opened (";
        if (wayland) reason += "WAYLAND_DISPLAY=" + *wayland;
        if (wayland && x11) reason += ", ";
        if (x11) reason += "DISPLAY=" + *x11;
        reason += ")";
    }
    if (const std::optional<std::string> backend = value("GDK_BACKEND")) reason += " with GDK_BACKEND=" + *backend;
    return reason;
}

}  // namespace

std::vector<std::string> run_arguments(const std::vector<std::string>& documents) {
    std::vector<std::string> argv{"vesk"};
    if (documents.empty()) return argv;
    argv.emplace_back("--");
    for (const std::string& document : documents) {
        // An empty argument names nothing, but GLib opens the current
        // folder for it; the core drops empty texts as well.
        if (document.empty()) continue;
        // GLib drops the host of a file URI and opens the path on this
        // machine: "file://server/srv/report.txt" would open a local
        // /srv/report.txt, a file nobody named.
        if (const std::optional<std::string_view> host = file_uri_host(document); host && !names_this_machine(*host)) {
            VESK_WARN(kTarget, "not opening {}: it names a file on another computer ({})", printable_link(document),
                      printable_link(*host));
            continue;
        }
        // GLib keeps the "--" as a file of that name when an argument after
        // it starts with "-", and takes a relative file such as
        // "notes:draft.txt" for a URI, which the running instance then
        // resolves against its own folder or routes as a link. Spelt from
        // "./", each is the same file, read here, where it was named.
        const bool relative_file = document.front() != '/' &&
                                   (document.front() == '-' ||
                                    (gio_reads_as_uri(document) && names_regular_file(document)));
        if (relative_file) {
            argv.push_back("./" + document);
        } else if (gio_reads_as_uri(document) && !vesk_process::is_valid_utf8(document)) {
            // A second start hands the running instance its links as D-Bus
            // text, which must be UTF-8: GLib sends "[Invalid UTF-8]" in
            // place of any other. Escaped, the link keeps its bytes.
            argv.push_back(percent_encode_high_bytes(document));
        } else {
            argv.push_back(document);
        }
    }
    if (argv.size() == 2) argv.pop_back();
    return argv;
}

void GtkToolkit::run(const AppConfig& config, const MountRequest& mount) {
    run_with(config, [mount](GtkToolkit&, const ViewRef& content, double width, double height) {
        mount(content, width, height);
    });
}

void GtkToolkit::run_with(const AppConfig& config, MountCallback mount) {
    register_app_fonts();
    const std::string id = application_id();
    // An application that names itself gets that name as its window class
    // (WM_CLASS on X11) and window icon, so that the desktop matches its
    // windows with its desktop entry; the others keep the program name.
    const bool named = id != kBuiltInApplicationId;
    if (named) g_set_prgname(id.c_str());
    AdwApplication* application = adw_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);

    connect_signal<GApplication*, gpointer, gint, gchar*>(
        application, "open", [](GApplication* app, gpointer files, gint count, gchar*) {
            std::vector<std::string> uris;
            auto** list = static_cast<GFile**>(files);
            for (gint i = 0; i < count; ++i) {
                char* uri = g_file_get_uri(list[i]);
                uris.emplace_back(uri ? uri : "");
                g_free(uri);
            }
            VESK_DEBUG(kTarget, "gtk: open request {}", debug_list(uris));
            queue_open_documents(std::move(uris));
            g_application_activate(app);
        });
    // The primary instance opens its display as it starts up, and GTK,
    // finding none, ends the process with a line that names nothing when no
    // display is set ("cannot open display: "), after which the exit hooks
    // report a clean exit. It is opened here first, once the start is known
    // to be the primary one (a start that hands itself to a running copy
    // needs no display), so that a failed start says what was missing and
    // ends as a failure, with nothing claiming otherwise.
    connect_signal<GApplication*, GParamSpec*>(application, "notify::is-registered", [id](GApplication* app, GParamSpec*) {
        if (!g_application_get_is_registered(app) || g_application_get_is_remote(app) || gtk_init_check()) return;
        VESK_ERROR(kTarget, "{} cannot start without a display: {}", id, missing_display_reason());
        std::fflush(nullptr);
        std::_Exit(1);
    });
    // Only the primary instance starts up: a start that finds the
    // application running hands it its activation and documents instead.
    auto started_up = std::make_shared<bool>(false);
    connect_signal<GApplication*>(application, "startup", [named, started_up](GApplication* app) {
        *started_up = true;
        theme_startup(ADW_APPLICATION(app));
        if (named) use_application_icon(g_application_get_application_id(app));
        // After the last change to the theme at start-up, before the first
        // window asks it for an icon.
        start_icon_theme_preload(gdk_display_get_default());
    });
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    connect_signal<GSimpleAction*, GVariant*>(quit, "activate", [application](GSimpleAction*, GVariant*) {
        g_application_quit(G_APPLICATION(application));
    });
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
    const char* accels[] = {"<Primary>q", nullptr};
    gtk_application_set_accels_for_action(GTK_APPLICATION(application), "app.quit", accels);
    // Memory pressure reaches the application's caches as a lifecycle
    // phase. The monitor lives as long as the process and is watched once,
    // however often the application runs.
    static const bool watching_memory = [] {
        GMemoryMonitor* monitor = g_memory_monitor_dup_default();
        if (monitor == nullptr) return false;
        connect_signal<GMemoryMonitor*, GMemoryMonitorWarningLevel>(
            monitor, "low-memory-warning", [](GMemoryMonitor*, GMemoryMonitorWarningLevel) {
                emit_node_event(kApplicationNode, event::LifecyclePhase{LifecyclePhase::DidReceiveMemoryWarning});
            });
        return true;
    }();
    static_cast<void>(watching_memory);
    connect_signal<GApplication*>(application, "shutdown", [](GApplication*) {
        emit_node_event(kApplicationNode, event::LifecyclePhase{LifecyclePhase::WillTerminate});
    });

    auto activation = std::make_shared<vesk_process::BorrowCell<Activation>>();
    {
        auto record = activation->borrow_mut();
        record->toolkit = this;
        record->mount = std::move(mount);
        record->config = config;
    }
    connect_signal<GApplication*>(application, "activate", [activation](GApplication* app) {
        GtkToolkit* toolkit = nullptr;
        MountCallback callback;
        std::optional<AppConfig> taken;
        {
            auto record = activation->borrow_mut();
            if (!record->config) {
                // A later activation (the program started again, or a
                // document or link handed to the running instance) builds
                // nothing, but the person asked for the application: its
                // main window comes back and to the front, hidden or not.
                if (record->toolkit != nullptr && record->toolkit->content() != nullptr)
                    if (GtkRoot* root = gtk_widget_get_root(record->toolkit->content()); GTK_IS_WINDOW(root))
                        gtk_window_present(GTK_WINDOW(root));
                return;
            }
            taken = std::move(record->config);
            record->config.reset();
            toolkit = record->toolkit;
            callback = std::move(record->mount);
        }
        detail::setup_main_window(*toolkit, *taken, callback, ADW_APPLICATION(app));
    });

    std::vector<std::string> arguments = run_arguments(open_documents_from_args());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status =
        g_application_run(G_APPLICATION(application), static_cast<int>(arguments.size()), argv.data());
    // A start that found the application running handed it its activation
    // and documents and ends here (GLib says nothing of it). Said, or
    // whoever started it (a second terminal, a script with a port or a deep
    // link for this start) sees it end at once with no word of why nothing
    // it asked for happened.
    if (status == 0 && !*started_up) {
        VESK_INFO(kTarget,
                  "{} is already running: this start was handed to it and ends here; what this start's "
                  "environment asks for applies only to a copy started with it",
                  id);
    } else if (!*started_up) {
        // GLib could not register: the name's owner did not answer as a
        // copy of this application would (it hangs, or it is another
        // program). Its own line ("Failed to register: Timeout was
        // reached") names no culprit, and no window ever shows.
        VESK_ERROR(kTarget,
                   "{} did not start: another program holds its name on the session bus and does not "
                   "answer as a running copy of it (a copy that is not responding, or another application "
                   "with this id)",
                   id);
        // Nothing ran, so nothing may look as if it had: the start ends as a
        // failure, and without the exit hooks' clean-exit line.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    finish_icon_theme_preload();

    g_action_map_remove_action(G_ACTION_MAP(application), "quit");
    g_object_unref(quit);
    g_object_unref(application);
}

}  // namespace vesk_toolkit_gtk
