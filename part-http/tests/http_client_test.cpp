#include <gtest/gtest.h>

#include "http_client_support.h"

namespace vesk_part_http {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackend;

// Builds a fake backend per call and remembers them.
class CountingFactory final : public PlatformBackendFactory {
public:
    std::shared_ptr<HttpBackend> build(const BackendOptions& options) override {
        auto backend = std::make_shared<FakeBackend>();
        std::lock_guard lock(mutex);
        built.push_back(backend);
        seen_options.push_back(options);
        return backend;
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeBackend>> built;
    std::vector<BackendOptions> seen_options;
};

TEST(HttpClientTest, DefaultConfiguration) {
    ClientConfig config;
    config.environment = NetworkEnvironment::create();
    HttpClient client = HttpClient::build(config);
    const ClientState& state = *client.state();
    EXPECT_TRUE(state.cookie_jar);
    EXPECT_TRUE(state.pins.empty());
    EXPECT_FALSE(state.redirect_delegate || state.credentials_delegate || state.trust_delegate);
    EXPECT_EQ(state.connect_timeout, 30s);
    EXPECT_EQ(state.decision_timeout, 120s);
    EXPECT_FALSE(state.total_timeout);
    EXPECT_EQ(state.redirect_policy, RedirectPolicy::Follow);
    EXPECT_EQ(state.redirect_limit, 10u);
    EXPECT_EQ(state.max_body_size, std::uint64_t(256) << 20);
    EXPECT_FALSE(state.allow_credentials_over_http);
    EXPECT_EQ(state.environment, config.environment);

    HttpClient copy = client;
    EXPECT_EQ(copy.state(), client.state()) << "copies share the state";
    EXPECT_NE(HttpClient::build(config).state()->cookie_jar, state.cookie_jar);
}

TEST(HttpClientTest, CookieJarFollowsTheBackend) {
    BackendCapabilities native = testing::fake_capabilities();
    native.native_cookies = true;
    ClientConfig config;
    config.backend = std::make_shared<FakeBackend>(native);
    HttpClient client = HttpClient::build(config);
    EXPECT_FALSE(client.state()->cookie_jar);
    EXPECT_FALSE(client.state()->environment) << "a configured backend is used without routing";
    ExchangeContext native_context = make_context(client.state(), HttpRequest("https://h/"));
    EXPECT_FALSE(native_context.cookie_jar);

    // The client has no jar but the exchange's backend needs one: the
    // fallback jar.
    auto environment = NetworkEnvironment::create();
    auto factory = std::make_shared<CountingFactory>();
    environment->set_platform_factory(factory);
    auto state = std::make_shared<ClientState>(*client.state());
    state->backend = nullptr;
    state->environment = environment;
    ExchangeContext fallback = make_context(state, HttpRequest("https://h/"));
    EXPECT_EQ(fallback.cookie_jar, state->fallback_jar);

    auto own = CookieJar::create();
    config.cookie_jar = own;
    EXPECT_EQ(HttpClient::build(config).state()->cookie_jar, own);
}

TEST(Routing, SimulationClaimsOrPlatformBackend) {
    auto environment = NetworkEnvironment::create();
    auto factory = std::make_shared<CountingFactory>();
    environment->set_platform_factory(factory);
    auto clock = std::make_shared<ManualSimClock>();
    auto simulation = Simulation::create(clock);
    simulation->add_route(make_http_route(
        [](std::string_view, std::string_view url) { return url.starts_with("https://sim.example/"); },
        [](const PreparedRequest&) -> RouteResult { return SimResponse{.body = {testing::bytes_of("simulated")}}; }));
    environment->install_simulation(simulation);

    ClientConfig config;
    config.environment = environment;
    config.total_timeout = 10s;
    HttpClient client = HttpClient::build(config);

    ExchangeContext simulated = make_context(client.state(), HttpRequest("https://sim.example/a"));
    EXPECT_EQ(simulated.clock, clock);
    EXPECT_EQ(simulated.capabilities, simulated_capabilities());

    // Unclaimed: the platform backend, recorded as not simulated.
    ResponseFuture future = client.send(HttpRequest("https://real.example/"));
    ASSERT_EQ(factory->built.size(), 1u);
    ASSERT_EQ(factory->built[0]->count(), 1u);
    EXPECT_EQ(factory->seen_options[0].total_timeout, 10s);
    auto records = environment->recorder()->snapshot().recent;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].simulated);
    EXPECT_EQ(records[0].url, "https://real.example/");

    // Claimed: served by the simulation, its deadline on the simulation's clock.
    auto target = std::make_shared<testing::CountingTarget>();
    ResponseFuture sim = client.send(HttpRequest("https://sim.example/b"));
    EXPECT_FALSE(sim.poll(vesk_async::Waker(target)));
    clock->advance(1s);
    auto result = sim.poll(vesk_async::Waker(target));
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->text(), "simulated");
    EXPECT_TRUE(environment->recorder()->snapshot().recent.back().simulated);

    simulation->set_stalled(true);
    ResponseFuture stalled = client.send(HttpRequest("https://sim.example/c"));
    clock->advance(11s);
    auto timed_out = stalled.poll(vesk_async::Waker(target));
    ASSERT_TRUE(timed_out && !*timed_out);
    EXPECT_EQ(timed_out->error(), HttpError::timed_out());

    environment->remove_simulation();
    ResponseFuture after = client.send(HttpRequest("https://sim.example/d"));
    EXPECT_EQ(factory->built[0]->count(), 2u);
}

TEST(Routing, GenerationsAndPerClientCaches) {
    auto environment = NetworkEnvironment::create();
    auto factory = std::make_shared<CountingFactory>();
    environment->set_platform_factory(factory);
    ClientConfig config;
    config.environment = environment;
    HttpClient first = HttpClient::build(config);
    HttpClient second = HttpClient::build(config);

    auto a = first.send(HttpRequest("https://h/1"));
    auto b = first.send(HttpRequest("https://h/2"));
    ASSERT_EQ(factory->built.size(), 1u);
    EXPECT_EQ(factory->built[0]->count(), 2u) << "one client, one cached backend";
    auto c = second.send(HttpRequest("https://h/3"));
    ASSERT_EQ(factory->built.size(), 2u) << "each client builds its own";

    auto running = factory->built[0]->last();
    environment->set_platform_factory(factory);  // a new generation
    auto d = first.send(HttpRequest("https://h/4"));
    ASSERT_EQ(factory->built.size(), 3u);
    EXPECT_EQ(factory->built[2]->count(), 1u);
    running->head(200);
    running->complete();
    auto result = b.poll(vesk_async::Waker());
    ASSERT_TRUE(result && *result) << "the running exchange keeps its backend";
}

TEST(Routing, ConfiguredBackendIsRecordedWithoutRouting) {
    auto backend = std::make_shared<FakeBackend>();
    ClientConfig config;
    config.backend = backend;
    config.environment = NetworkEnvironment::create();  // dropped
    HttpClient client = HttpClient::build(config);
    EXPECT_FALSE(client.state()->environment);
    const auto before = ExchangeRecorder::global()->snapshot().counters.exchanges;
    ResponseFuture future = client.send(HttpRequest("https://h/"));
    EXPECT_EQ(backend->count(), 1u);
    EXPECT_EQ(ExchangeRecorder::global()->snapshot().counters.exchanges, before + 1);
}

}  // namespace
}  // namespace vesk_part_http
