/*
 * Decides for an exchange whether a simulation or a platform backend handles it, and wraps either
 * in a recorder. The environment guards the current simulation and factory with one mutex and
 * hands out shared pointers, so callers use them without the lock. Setting a factory raises a
 * generation number, by which platform_backend sees that a cached backend is out of date.
 */
#include "vesk/part_http/client/network_environment.h"

#include "vesk/part_http/linux/curl_backend.h"

namespace vesk_part_http {

NetworkEnvironment::NetworkEnvironment(Key) : recorder_(ExchangeRecorder::create()) {}

std::shared_ptr<NetworkEnvironment> NetworkEnvironment::create() {
    return std::make_shared<NetworkEnvironment>(Key{});
}

const std::shared_ptr<NetworkEnvironment>& NetworkEnvironment::process_wide() {
    // Leaked on purpose: exchanges on other threads may route through it
    // while the process exits.
    static const auto* environment = new std::shared_ptr<NetworkEnvironment>(create());
    return *environment;
}

void NetworkEnvironment::install_simulation(std::shared_ptr<Simulation> simulation) {
    std::lock_guard lock(mutex_);
    simulation_ = std::move(simulation);
}

void NetworkEnvironment::remove_simulation() {
    // Declared before the lock, so it is destroyed after the mutex is released; if this was the
    // last reference, the simulation's destructor runs unlocked.
    std::shared_ptr<Simulation> old;
    std::lock_guard lock(mutex_);
    old = std::move(simulation_);
}

std::shared_ptr<Simulation> NetworkEnvironment::simulation() const {
    std::lock_guard lock(mutex_);
    return simulation_;
}

void NetworkEnvironment::set_platform_factory(std::shared_ptr<PlatformBackendFactory> factory) {
    std::lock_guard lock(mutex_);
    factory_ = std::move(factory);
    ++generation_;
}

std::uint64_t NetworkEnvironment::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

std::pair<std::shared_ptr<PlatformBackendFactory>, std::uint64_t> NetworkEnvironment::platform_factory() const {
    std::lock_guard lock(mutex_);
    // Both are read under one lock, so the number belongs to the factory returned with it.
    return {factory_, generation_};
}

std::shared_ptr<HttpBackend> platform_backend(const std::shared_ptr<NetworkEnvironment>& environment,
                                              const BackendOptions& options, PlatformCache& cache) {
    auto [factory, generation] = environment->platform_factory();
    {
        std::lock_guard lock(cache.mutex);
        // The entry is keyed by generation alone, so a cache must be used with the same options
        // throughout.
        if (cache.entry && cache.entry->first == generation) return cache.entry->second;
    }
    // Built without the cache lock: two threads that miss together both build, and the later store
    // stays. An entry stored under an outdated generation fails the comparison on the next call.
    std::shared_ptr<HttpBackend> backend = factory ? factory->build(options) : curl_backend_new(options);
    std::lock_guard lock(cache.mutex);
    cache.entry.emplace(generation, backend);
    return backend;
}

RoutedBackend route_exchange(const std::shared_ptr<NetworkEnvironment>& environment, const BackendOptions& options,
                             PlatformCache& cache, std::string_view url, std::string_view method) {
    std::shared_ptr<Simulation> simulation = environment->simulation();
    // The local pointer keeps the simulation alive through this decision even if it is removed
    // meanwhile.
    if (simulation && simulation->claims(method, url)) {
        return {std::make_shared<RecordingBackend>(std::make_shared<SimulatedBackend>(simulation),
                                                   environment->recorder(), true),
                simulation->clock()};
    }
    return {std::make_shared<RecordingBackend>(platform_backend(environment, options, cache),
                                               environment->recorder(), false),
            nullptr};
}

}  // namespace vesk_part_http
