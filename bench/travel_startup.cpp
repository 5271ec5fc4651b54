// Vesk Travel started as a person starts it: the real vesk-travel program,
// accessibility on, the bundled offline map, in a fresh home, under the
// private display and bus of testing/with-display-bus; beside it the peer,
// a bare AdwApplicationWindow with one label at the program's size (the
// backend's test helper in its "bare-open" mode), in the same environment.
//
// Both are watched from outside, the same way: the first frame is the first
// damage the X server reports on a top-level window the child made (the
// program draws nothing before its first frame), and the resident size is
// read from /proc 5 s after the spawn. The pairs alternate (peer, then the
// program) so that both see the same machine; printed are the medians with
// their spread, the ratio of first frames (meant to stay within 1.2) and the
// difference in resident size (meant to stay within 25 MiB).

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display_bus.h"

extern char** environ;

namespace {

constexpr int kPairs = 5;
constexpr auto kResidentAfter = std::chrono::seconds(5);
constexpr auto kFrameLimit = std::chrono::seconds(30);

using Clock = std::chrono::steady_clock;

struct Start {
    double first_frame_s = 0;  // spawn to the first damage; 0 when none came
    double resident_mib = 0;   // 5 s after the spawn
};

std::vector<Start> g_peer;
std::vector<Start> g_app;

// Windows may go before the damage object made for them does: errors about
// them are expected and ignored.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

double resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// The environment of a child: this process's, with `set` over it and
// `unset` removed.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& set,
                                           const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (set.count(name) != 0 || std::find(unset.begin(), unset.end(), name) != unset.end()) continue;
        env.push_back(text);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    return env;
}

std::optional<Start> start_once(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    XSetErrorHandler(ignore_x_errors);
    int damage_event = 0;
    int damage_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    // Accessibility as a person has it: the wrapper turns it off for tests.
    const std::vector<std::string> env = child_environment(set, {"NO_AT_BRIDGE", "GTK_A11Y"});
    std::vector<char*> env_pointers;
    for (const std::string& entry : env) env_pointers.push_back(const_cast<char*>(entry.c_str()));
    env_pointers.push_back(nullptr);
    std::vector<char*> arg_pointers;
    for (const std::string& arg : argv) arg_pointers.push_back(const_cast<char*>(arg.c_str()));
    arg_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto spawned = Clock::now();
    const int failed = posix_spawn(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        XCloseDisplay(display);
        return std::nullopt;
    }

    Start start;
    std::vector<Damage> damages;
    const int fd = ConnectionNumber(display);
    while (start.first_frame_s == 0 && Clock::now() - spawned < kFrameLimit) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                // Watched from its creation on, before it can be mapped.
                damages.push_back(XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty));
                XFlush(display);
            } else if (event.type == damage_event + XDamageNotify) {
                start.first_frame_s = std::chrono::duration<double>(Clock::now() - spawned).count();
                break;
            }
        }
        if (start.first_frame_s != 0) break;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    for (Damage damage : damages) XDamageDestroy(display, damage);
    XCloseDisplay(display);

    std::this_thread::sleep_until(spawned + kResidentAfter);
    start.resident_mib = resident_mib(pid);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (start.first_frame_s == 0) return std::nullopt;
    return start;
}

// The median and the spread of one figure over the runs.
struct Figure {
    double median = 0;
    double low = 0;
    double high = 0;
};

template <typename Get>
Figure figure(const std::vector<Start>& runs, Get get) {
    std::vector<double> values;
    for (const Start& run : runs) values.push_back(get(run));
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void BM_startup_pairs(benchmark::State& state) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("vesk-travel-startup-" + std::to_string(::getpid()));
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            // A fresh home each time: the program's first start, its folders
            // and configuration made anew, as for a new user.
            std::filesystem::remove_all(home);
            std::filesystem::create_directories(home);
            const std::map<std::string, std::string> env = {
                {"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"VESK_MAP_STYLE", "bundled"}};
            const std::optional<Start> peer = start_once({VESK_GTK_CHILD, "bare-open"}, env);
            const std::optional<Start> app = start_once({VESK_TRAVEL_PROGRAM}, env);
            if (!peer || !app) {
                std::filesystem::remove_all(home);
                state.SkipWithError("a child showed no frame within 30 s");
                return;
            }
            g_peer.push_back(*peer);
            g_app.push_back(*app);
        }
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_startup_pairs)->Name("startup_pairs")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_TRAVEL_STARTUP_WRAPPED", "travel_startup");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (!g_peer.empty() && g_peer.size() == g_app.size()) {
        auto frame = [](const Start& s) { return s.first_frame_s * 1000.0; };
        auto resident = [](const Start& s) { return s.resident_mib; };
        const Figure peer_frame = figure(g_peer, frame);
        const Figure app_frame = figure(g_app, frame);
        const Figure peer_rss = figure(g_peer, resident);
        const Figure app_rss = figure(g_app, resident);
        std::printf("first frame, median of %zu alternating runs: bare window %.0f ms (%.0f-%.0f), Vesk Travel "
                    "%.0f ms (%.0f-%.0f), ratio %.2f (meant to stay within 1.2)\n",
                    g_peer.size(), peer_frame.median, peer_frame.low, peer_frame.high, app_frame.median,
                    app_frame.low, app_frame.high, app_frame.median / peer_frame.median);
        std::printf("resident size 5 s after the start: bare window %.1f MiB (%.1f-%.1f), Vesk Travel %.1f MiB "
                    "(%.1f-%.1f), difference %+.1f MiB (meant to stay within 25)\n",
                    peer_rss.median, peer_rss.low, peer_rss.high, app_rss.median, app_rss.low, app_rss.high,
                    app_rss.median - peer_rss.median);
    }
    benchmark::Shutdown();
    return 0;
}
