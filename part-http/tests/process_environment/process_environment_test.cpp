// The process-wide network environment, in a program of its own: what it
// installs would otherwise reach every other test of the module.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../http_client_support.h"
#include "vesk/part_http/linux/curl_backend.h"

namespace vesk_part_http {
namespace {

class FakeFactory final : public PlatformBackendFactory {
public:
    std::shared_ptr<HttpBackend> build(const BackendOptions&) override { return backend; }
    std::shared_ptr<testing::FakeBackend> backend = std::make_shared<testing::FakeBackend>();
};

// Whether libcurl is mapped into this process.
bool libcurl_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

TEST(ProcessEnvironment, SharedByClientsAndBypassedByAConfiguredBackend) {
    const auto& environment = NetworkEnvironment::process_wide();
    auto factory = std::make_shared<FakeFactory>();
    environment->set_platform_factory(factory);

    HttpClient first = HttpClient::build(ClientConfig{});
    HttpClient second = HttpClient::create();
    EXPECT_EQ(first.state()->environment, environment);
    EXPECT_EQ(second.state()->environment, environment);

    auto clock = std::make_shared<ManualSimClock>();
    auto simulation = Simulation::create(clock);
    simulation->set_intercept_all(true);
    environment->install_simulation(simulation);

    auto own = std::make_shared<testing::FakeBackend>();
    ClientConfig config;
    config.backend = own;
    HttpClient configured = HttpClient::build(config);
    const auto before = environment->recorder()->snapshot().counters.exchanges;
    ResponseFuture future = configured.send(HttpRequest("https://example.com/"));
    EXPECT_EQ(own->count(), 1u) << "the configured backend serves it despite the simulation";
    EXPECT_TRUE(simulation->request_log().empty());
    const auto snapshot = environment->recorder()->snapshot();
    EXPECT_EQ(snapshot.counters.exchanges, before + 1);
    EXPECT_FALSE(snapshot.recent.back().simulated);

    ResponseFuture routed = first.send(HttpRequest("https://example.com/"));
    EXPECT_EQ(simulation->request_log().size(), 1u) << "a routed client goes to the simulation";
    environment->remove_simulation();
    ResponseFuture platform = second.send(HttpRequest("https://example.com/"));
    EXPECT_EQ(factory->backend->count(), 1u);
    environment->set_platform_factory(nullptr);
    // No request reached libcurl, so it was never loaded (nor the TLS and
    // crypto libraries behind it): making clients must not load it.
    EXPECT_FALSE(libcurl_mapped());
    const BackendCapabilities curl = curl_capabilities();
    EXPECT_TRUE(!curl.flag_0 || libcurl_mapped()) << "the check above would not have seen libcurl";
    EXPECT_FALSE(curl.native_cookies) << "a client without a backend of its own keeps the cookies itself";
}

}  // namespace
}  // namespace vesk_part_http
