#pragma once
// Where exchanges go: a process-wide (or a client's own) environment that
// may hold a simulation claiming some requests and a factory for the
// platform backend; every backend chosen is wrapped in the recorder.
//
// Installing or removing a factory bumps the environment's generation, so
// each client builds its platform backend afresh on its next exchange;
// exchanges already running keep the backend they started on.
//
// The environment's mutex guards only the factory, the generation and the
// simulation; it is never held while a backend is built or called, nor
// while the simulation's matchers run.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "vesk/part_http/client/backend.h"
#include "vesk/part_http/client/backend_options.h"
#include "vesk/part_http/client/recorder.h"
#include "vesk/part_http/simulation/simulation.h"

namespace vesk_part_http {

class PlatformBackendFactory {
public:
    virtual ~PlatformBackendFactory() = default;
    virtual std::shared_ptr<HttpBackend> build(const BackendOptions& options) = 0;
};

class NetworkEnvironment {
    struct Key {};

public:
    static std::shared_ptr<NetworkEnvironment> create();
    // Made on first use and never destroyed.
    static const std::shared_ptr<NetworkEnvironment>& process_wide();

    const std::shared_ptr<ExchangeRecorder>& recorder() const { return recorder_; }

    void install_simulation(std::shared_ptr<Simulation> simulation);
    void remove_simulation();
    std::shared_ptr<Simulation> simulation() const;

    // Replaces (or with null removes) the factory; bumps the generation.
    void set_platform_factory(std::shared_ptr<PlatformBackendFactory> factory);
    std::uint64_t generation() const;
    std::pair<std::shared_ptr<PlatformBackendFactory>, std::uint64_t> platform_factory() const;

    explicit NetworkEnvironment(Key);

private:
    const std::shared_ptr<ExchangeRecorder> recorder_;
    mutable std::mutex mutex_;
    std::shared_ptr<PlatformBackendFactory> factory_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Simulation> simulation_;
};

// A client's platform backend of one generation.
struct PlatformCache {
    std::mutex mutex;
    std::optional<std::pair<std::uint64_t, std::shared_ptr<HttpBackend>>> entry;
};

struct RoutedBackend {
    std::shared_ptr<HttpBackend> backend;  // a RecordingBackend
    std::shared_ptr<SimClock> clock;       // when the simulation took it
};

// Routes one exchange: to the installed simulation when it claims the
// method and URL, else to the client's platform backend.
RoutedBackend route_exchange(const std::shared_ptr<NetworkEnvironment>& environment, const BackendOptions& options,
                             PlatformCache& cache, std::string_view url, std::string_view method);

// The cached platform backend of the environment's generation, built (by the
// factory, else over libcurl) when the cache holds none.
std::shared_ptr<HttpBackend> platform_backend(const std::shared_ptr<NetworkEnvironment>& environment,
                                              const BackendOptions& options, PlatformCache& cache);

}  // namespace vesk_part_http
