/*
 * Keeps the settings, routes, attempt counts and request log of a simulated network, and decides
 * from them which requests fail and how long transfers take. One mutex guards all of that state,
 * and getters return copies, so exchanges and sockets see a changed setting the next time they
 * ask. `check_fault` is the step that records an attempt, so it must run once per attempt, while
 * `claims` and `transfer_time` change nothing. `SimulatedBackend` adds no behaviour of its own and
 * passes requests on to the simulated exchange and WebSocket.
 */
#include "vesk/part_http/simulation/simulation.h"

#include <cmath>
#include <limits>

#include "simulation/sim_exchanges.h"

namespace vesk_part_http {

std::shared_ptr<Simulation> Simulation::create(std::shared_ptr<SimClock> clock) {
    return std::make_shared<Simulation>(Key{}, std::move(clock));
}

void Simulation::set_bandwidth(std::optional<std::uint64_t> bytes_per_second) {
    std::lock_guard lock(mutex_);
    bandwidth_ = bytes_per_second;
}
void Simulation::set_latency(SimDuration latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency < SimDuration::zero() ? SimDuration::zero() : latency;
}
void Simulation::set_failure_rate(double rate) {
    std::lock_guard lock(mutex_);
    // Stored unclamped and compared with a draw from 0 up to but not including 1: a rate of 0 or
    // less never fails a request, and 1 or more fails every one.
    failure_rate_ = rate;
}
void Simulation::set_seed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    // Attempt counts are not reset, so a new seed changes only the draws still to come.
    seed_ = seed;
}
void Simulation::set_network_status(NetworkStatus status) {
    std::lock_guard lock(mutex_);
    network_status_ = status;
}
void Simulation::set_stalled(bool stalled) {
    std::lock_guard lock(mutex_);
    stalled_ = stalled;
}
void Simulation::set_offline(bool offline) {
    std::lock_guard lock(mutex_);
    offline_ = offline;
}
void Simulation::set_intercept_all(bool intercept) {
    std::lock_guard lock(mutex_);
    intercept_all_ = intercept;
}
void Simulation::add_route(HttpRoute route) {
    std::lock_guard lock(mutex_);
    routes_.push_back(std::move(route));
}
void Simulation::add_websocket_route(WebSocketRoute route) {
    std::lock_guard lock(mutex_);
    websocket_routes_.push_back(std::move(route));
}

NetworkStatus Simulation::network_status() const {
    std::lock_guard lock(mutex_);
    return network_status_;
}
SimDuration Simulation::latency() const {
    std::lock_guard lock(mutex_);
    return latency_;
}
bool Simulation::stalled() const {
    std::lock_guard lock(mutex_);
    return stalled_;
}
bool Simulation::offline() const {
    std::lock_guard lock(mutex_);
    return offline_;
}
std::vector<SimLogEntry> Simulation::request_log() const {
    std::lock_guard lock(mutex_);
    return {request_log_.begin(), request_log_.end()};
}
std::uint64_t Simulation::attempts(std::string_view method, std::string_view url) const {
    // Must build the same "METHOD url" key as `check_fault`, or the count is not found and reads
    // as 0.
    std::string key(method);
    key += ' ';
    key += url;
    std::lock_guard lock(mutex_);
    const auto found = attempts_.find(key);
    return found == attempts_.end() ? 0 : found->second;
}
std::vector<HttpRoute> Simulation::routes() const {
    std::lock_guard lock(mutex_);
    return routes_;
}
std::vector<WebSocketRoute> Simulation::websocket_routes() const {
    std::lock_guard lock(mutex_);
    return websocket_routes_;
}

bool Simulation::claims(std::string_view method, std::string_view url) const {
    // Matchers are copied out and run after the lock is released, because one that called back
    // into the simulation would otherwise deadlock.
    std::vector<RouteMatcher> matchers;
    {
        std::lock_guard lock(mutex_);
        if (intercept_all_) return true;
        for (const auto& route : routes_) matchers.push_back(route.matcher);
        for (const auto& route : websocket_routes_) matchers.push_back(route.matcher);
    }
    for (const auto& matcher : matchers)
        if (matcher && (*matcher)(method, url)) return true;
    return false;
}

// Depends only on its arguments, so a run with the same seed and the same attempts fails in the
// same places. The key is hashed with FNV-1a, then attempt and seed are mixed in.
double fault_draw(std::string_view key, std::uint64_t attempt, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : key) {
        // The cast stops bytes above 127 from being sign-extended where `char` is signed, which
        // would change the hash between platforms.
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    std::uint64_t z = h ^ (0x9e3779b97f4a7c15ull * attempt) ^ seed;
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The top 53 bits fit a double exactly, so the result lies in [0, 1) and never rounds up to 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

bool Simulation::check_fault(std::string_view method, std::string_view url) {
    std::string key(method);
    key += ' ';
    key += url;
    std::lock_guard lock(mutex_);
    auto [slot, inserted] = attempts_.try_emplace(key, 0);
    // Counted per key from 1, so requests to other URLs do not shift this one's draws. Attempts
    // made while offline count too.
    const std::uint64_t attempt = ++slot->second;
    const bool failed = offline_ || failure_rate_ > fault_draw(key, attempt, seed_);
    request_log_.push_back(SimLogEntry{std::string(method), std::string(url), attempt, failed});
    // Only the log is trimmed, oldest entry first; `attempts_` keeps its full counts.
    if (request_log_.size() > kSimLogCapacity) request_log_.pop_front();
    return failed;
}

SimDuration Simulation::transfer_time(std::uint64_t bytes) const {
    std::optional<std::uint64_t> bandwidth;
    {
        std::lock_guard lock(mutex_);
        bandwidth = bandwidth_;
    }
    if (!bandwidth) return SimDuration::zero();
    // A bandwidth of 0 is treated as 1 byte per second to avoid dividing by zero. At 1000 bytes
    // per second, 500 bytes take 0.5 s, or 500,000,000 ns.
    const double seconds = static_cast<double>(bytes) / static_cast<double>(std::max<std::uint64_t>(*bandwidth, 1));
    const double nanos = seconds * 1e9;
    // Absurd sizes saturate instead of overflowing the duration.
    if (!(nanos < static_cast<double>(std::numeric_limits<SimDuration::rep>::max())))
        return SimDuration::max();
    return SimDuration(static_cast<SimDuration::rep>(nanos));
}

// The capabilities are fixed: going offline or stalling does not change them.
BackendCapabilities simulated_capabilities() {
    BackendCapabilities capabilities;
    capabilities.flag_0 = true;
    capabilities.flag_1 = true;
    capabilities.upload_progress = true;
    capabilities.client_redirects = true;
    capabilities.websockets = true;
    capabilities.flag_12 = true;
    capabilities.flag_13 = true;
    return capabilities;
}

NetworkStatus SimulatedBackend::network_status() { return simulation_->network_status(); }

BackendCapabilities SimulatedBackend::capabilities() { return simulated_capabilities(); }

std::shared_ptr<ExchangeHandle> SimulatedBackend::start_exchange(PreparedRequest request, ExchangeSink sink) {
    return detail::start_sim_exchange(simulation_, std::move(request), std::move(sink));
}

std::shared_ptr<WebSocketHandle> SimulatedBackend::open_websocket(PreparedRequest request, WebSocketSink sink) {
    return detail::open_sim_websocket(simulation_, std::move(request), std::move(sink));
}

}  // namespace vesk_part_http
