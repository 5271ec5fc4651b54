#pragma once
// A scripted network: routes answer HTTP exchanges and WebSocket messages
// after a simulated latency and bandwidth, with reproducible random faults,
// an offline and a stall switch, and a log of the attempts it saw. Every
// delay runs on the simulation's `SimClock`.
//
//     auto clock = std::make_shared<ManualSimClock>();
//     auto simulation = Simulation::create(clock);
//     simulation->add_route(make_http_route(
//         [](std::string_view, std::string_view url) { return url.ends_with("/style.json"); },
//         [](const PreparedRequest&) -> RouteResult { return SimResponse{.body = {...}}; }));
//     SimulatedBackend backend(simulation);
//
// The simulation's mutex guards its settings, routes, log and attempt
// counts; it is never held while a matcher, handler, sink or callback runs,
// nor while the clock's `schedule` is called.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/part_http/client/backend.h"
#include "vesk/part_http/simulation/sim_clock.h"
#include "vesk/process/result.h"

namespace vesk_part_http {

struct SimResponse {
    // The connection drops after this many body chunks (0: before the head).
    std::optional<std::uint64_t> fail_after{};
    Headers headers{};
    std::vector<Bytes> body{};  // one chunk per credit
    SimDuration delay{0};     // added to the latency
    std::uint16_t status = 200;
};

using RouteResult = vesk_process::Result<SimResponse, HttpError>;
using WsRouteResult = vesk_process::Result<WsMessage, HttpError>;

using RouteMatcher = std::shared_ptr<const std::function<bool(std::string_view method, std::string_view url)>>;
using HttpRouteHandler = std::shared_ptr<const std::function<RouteResult(const PreparedRequest&)>>;
using WsRouteHandler = std::shared_ptr<const std::function<WsRouteResult(const WsMessage&)>>;

struct HttpRoute {
    RouteMatcher matcher;
    HttpRouteHandler handler;
};

struct WebSocketRoute {
    RouteMatcher matcher;
    WsRouteHandler handler;
};

template <typename M, typename H>
HttpRoute make_http_route(M matcher, H handler) {
    return {std::make_shared<const std::function<bool(std::string_view, std::string_view)>>(std::move(matcher)),
            std::make_shared<const std::function<RouteResult(const PreparedRequest&)>>(std::move(handler))};
}

template <typename M, typename H>
WebSocketRoute make_websocket_route(M matcher, H handler) {
    return {std::make_shared<const std::function<bool(std::string_view, std::string_view)>>(std::move(matcher)),
            std::make_shared<const std::function<WsRouteResult(const WsMessage&)>>(std::move(handler))};
}

struct SimLogEntry {
    std::string method;
    std::string url;
    std::uint64_t attempt = 0;  // from 1, per method and URL
    bool failed = false;
    bool operator==(const SimLogEntry&) const = default;
};

inline constexpr std::size_t kSimLogCapacity = 256;

class Simulation : public std::enable_shared_from_this<Simulation> {
    struct Key {};

public:
    static std::shared_ptr<Simulation> create(std::shared_ptr<SimClock> clock);

    const std::shared_ptr<SimClock>& clock() const { return clock_; }

    void set_bandwidth(std::optional<std::uint64_t> bytes_per_second);
    void set_latency(SimDuration latency);
    // The probability that one attempt fails.
    void set_failure_rate(double rate);
    void set_seed(std::uint64_t seed);
    void set_network_status(NetworkStatus status);
    void set_stalled(bool stalled);
    void set_offline(bool offline);
    // Claims every exchange, whether a route matches or not.
    void set_intercept_all(bool intercept);
    // Routes are asked in the order they were added: when several match a
    // request, the first added answers it.
    void add_route(HttpRoute route);
    void add_websocket_route(WebSocketRoute route);

    NetworkStatus network_status() const;
    SimDuration latency() const;
    bool stalled() const;
    bool offline() const;
    // The newest attempts, oldest first.
    std::vector<SimLogEntry> request_log() const;
    // Attempts seen for "<method> <url>".
    std::uint64_t attempts(std::string_view method, std::string_view url) const;

    // Whether an exchange of this method and URL runs on the simulation.
    bool claims(std::string_view method, std::string_view url) const;
    // Draws whether this attempt fails, and logs it.
    bool check_fault(std::string_view method, std::string_view url);
    // The time `bytes` take at the configured bandwidth (zero without one).
    SimDuration transfer_time(std::uint64_t bytes) const;

    std::vector<HttpRoute> routes() const;
    std::vector<WebSocketRoute> websocket_routes() const;

    Simulation(Key, std::shared_ptr<SimClock> clock) : clock_(std::move(clock)) {}

private:
    const std::shared_ptr<SimClock> clock_;
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> bandwidth_;
    SimDuration latency_{0};
    double failure_rate_ = 0;
    std::uint64_t seed_ = 0;
    NetworkStatus network_status_{kTriNo, kTriNo};
    bool stalled_ = false;
    bool offline_ = false;
    bool intercept_all_ = false;
    std::vector<HttpRoute> routes_;
    std::vector<WebSocketRoute> websocket_routes_;
    std::deque<SimLogEntry> request_log_;
    std::map<std::string, std::uint64_t, std::less<>> attempts_;
};

// The fault draw for one attempt: FNV-1a of the key, mixed with the attempt
// number and seed, through the SplitMix64 finalizer, as a number in [0, 1).
double fault_draw(std::string_view key, std::uint64_t attempt, std::uint64_t seed);

// The simulation as a backend.
class SimulatedBackend final : public HttpBackend {
public:
    explicit SimulatedBackend(std::shared_ptr<Simulation> simulation) : simulation_(std::move(simulation)) {}

    NetworkStatus network_status() override;
    BackendCapabilities capabilities() override;
    std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest request, ExchangeSink sink) override;
    std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest request, WebSocketSink sink) override;

    const std::shared_ptr<Simulation>& simulation() const { return simulation_; }

private:
    std::shared_ptr<Simulation> simulation_;
};

// The capabilities every simulated backend reports.
BackendCapabilities simulated_capabilities();

}  // namespace vesk_part_http
