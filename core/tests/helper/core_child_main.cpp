// A child program for the core's tests of what is settled once per process
// (the command-line flag, did-exit, the exit handler, forced reduced
// motion) or read from the environment. The test starts it with chosen
// arguments and environment and reads what it prints: results on standard
// output, log lines on standard error.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/app_dirs.h"
#include "vesk/core/core_state.h"
#include "vesk/core/documents/command_line.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/local_date.h"
#include "vesk/core/locale_environment.h"
#include "vesk/core/logger.h"
#include "vesk/core/main_tasks.h"
#include "vesk/core/memory_profile/memory_profile.h"
#include "vesk/core/present/presentations.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/platform_names.h"
#include "vesk/core/run.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/reactive/poster.h"
#include "vesk/core/theme.h"

extern char** environ;

namespace {

using namespace vesk_core;

void print(const std::string& line) { std::printf("%s\n", line.c_str()); }

std::string datetime_text(const LocalDateTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string hex(const Color& c) {
    auto byte = [](double v) { return static_cast<int>(v * 255.0 + 0.5); };
    return fmt::format("#{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b));
}

int run(std::string_view mode) {
    if (mode == "exit-twice") {
        install_logger();
        on_lifecycle(LifecyclePhase::DidExit, [] { print("did-exit handler"); });
        record_launch("Travel", std::string("1.0"));
        emit_lifecycle(LifecyclePhase::DidExit);
        emit_lifecycle(LifecyclePhase::DidExit);
        return 0;
    }
    if (mode == "exit-handler") {
        // The handler runs after main returns, when this thread's core
        // state is gone: it must neither rebuild it nor run handlers.
        install_logger();
        std::atexit(exit_handler);
        record_launch("Travel", std::nullopt);
        on_lifecycle(LifecyclePhase::DidExit, [] { print("did-exit handler"); });
        print("main returns");
        return 0;
    }
    if (mode == "app-id-at-exit") {
        // Registered before the id is stored, so it runs after whatever the
        // store set up for the process's end: the destructor of a static
        // settings object, or a worker saving late, sees the process then.
        std::atexit([] { print("at exit " + app_id()); });
        use_app_id("org.example.Notes");
        print("running " + app_id());
        return 0;
    }
    if (mode == "reduce-motion") {
        print(reduce_motion() ? "reduced" : "full");
        return 0;
    }
    if (mode == "documents") {
        for (const std::string& document : open_documents_from_args()) print("document " + document);
        print(fmt::format("again {}", open_documents_from_args().size()));
        return 0;
    }
    if (mode == "datetime") {
        print(datetime_text(local_datetime(0)));
        print(datetime_text(local_datetime(-1)));
        return 0;
    }
    if (mode == "zone-change") {
        // The user moves to another time zone while the program runs: the
        // zone is changed under it (this program has no other thread yet).
        print(datetime_text(local_datetime(0)));
        const char* next = std::getenv("NEXT_TZ");
        if (next == nullptr || ::setenv("TZ", next, 1) != 0) return 2;
        print(datetime_text(local_datetime(0)));
        return 0;
    }
    if (mode == "safe-area") {
        const SafeArea insets = initial_safe_area();
        print(fmt::format("{} {} {} {}", insets.top, insets.leading, insets.bottom, insets.trailing));
        return 0;
    }
    if (mode == "theme") {
        const Palette palette = theme_palette();
        print(fmt::format("{} {} {}", hex(palette.roles[0]), hex(palette.roles[3]), palette.dark ? "dark" : "light"));
        print(app_tint_from_env() ? "tint" : "no tint");
        return 0;
    }
    if (mode == "rtl") {
        print(is_rtl() ? "rtl" : "ltr");
        return 0;
    }
    if (mode == "clock") {
        const double first = monotonic_seconds();
        const double second = monotonic_seconds();
        print(fmt::format("{} {}", first < 0.001 ? "fresh" : "late", second >= first ? "rising" : "falling"));
        return 0;
    }
    if (mode == "memory-profile") {
        start_memory_profile();
        print(memory_profile_summary(1'000'000) ? "profiling" : "not profiling");
        return 0;
    }
    if (mode == "dialog-mode") {
        print(std::to_string(dialog_mode()));
        return 0;
    }
    if (mode == "launch-link") {
        print(launch_deep_link().value_or("none"));
        store_pending_deep_link("pending");
        print(launch_deep_link().value_or("none"));
        return 0;
    }
    if (mode == "locale-environment") {
        // What was dropped, then every locale variable left, in order.
        for (const std::string& name : drop_unusable_locale_variables()) print("dropped " + name);
        std::vector<std::string> kept;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (text.starts_with("LANG") || text.starts_with("LC_")) kept.emplace_back(text);
        }
        std::sort(kept.begin(), kept.end());
        for (const std::string& entry : kept) print("kept " + entry);
        return 0;
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}

// A launch over the mock toolkit: launch TOOLKIT END NAME [ARGUMENTS...].
// TOOLKIT is stored before `run` unless it is "-" (then run's "gtk" holds).
// END "return" quits the loop, "exit" ends the process inside it, once the
// launch's jobs have run. The route level prints what it is asked to show.
MockToolkit* g_mock = nullptr;
bool g_exit_inside = false;

void finish_after(int hops) {
    // Each hop goes to the back of the loop's queue, so what was posted
    // before (and what that posted) has run by the last one.
    vesk_reactive::post_main([hops] {
        if (hops > 0) {
            finish_after(hops - 1);
        } else if (g_exit_inside) {
            std::fflush(stdout);
            std::exit(0);
        } else {
            g_mock->quit();
        }
    });
}

class RoutePrinter final : public RootPiece {
public:
    NodeId build(NodeId parent) && override {
        auto level = std::make_shared<RouteHandler>();
        level->open = [](std::string_view segment) {
            print("route " + std::string(segment));
            return true;
        };
        level->current_segment = [] { return std::string(); };
        level->path = [] { return std::vector<std::string>{}; };
        level->is_active = [] { return true; };
        level->push = [](std::string_view) { return false; };
        register_route_handler(level);
        return parent;
    }
};

int launch(int argc, char** argv) {
    if (argc < 5) return 2;
    if (std::string_view(argv[2]) != "-") store_toolkit_name(argv[2]);
    g_exit_inside = std::string_view(argv[3]) == "exit";
    on_lifecycle(LifecyclePhase::DidLaunch, [] { finish_after(20); });
    auto mock = std::make_unique<MockToolkit>();
    g_mock = mock.get();
    AppConfig config;
    config.name = argv[4];
    vesk_core::run(std::move(mock), std::move(config), [] { return std::make_unique<RoutePrinter>(); });
    print("run returned");
    return 0;
}

// The local fields of each Unix time given after the mode, one a line.
int datetime_at(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        std::int64_t seconds = 0;
        const std::string_view text(argv[i]);
        if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc()) return 2;
        print(datetime_text(local_datetime(seconds)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string_view mode(argv[1]);
    const int status = mode == "launch" ? launch(argc, argv) : mode == "datetime-at" ? datetime_at(argc, argv) : run(mode);
    std::fflush(stdout);
    return status;
}
