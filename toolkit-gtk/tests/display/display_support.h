#pragma once
// What the backend's display tests share: an event recorder for the sink,
// a loop driver with a 10-second limit, a run of the application that plays
// a scenario after the first activation, and child processes with an
// environment of their choosing.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtest/gtest.h>

#include "vesk/core/tree/node_event.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/process/log.h"
#include "vesk/testing/child_process.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace vesk_toolkit_gtk::testing {

// How many unblocked handlers `instance` has for `signal` of `type`: each
// found is blocked so that the next search passes it, then all are
// unblocked again.
inline std::size_t connected_handlers(gpointer instance, const char* signal, GType type) {
    const guint id = g_signal_lookup(signal, type);
    const auto mask = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    std::vector<gulong> found;
    while (gulong handler = g_signal_handler_find(instance, mask, id, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(instance, handler);
        found.push_back(handler);
    }
    for (gulong handler : found) g_signal_handler_unblock(instance, handler);
    return found.size();
}

// The program's logger, registered on first use; keeps every record.
class LogCapture final : public vesk_process::Logger {
public:
    struct Line {
        vesk_process::Level level;
        std::string target;
        std::string message;
    };
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(target), std::string(message)});
    }
    void flush() override {}
    std::vector<Line> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }
    // Lines of one target whose message contains `part`.
    std::vector<Line> matching(std::string_view target, std::string_view part) {
        std::vector<Line> out;
        for (Line& line : take())
            if (line.target == target && line.message.find(part) != std::string::npos) out.push_back(line);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Line> lines_;
};

inline LogCapture& capture_log() {
    static LogCapture logger;
    static const bool registered = vesk_process::set_logger(&logger);
    (void)registered;
    vesk_process::set_max_level(vesk_process::Level::Trace);
    logger.take();
    return logger;
}

// GTK and libadwaita, initialised once for the program.
inline void ensure_gtk() {
    static const bool initialised = [] {
        adw_init();
        return true;
    }();
    (void)initialised;
}

// The messages GTK logged at `level` (a warning or a critical) while the
// program runs. GLib takes one log writer per process: this one, installed
// at the first call, keeps both levels and passes every record on.
inline std::vector<std::string>& gtk_logged(GLogLevelFlags level) {
    static std::vector<std::string> warnings;
    static std::vector<std::string> criticals;
    static const bool installed = [] {
        g_log_set_writer_func(
            +[](GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
                std::vector<std::string>* kept = (flags & G_LOG_LEVEL_CRITICAL)  ? &criticals
                                                 : (flags & G_LOG_LEVEL_WARNING) ? &warnings
                                                                                 : nullptr;
                for (gsize i = 0; kept != nullptr && i < count; ++i)
                    if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0)
                        kept->emplace_back(static_cast<const char*>(fields[i].value));
                return g_log_writer_default(flags, fields, count, nullptr);
            },
            nullptr, nullptr);
        return true;
    }();
    (void)installed;
    return (level & G_LOG_LEVEL_CRITICAL) ? criticals : warnings;
}

// The warnings and criticals GTK logged since it was made, warnings first.
class GtkComplaints {
public:
    std::vector<std::string> since() const {
        std::vector<std::string> seen;
        for (const auto& [level, start] :
             {std::pair{G_LOG_LEVEL_WARNING, warnings_}, std::pair{G_LOG_LEVEL_CRITICAL, criticals_}}) {
            const std::vector<std::string>& logged = gtk_logged(level);
            seen.insert(seen.end(), logged.begin() + static_cast<std::ptrdiff_t>(start), logged.end());
        }
        return seen;
    }

private:
    std::size_t warnings_ = gtk_logged(G_LOG_LEVEL_WARNING).size();
    std::size_t criticals_ = gtk_logged(G_LOG_LEVEL_CRITICAL).size();
};

inline constexpr std::uint64_t kApp = std::numeric_limits<std::uint64_t>::max();

struct Recorded {
    std::uint64_t node;
    vesk_core::NodeEvent event;
};

// The sink's events in order.
struct EventLog {
    std::vector<Recorded> events;

    vesk_core::EventSink sink() {
        return [this](std::uint64_t node, vesk_core::NodeEvent event) { events.push_back({node, std::move(event)}); };
    }
    template <typename K>
    std::vector<Recorded> of_kind() const {
        std::vector<Recorded> out;
        for (const Recorded& r : events)
            if (r.event.is<K>()) out.push_back(r);
        return out;
    }
};

// A fresh backend without renderers whose events land in `log_`.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink(log_.sink());
    }
    // The sink is the thread's, and `log_` goes with the test: a window an
    // earlier test left open reported into it during later tests.
    ~BackendTest() override {
        if (toolkit_) toolkit_->set_event_sink({});
    }
    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
};

// Iterates the default main context until `done` holds or 10 s pass.
// A label of the given size that counts in `*clicks` the primary presses it
// takes: beside a popover's anchor, it shows whether the window still
// takes clicks.
inline GtkWidget* counting_label(int width, int height, int* clicks) {
    GtkWidget* label = gtk_label_new("beside");
    gtk_widget_set_size_request(label, width, height);
    GtkGesture* primary = gtk_gesture_click_new();
    g_signal_connect_swapped(primary, "pressed", G_CALLBACK(+[](int* n) { ++*n; }), clicks);
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(primary));
    return label;
}

inline bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        if (!done()) g_usleep(1000);
    }
    return true;
}

// Objects watched until they are finalized; those still alive at the end
// are let go unwatched.
class FinalizeWatch {
public:
    FinalizeWatch() = default;
    ~FinalizeWatch() {
        for (GObject* object : alive_) g_object_weak_unref(object, gone, this);
    }
    FinalizeWatch(const FinalizeWatch&) = delete;
    FinalizeWatch& operator=(const FinalizeWatch&) = delete;

    void watch(gpointer object) {
        if (alive_.insert(G_OBJECT(object)).second) g_object_weak_ref(G_OBJECT(object), gone, this);
    }
    // The menu model and every section and submenu linked from it.
    void watch_menu(GMenuModel* menu) {
        watch(menu);
        for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
            GMenuLinkIter* links = g_menu_model_iterate_item_links(menu, i);
            GMenuModel* linked = nullptr;
            while (g_menu_link_iter_get_next(links, nullptr, &linked)) {
                watch_menu(linked);
                g_object_unref(linked);
            }
            g_object_unref(links);
        }
    }
    std::size_t alive() const { return alive_.size(); }
    std::size_t finalized() const { return finalized_; }

private:
    static void gone(gpointer data, GObject* object) {
        auto* self = static_cast<FinalizeWatch*>(data);
        self->alive_.erase(object);
        ++self->finalized_;
    }
    std::set<GObject*> alive_;
    std::size_t finalized_ = 0;
};

// Iterates for a while whatever happens (to see that nothing more comes).
inline void iterate_for(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
}

// Runs the application; after the first activation `scenario` runs on an
// idle with the toolkit and the content view, then the application quits.
// A run that does not end within 10 s is quit and reported.
struct AppRun {
    double mount_width = -1;
    double mount_height = -1;
    int mounts = 0;
    bool timed_out = false;
};

inline AppRun run_app(GtkToolkit& toolkit, vesk_core::AppConfig config,
                      std::function<void(GtkToolkit&, const vesk_core::ViewRef&)> scenario) {
    AppRun run;
    guint limit = g_timeout_add_seconds(10, +[](gpointer data) {
        auto* r = static_cast<AppRun*>(data);
        r->timed_out = true;
        if (GApplication* app = g_application_get_default()) g_application_quit(app);
        return G_SOURCE_REMOVE;
    }, &run);
    toolkit.run_with(config, [&](GtkToolkit& t, const vesk_core::ViewRef& content, double width, double height) {
        ++run.mounts;
        run.mount_width = width;
        run.mount_height = height;
        auto* job = new std::function<void()>([&t, content, &scenario] {
            scenario(t, content);
            t.quit();
        });
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        }, job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    });
    if (!run.timed_out) g_source_remove(limit);
    EXPECT_FALSE(run.timed_out) << "the application did not finish within 10 s";
    return run;
}

// A child process with its own environment; its standard output is read
// line by line.
using Child = vesk_testing::ChildProcess;

}  // namespace vesk_toolkit_gtk::testing
