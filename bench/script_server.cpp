// One automation round trip over the real server beside a bare loopback
// line echo with the same thread hop.
//
// - script_server_round_trip: a client sends one id_mounted request line to
//   the automation server (serve_scripts on 127.0.0.1) and reads the reply.
//   The server reads the line, checks the token, hops to the user-interface
//   thread (the mock toolkit's GLib loop, launched with `run`), runs the
//   step there and writes the reply.
// - loopback_echo_with_idle_hop, the peer: a thread reads one line from a
//   loopback socket, hands it to the same GLib loop with one g_idle_add,
//   waits for the callback and writes the line back.
// After the runs the program prints the ratio; it is meant to stay within
// 1.5.

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ratio_reporter.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/platform_names.h"
#include "vesk/core/run.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/poster.h"
#include "vesk/script/server.h"

namespace {

constexpr const char* kToken = "bench-token";

class EmptyRoot final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override { return parent; }
};

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends `line` and reads up to the next line feed.
bool round_trip(int fd, const std::string& line, std::string& reply) {
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
    reply.clear();
    char buffer[4096];
    while (reply.empty() || reply.back() != '\n') {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

struct Launched {
    std::thread ui;
    vesk_core::MockToolkit* mock = nullptr;
    std::uint16_t script_port = 0;
    std::uint16_t echo_port = 0;
};

Launched& launched() {
    static Launched l;
    return l;
}

// The peer's server: one connection, each line hopped once through
// g_idle_add to the loop and echoed.
struct IdleHop {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
};

gboolean finish_hop(gpointer data) {
    auto* hop = static_cast<IdleHop*>(data);
    {
        std::lock_guard lock(hop->mutex);
        hop->done = true;
    }
    hop->done_changed.notify_one();
    return G_SOURCE_REMOVE;
}

void serve_echo(int listener) {
    const int fd = ::accept(listener, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string pending;
    char buffer[8192];
    while (true) {
        const auto feed = pending.find('\n');
        if (feed == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        std::string line = pending.substr(0, feed + 1);
        pending.erase(0, feed + 1);
        IdleHop hop;
        g_idle_add(finish_hop, &hop);
        std::unique_lock lock(hop.mutex);
        hop.done_changed.wait(lock, [&] { return hop.done; });
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) <= 0) break;
    }
    ::close(fd);
}

void launch() {
    vesk_core::store_toolkit_name("mock");
    std::promise<void> ready;
    auto mock = std::make_unique<vesk_core::MockToolkit>();
    launched().mock = mock.get();
    // Lifecycle handlers belong to the thread that runs the launch.
    launched().ui = std::thread([mock = std::move(mock), &ready]() mutable {
        vesk_core::on_lifecycle(vesk_core::LifecyclePhase::DidLaunch, [&ready] { ready.set_value(); });
        vesk_core::run(std::move(mock), vesk_core::AppConfig{}, [] { return std::make_unique<EmptyRoot>(); });
    });
    ready.get_future().wait();

    std::promise<std::uint16_t> bound;
    vesk_script::ServerOptions options;
    options.initial_sleep = std::chrono::milliseconds(0);
    options.on_listening = [&bound](std::uint16_t port) { bound.set_value(port); };
    std::thread(vesk_script::serve_scripts, 0, std::string(kToken), std::move(options)).detach();
    launched().script_port = bound.get_future().get();

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    launched().echo_port = ntohs(address.sin_port);
    std::thread(serve_echo, listener).detach();
}

void BM_script_server_round_trip(benchmark::State& state) {
    const int fd = connect_to(launched().script_port);
    const std::string line = std::string(R"({"token":")") + kToken + R"(","step":{"op":"id_mounted"}})" "\n";
    std::string reply;
    for (auto _ : state) {
        if (!round_trip(fd, line, reply)) {
            state.SkipWithError("the server closed the connection");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(BM_script_server_round_trip)->Name("script_server_round_trip")->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_loopback_echo_with_idle_hop(benchmark::State& state) {
    static const int fd = connect_to(launched().echo_port);
    const std::string line = std::string(R"({"token":")") + kToken + R"(","step":{"op":"id_mounted"}})" "\n";
    std::string reply;
    for (auto _ : state) {
        if (!round_trip(fd, line, reply)) {
            state.SkipWithError("the echo closed the connection");
            break;
        }
    }
}
BENCHMARK(BM_loopback_echo_with_idle_hop)->Name("loopback_echo_with_idle_hop")->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The arguments first: --help and a wrong flag end the program, which
    // with the user-interface thread already running (its std::thread never
    // joined) aborted instead.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    launch();
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double server = reporter.time_of("script_server_round_trip/repeats:5_median");
    const double echo = reporter.time_of("loopback_echo_with_idle_hop/repeats:5_median");
    if (server > 0 && echo > 0) {
        std::printf("median round trip: server %.1f us, echo with one idle hop %.1f us, ratio %.2f (meant to stay "
                    "within 1.5)\n",
                    server, echo, server / echo);
    }
    benchmark::Shutdown();
    vesk_reactive::post_main([] { launched().mock->quit(); });
    launched().ui.join();
    return 0;
}
