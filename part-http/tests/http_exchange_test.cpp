#include <thread>

#include <gtest/gtest.h>

#include "http_client_support.h"

namespace vesk_part_http {
namespace {

using namespace std::chrono_literals;
using testing::bytes_of;
using testing::CountingTarget;
using testing::FakeBackend;
using testing::FakeTransfer;
using testing::FrozenTimers;
using testing::text_of;

struct Harness {
    std::shared_ptr<FakeBackend> backend;
    FrozenTimers timers;
    HttpClient client;

    explicit Harness(ClientConfig config = {}, BackendCapabilities caps = testing::fake_capabilities())
        : backend(std::make_shared<FakeBackend>(caps)), client(make(std::move(config), backend, timers)) {
        backend->keep_sinks_after_cancel = true;
    }
    ~Harness() { backend->release_all(); }

    static HttpClient make(ClientConfig config, std::shared_ptr<FakeBackend> backend, FrozenTimers& timers) {
        config.backend = std::move(backend);
        config.timers = timers.service;
        return HttpClient::build(std::move(config));
    }
};

struct Awaiting {
    ResponseFuture future;
    std::shared_ptr<CountingTarget> target = std::make_shared<CountingTarget>();

    explicit Awaiting(ResponseFuture f) : future(std::move(f)) {}
    vesk_async::Poll<ResponseResult> poll() { return future.poll(vesk_async::Waker(target)); }
    // Polls once the waker has fired (boundedly waiting for it).
    ResponseResult result() {
        auto first = poll();
        if (first) return std::move(*first);
        EXPECT_TRUE(target->wait_for(1));
        auto ready = poll();
        if (!ready) return vesk_process::Err(HttpError::other("still pending"));
        return std::move(*ready);
    }
};

HttpError error_of(ResponseResult result) {
    if (result) return HttpError::other("succeeded with status " + std::to_string(result->status));
    return std::move(result).error();
}

template <typename T>
ClientConfig with(T ClientConfig::*field, std::type_identity_t<T> value) {
    ClientConfig config;
    config.*field = std::move(value);
    return config;
}

// ---- The exchange lifecycle and its future ----

TEST(Exchange, HeadBodyAndCompletionThroughTheFuture) {
    Harness h;
    Awaiting a(h.client.send(HttpRequest("https://example.com/a")));
    EXPECT_FALSE(a.poll());
    auto t = h.backend->last();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->request.url, "https://example.com/a");
    EXPECT_EQ(t->granted(), 0u) << "no credit before the head";
    t->head(200, {{"Content-Type", "text/plain"}}, 11);
    EXPECT_EQ(t->granted(), 4u);
    t->chunk("hello ");
    t->chunk("world");
    TransferMetrics metrics;
    metrics.http_version = "h2";
    t->deliver(metrics);
    EXPECT_FALSE(a.poll());
    t->complete();
    EXPECT_EQ(a.target->wakes(), 1);
    auto result = a.poll();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->status, 200);
    EXPECT_EQ(text_of((*result)->body), "hello world");
    EXPECT_EQ((*result)->headers, (Headers{{"Content-Type", "text/plain"}}));
    ASSERT_TRUE((*result)->metrics);
    EXPECT_EQ((*result)->metrics->http_version, "h2");
}

TEST(Exchange, AtMostFourChunksInFlight) {
    Harness h;
    Awaiting a(h.client.send(HttpRequest("https://example.com/")));
    auto t = h.backend->last();
    t->head(200);
    std::uint32_t delivered = 0;
    for (int i = 0; i < 50; ++i) {
        ASSERT_LE(t->credits(), 4u);
        ASSERT_LE(t->granted() - delivered, 4u);
        ASSERT_GT(t->credits(), 0u) << "the window is topped up before it runs dry";
        t->chunk("x");
        ++delivered;
    }
    t->complete();
    auto result = a.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body.size(), 50u);
}

TEST(Exchange, PollingTwiceKeepsOnlyTheLatestWaker) {
    Harness h;
    ResponseFuture future = h.client.send(HttpRequest("https://example.com/"));
    auto first = std::make_shared<CountingTarget>();
    auto second = std::make_shared<CountingTarget>();
    EXPECT_FALSE(future.poll(vesk_async::Waker(first)));
    EXPECT_FALSE(future.poll(vesk_async::Waker(second)));
    auto t = h.backend->last();
    t->head(204);
    t->complete();
    EXPECT_EQ(first->wakes(), 0);
    EXPECT_EQ(second->wakes(), 1);
    EXPECT_TRUE(future.poll(vesk_async::Waker(second)));
}

TEST(Exchange, DroppingTheFutureCancels) {
    Harness h(with(&ClientConfig::total_timeout, 5s));
    std::shared_ptr<FakeTransfer> t;
    {
        ResponseFuture future = h.client.send(HttpRequest("https://example.com/"));
        t = h.backend->last();
        EXPECT_FALSE(t->cancelled());
    }
    EXPECT_TRUE(t->cancelled());
    t->head(200);  // ignored: nothing is granted for a finished exchange
    EXPECT_EQ(t->granted(), 0u);
    h.timers.advance(10s);  // the cancelled deadline does nothing

    // After the result, dropping changes nothing.
    std::shared_ptr<FakeTransfer> done;
    {
        Awaiting a(h.client.send(HttpRequest("https://example.com/")));
        done = h.backend->last();
        done->head(200);
        done->complete();
        EXPECT_TRUE(a.poll());
    }
    EXPECT_FALSE(done->cancelled());

    // A moved-from future does nothing when dropped.
    ResponseFuture kept = h.client.send(HttpRequest("https://example.com/"));
    auto third = h.backend->last();
    { ResponseFuture moved = std::move(kept); kept = std::move(moved); }
    EXPECT_FALSE(third->cancelled());
}

TEST(Exchange, ClosedSlotYieldsCancelled) {
    ResponseSlot slot;
    slot.close();
    auto result = slot.poll(vesk_async::Waker());
    ASSERT_TRUE(result);
    EXPECT_EQ(error_of(std::move(*result)), HttpError::cancelled());
}

TEST(Exchange, Deadlines) {
    struct Case {
        std::optional<std::chrono::nanoseconds> client_total;
        std::optional<std::chrono::nanoseconds> request_timeout;
        bool head_first;
        std::chrono::nanoseconds advance;
        std::optional<HttpError> expected;  // none: still pending
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, 10h, std::nullopt},
        {5s, std::nullopt, false, 6s, HttpError::timed_out()},
        {5s, std::nullopt, false, 4s, std::nullopt},
        {std::nullopt, 2s, true, 3s, HttpError::timed_out()},  // in Streaming: the terminal item
        {60s, 2s, false, 3s, HttpError::timed_out()},           // the request's own wins
        // Longer than the timer's clock can hold: as good as no deadline.
        {std::chrono::nanoseconds::max(), std::nullopt, false, 10h, std::nullopt},
        {std::nullopt, std::chrono::nanoseconds::max(), true, 10h, std::nullopt},
    };
    for (const Case& c : cases) {
        ClientConfig config;
        config.total_timeout = c.client_total;
        Harness h(config);
        HttpRequest request("https://example.com/");
        request.timeout = c.request_timeout;
        Awaiting a(h.client.send(request));
        auto t = h.backend->last();
        if (c.head_first) {
            t->head(200);
            t->chunk("partial");
        }
        h.timers.advance(c.advance);
        auto result = a.poll();
        if (!c.expected) {
            EXPECT_FALSE(result);
            EXPECT_FALSE(t->cancelled());
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(error_of(std::move(*result)), *c.expected);
            EXPECT_TRUE(t->cancelled());
        }
    }
    // A deadline after completion changes nothing.
    Harness h(with(&ClientConfig::total_timeout, 1s));
    Awaiting a(h.client.send(HttpRequest("https://example.com/")));
    h.backend->last()->head(200);
    h.backend->last()->complete();
    h.timers.advance(2s);
    auto result = a.poll();
    ASSERT_TRUE(result && *result);
}

TEST(Exchange, BackendFailures) {
    Harness h;
    Awaiting before(h.client.send(HttpRequest("https://example.com/")));
    h.backend->last()->failed(HttpError::connect_failed());
    EXPECT_EQ(error_of(before.result()), HttpError::connect_failed());

    Awaiting during(h.client.send(HttpRequest("https://example.com/")));
    auto t = h.backend->last();
    t->head(200);
    t->chunk("abc");
    t->failed(HttpError::other("reset"));
    EXPECT_EQ(error_of(during.result()), HttpError::other("reset"));

    Awaiting empty(h.client.send(HttpRequest("https://example.com/")));
    h.backend->last()->complete();
    EXPECT_EQ(error_of(empty.result()), HttpError::other("the exchange ended without a response"));
}

TEST(Exchange, ABackendThatCannotStartFailsTheExchange) {
    // A backend of the application's that gives no handle, or throws, for
    // an exchange: the caller gets an error at once instead of waiting for
    // events that never come, and dropping the future afterwards is safe.
    class RefusingBackend final : public HttpBackend {
    public:
        explicit RefusingBackend(bool throws) : throws_(throws) {}
        NetworkStatus network_status() override { return {}; }
        BackendCapabilities capabilities() override { return testing::fake_capabilities(); }
        std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest, ExchangeSink) override {
            if (throws_) throw std::runtime_error("no transfer");
            return nullptr;
        }
        std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest, WebSocketSink) override { return nullptr; }

    private:
        const bool throws_;
    };
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "no handle");
        HttpClient client = HttpClient::build(
            with(&ClientConfig::backend, std::shared_ptr<HttpBackend>(std::make_shared<RefusingBackend>(throws))));
        Awaiting a(client.send(HttpRequest("https://example.com/")));
        auto result = a.poll();
        ASSERT_TRUE(result) << "the exchange is still waiting";
        EXPECT_EQ(error_of(std::move(*result)), HttpError::other("the backend could not start the exchange"));
    }
}

TEST(Exchange, BodyCap) {
    ClientConfig config;
    config.max_body_size = 10;
    Harness h(config);
    Awaiting declared(h.client.send(HttpRequest("https://example.com/")));
    auto t = h.backend->last();
    t->head(200, {}, 11);
    EXPECT_EQ(error_of(declared.result()), HttpError::other("the response body exceeds 10 bytes"));
    EXPECT_TRUE(t->cancelled());

    Awaiting growing(h.client.send(HttpRequest("https://example.com/")));
    auto g = h.backend->last();
    g->head(200);
    g->chunk("123456");
    g->chunk("7890");
    EXPECT_FALSE(g->cancelled());
    g->chunk("!");
    EXPECT_TRUE(g->cancelled());
    EXPECT_EQ(error_of(growing.result()), HttpError::other("the response body exceeds 10 bytes"));

    // The length a HEAD, 204 or 304 answer declares is that of a body it
    // does not carry: the cap has nothing to refuse.
    for (auto [method, status] : {std::pair{HttpMethod::Head, std::uint16_t(200)},
                                  std::pair{HttpMethod::Get, std::uint16_t(304)},
                                  std::pair{HttpMethod::Get, std::uint16_t(204)}}) {
        HttpRequest request("https://example.com/");
        request.method = method;
        Awaiting bodiless(h.client.send(request));
        auto b = h.backend->last();
        b->head(status, {{"Content-Length", "1000"}}, 1000);
        b->complete();
        auto result = bodiless.result();
        ASSERT_TRUE(result) << status << " " << result.error().display();
        EXPECT_EQ(result->status, status);
        EXPECT_TRUE(result->body.empty());
    }

    ClientConfig uncapped;
    uncapped.max_body_size = std::nullopt;
    Harness u(uncapped);
    Awaiting big(u.client.send(HttpRequest("https://example.com/")));
    u.backend->last()->head(200, {}, std::uint64_t(1) << 40);
    EXPECT_FALSE(big.poll());
    EXPECT_FALSE(u.backend->last()->cancelled());
}

TEST(Exchange, UnsupportedConfigurationsStartNothing) {
    auto delegate = std::make_shared<const std::function<void(RedirectInfo, DecisionResponder)>>(
        [](RedirectInfo, DecisionResponder) {});
    auto trust = std::make_shared<const std::function<void(ServerTrustInfo, DecisionResponder)>>(
        [](ServerTrustInfo, DecisionResponder) {});
    BackendCapabilities no_redirects = testing::fake_capabilities();
    no_redirects.client_redirects = false;
    struct Case {
        ClientConfig config;
        BackendCapabilities caps;
    };
    std::vector<Case> cases;
    cases.push_back({with(&ClientConfig::redirect_delegate, delegate), no_redirects});
    cases.push_back({with(&ClientConfig::pins, {CertificatePin{"example.com", std::nullopt}}), testing::fake_capabilities()});
    cases.push_back({with(&ClientConfig::trust_delegate, trust), testing::fake_capabilities()});
    cases.push_back({with(&ClientConfig::client_certificate, ClientCertificate{"pw", std::make_shared<const Bytes>()}),
                     testing::fake_capabilities()});
    for (auto& c : cases) {
        Harness h(c.config, c.caps);
        Awaiting a(h.client.send(HttpRequest("https://example.com/")));
        EXPECT_EQ(error_of(a.result()), HttpError::unsupported());
        EXPECT_EQ(h.backend->count(), 0u);
    }
    ClientConfig never;
    never.redirect_delegate = delegate;
    never.redirect_policy = RedirectPolicy::Never;
    Harness h(never, no_redirects);
    Awaiting a(h.client.send(HttpRequest("https://example.com/")));
    EXPECT_EQ(h.backend->count(), 1u);
}

TEST(Exchange, UploadProgressReachesTheRequestsCallable) {
    Harness h;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
    HttpRequest request("https://example.com/");
    request.progress = std::make_shared<const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>>(
        [&](std::uint64_t sent, std::optional<std::uint64_t> total) { seen.emplace_back(sent, total); });
    Awaiting a(h.client.send(request));
    h.backend->last()->deliver(UploadProgress{true, 10, 4});
    h.backend->last()->deliver(UploadProgress{false, 0, 7});
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>{{4, 10}, {7, std::nullopt}}));
}

// ---- Redirects ----

Headers location(std::string where) { return {{"Location", std::move(where)}}; }

TEST(Redirects, MethodRewrites) {
    struct Case {
        HttpMethod method;
        std::uint16_t status;
        HttpMethod expected;
        bool body_kept;
    };
    const Case cases[] = {
        {HttpMethod::Post, 302, HttpMethod::Get, false}, {HttpMethod::Post, 301, HttpMethod::Get, false},
        {HttpMethod::Post, 307, HttpMethod::Post, true}, {HttpMethod::Post, 308, HttpMethod::Post, true},
        {HttpMethod::Head, 303, HttpMethod::Head, true}, {HttpMethod::Put, 303, HttpMethod::Get, false},
        {HttpMethod::Put, 302, HttpMethod::Put, true},
    };
    for (const Case& c : cases) {
        Harness h;
        HttpRequest request = HttpRequest("https://example.com/form")
                                  .header("Content-Type", "text/plain")
                                  .header("content-length", "4")
                                  .header("X-Keep", "1");
        request.method = c.method;
        request.body = RequestBody::bytes("data");
        Awaiting a(h.client.send(request));
        h.backend->last()->head(c.status, location("/next"));
        ASSERT_EQ(h.backend->count(), 2u);
        auto next = h.backend->last();
        EXPECT_EQ(next->request.method, wire_name(c.expected)) << c.status;
        EXPECT_EQ(next->request.url, "https://example.com/next");
        EXPECT_EQ(std::holds_alternative<PreparedBody::InMemory>(next->request.body.content), c.body_kept);
        EXPECT_EQ(next->header("Content-Type").has_value(), c.body_kept);
        EXPECT_EQ(next->header("content-length").has_value(), c.body_kept);
        EXPECT_EQ(next->header("X-Keep"), "1");
    }
}

TEST(Redirects, CredentialsStayWithinTheOrigin) {
    struct Case {
        const char* from;
        const char* location;
        bool kept;
        const char* to;
    };
    const Case cases[] = {
        {"https://a.example/x", "/y", true, "https://a.example/y"},
        {"https://a.example/x", "https://b.example/y", false, "https://b.example/y"},
        {"http://a.example/x", "https://a.example/x", false, "https://a.example/x"},
        {"https://a.example/x", "https://a.example:8443/x", false, "https://a.example:8443/x"},
        {"https://a.example/d/e/f", "../g/./h", true, "https://a.example/d/g/h"},
        {"https://a.example/d/e", "https:/b.example/y", true, "https://a.example/b.example/y"},
    };
    for (const Case& c : cases) {
        Harness h;
        Awaiting a(h.client.send(HttpRequest(c.from)
                                     .header("Authorization", "Bearer t")
                                     .header("Proxy-Authorization", "Basic x")
                                     .header("Cookie", "k=v")
                                     .header("Accept", "*/*")));
        h.backend->last()->head(301, location(c.location));
        auto next = h.backend->last();
        EXPECT_EQ(next->request.url, c.to);
        EXPECT_EQ(next->header("Authorization").has_value(), c.kept) << c.location;
        EXPECT_EQ(next->header("Proxy-Authorization").has_value(), c.kept);
        EXPECT_EQ(next->header("Cookie").has_value(), c.kept);
        EXPECT_EQ(next->header("Accept"), "*/*");
    }
}

TEST(Redirects, DefaultCredentialsStayWithinTheOriginToo) {
    // The client's own Authorization and Cookie are the first origin's as
    // much as a request's are; the other defaults go everywhere.
    ClientConfig config;
    config.default_headers = {{"Authorization", "Bearer d"},
                              {"Proxy-Authorization", "Basic p"},
                              {"Cookie", "d=1"},
                              {"Accept-Language", "fr"}};
    struct Hop {
        const char* location;
        bool kept;
    };
    const Hop hops[] = {
        {"/same", true},
        {"https://b.example/other", false},
        {"/still-b", false},
        {"https://a.example/back", true},  // at the first origin again
    };
    Harness h(config);
    Awaiting a(h.client.send(HttpRequest("https://a.example/start")));
    EXPECT_EQ(h.backend->last()->header("Authorization"), "Bearer d");
    for (const Hop& hop : hops) {
        h.backend->last()->head(302, location(hop.location));
        auto next = h.backend->last();
        EXPECT_EQ(next->header("Authorization").has_value(), hop.kept) << hop.location;
        EXPECT_EQ(next->header("Proxy-Authorization").has_value(), hop.kept) << hop.location;
        EXPECT_EQ(next->header("Cookie").has_value(), hop.kept) << hop.location;
        EXPECT_EQ(next->header("Accept-Language"), "fr") << hop.location;
    }
}

TEST(Redirects, UnfollowedRedirectsAreDelivered) {
    struct Case {
        Headers headers;
        RedirectPolicy policy;
        bool client_redirects;
    };
    const Case cases[] = {
        {location("ftp://example.com/file"), RedirectPolicy::Follow, true},
        {{}, RedirectPolicy::Follow, true},
        {location("http://[bad"), RedirectPolicy::Follow, true},
        {location("/ok"), RedirectPolicy::Never, true},
        {location("/ok"), RedirectPolicy::Follow, false},
    };
    for (const Case& c : cases) {
        ClientConfig config;
        config.redirect_policy = c.policy;
        BackendCapabilities caps = testing::fake_capabilities();
        caps.client_redirects = c.client_redirects;
        Harness h(config, caps);
        Awaiting a(h.client.send(HttpRequest("https://example.com/")));
        h.backend->last()->head(302, c.headers);
        h.backend->last()->complete();
        auto result = a.result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 302);
        EXPECT_EQ(h.backend->count(), 1u);
    }
}

TEST(Redirects, ElevenRedirectsFailEvenAcrossAuthentication) {
    auto delegate = std::make_shared<const std::function<void(ChallengeInfo, DecisionResponder)>>(
        [](ChallengeInfo, DecisionResponder responder) { responder.answer(DecisionAnswer::credentials("u", "p")); });
    Harness h(with(&ClientConfig::credentials_delegate, delegate));
    Awaiting a(h.client.send(HttpRequest("https://example.com/0")));
    for (int i = 1; i <= 10; ++i) {
        if (i == 5) {
            h.backend->last()->head(401, {{"WWW-Authenticate", "Basic realm=r"}});
            EXPECT_TRUE(h.backend->last()->header("Authorization"));
        }
        h.backend->last()->head(302, location("/" + std::to_string(i)));
        ASSERT_FALSE(a.poll()) << i;
    }
    EXPECT_EQ(h.backend->count(), 12u);
    h.backend->last()->head(302, location("/11"));
    EXPECT_EQ(error_of(a.result()), HttpError::too_many_redirects());
    EXPECT_EQ(h.backend->count(), 12u);

    Harness zero(with(&ClientConfig::redirect_limit, 0));
    Awaiting z(zero.client.send(HttpRequest("https://example.com/")));
    zero.backend->last()->head(301, location("/x"));
    EXPECT_EQ(error_of(z.result()), HttpError::too_many_redirects());
}

TEST(Redirects, OlderAttemptsAreIgnoredAndTheirBodiesDropped) {
    Harness h;
    Awaiting a(h.client.send(HttpRequest("https://example.com/")));
    auto first = h.backend->last();
    first->head(302, location("/second"));
    first->stray_chunk("redirect body");
    EXPECT_TRUE(first->cancelled());
    auto second = h.backend->last();
    first->complete();
    first->deliver(ResponseHead{std::nullopt, {}, "https://example.com/", 500});
    second->head(200);
    first->stray_chunk("late");
    second->chunk("final");
    second->deliver(TransferMetrics{});
    second->complete();
    auto result = a.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(text_of(result->body), "final");
    ASSERT_TRUE(result->metrics);
    EXPECT_EQ(result->metrics->redirect_count, 1u);
}

TEST(Redirects, CookiesOfARedirectReachTheNextAttempt) {
    Harness h;
    Awaiting a(h.client.send(HttpRequest("https://example.com/login")));
    h.backend->last()->head(302, {{"Set-Cookie", "session=abc; Path=/"}, {"Location", "/home"}});
    EXPECT_EQ(h.backend->last()->header("Cookie"), "session=abc");
    h.backend->last()->head(302, {{"Set-Cookie", "session=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
                                  {"Location", "/again"}});
    EXPECT_FALSE(h.backend->last()->header("Cookie")) << "an expired Set-Cookie removes the stored cookie";
}

// ---- Authentication over exchanges ----

auto always(DecisionAnswer answer, std::shared_ptr<std::atomic<int>> calls) {
    return std::make_shared<const std::function<void(ChallengeInfo, DecisionResponder)>>(
        [answer, calls](ChallengeInfo, DecisionResponder responder) {
            ++*calls;
            responder.answer(answer);
        });
}

TEST(Authentication, ThreeRetriesThenTheFourth401IsDelivered) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Harness h(with(&ClientConfig::credentials_delegate, always(DecisionAnswer::credentials("Aladdin", "open sesame"), calls)));
    Awaiting a(h.client.send(HttpRequest("https://example.com/").header("Authorization", "stale")));
    for (int i = 0; i < 4; ++i) h.backend->last()->head(401, {{"WWW-Authenticate", "Basic realm=\"r\""}});
    h.backend->last()->complete();
    auto result = a.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(h.backend->count(), 4u);
    EXPECT_EQ(*calls, 3);
    auto retry = h.backend->transfer(1);
    EXPECT_EQ(retry->header_count("Authorization"), 1u);
    EXPECT_EQ(retry->header("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_TRUE(h.client.state()->credential_cache->entries().empty());
}

TEST(Authentication, CacheAnswersTheFirstChallengeOnly) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Harness h(with(&ClientConfig::credentials_delegate, always(DecisionAnswer::credentials("u", "p"), calls)));
    const Headers challenge{{"WWW-Authenticate", "Basic realm=\"r\""}};
    {
        Awaiting a(h.client.send(HttpRequest("https://example.com/one")));
        h.backend->last()->head(401, challenge);
        h.backend->last()->head(200);
        h.backend->last()->complete();
        ASSERT_TRUE(a.result());
    }
    EXPECT_EQ(*calls, 1);
    ASSERT_EQ(h.client.state()->credential_cache->entries().size(), 1u);
    EXPECT_EQ(h.client.state()->credential_cache->entries()[0].origin, "https://example.com");

    Awaiting b(h.client.send(HttpRequest("https://example.com/two")));
    h.backend->last()->head(401, challenge);
    EXPECT_EQ(*calls, 1) << "answered from the cache";
    EXPECT_TRUE(h.backend->last()->header("Authorization"));
    h.backend->last()->head(401, challenge);
    EXPECT_EQ(*calls, 2) << "a second 401 asks the application";
    h.backend->last()->head(401, challenge);
    h.backend->last()->head(401, challenge);
    h.backend->last()->complete();
    ASSERT_TRUE(b.result());
    EXPECT_EQ(h.client.state()->credential_cache->entries().size(), 1u);
}

TEST(Authentication, ProxyAndServerCredentialsAreKeptApart) {
    // A proxy and the origin server are different parties, even with the
    // same realm: what one was given never goes to the other unasked.
    struct Case {
        std::uint16_t first;
        std::uint16_t second;
        bool cached;  // the second challenge is answered without asking
    };
    const Case cases[] = {{401, 401, true}, {401, 407, false}, {407, 401, false}, {407, 407, true}};
    auto header_for = [](std::uint16_t status) { return status == 407 ? "Proxy-Authorization" : "Authorization"; };
    auto challenge = [](std::uint16_t status) {
        return Headers{{status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", "Basic realm=\"shared\""}};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto delegate = std::make_shared<const std::function<void(ChallengeInfo, DecisionResponder)>>(
            [calls](ChallengeInfo, DecisionResponder responder) {
                const int call = ++*calls;
                responder.answer(call == 1 ? DecisionAnswer::credentials("first", "secret-1")
                                           : DecisionAnswer::credentials("second", "secret-2"));
            });
        Harness h(with(&ClientConfig::credentials_delegate, delegate));
        {
            Awaiting a(h.client.send(HttpRequest("https://example.com/one")));
            h.backend->last()->head(c.first, challenge(c.first));
            h.backend->last()->head(200);
            h.backend->last()->complete();
            ASSERT_TRUE(a.result());
        }
        Awaiting b(h.client.send(HttpRequest("https://example.com/two")));
        h.backend->last()->head(c.second, challenge(c.second));
        EXPECT_EQ(*calls, c.cached ? 1 : 2);
        ASSERT_EQ(h.backend->count(), 4u);
        auto retry = h.backend->last();
        EXPECT_EQ(retry->header(header_for(c.second)),
                  basic_authorization(c.cached ? "first" : "second", c.cached ? "secret-1" : "secret-2"));
        EXPECT_FALSE(retry->header(header_for(c.second == 401 ? 407 : 401)));
    }
}

TEST(Authentication, AnswersByChallengeAndScheme) {
    struct Case {
        const char* url;
        std::uint16_t status;
        const char* challenge;
        DecisionAnswer answer;
        bool allow_http;
        std::optional<std::string> header;  // none: the 401/407 is delivered
    };
    const Case cases[] = {
        {"https://h/", 401, "Basic realm=r", DecisionAnswer::credentials("Aladdin", "open sesame"), false,
         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"https://h/", 407, "Basic realm=r", DecisionAnswer::credentials("Aladdin", "open sesame"), false,
         "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"https://h/", 401, "Bearer realm=r", DecisionAnswer::bearer_token("tok"), false, "Authorization: Bearer tok"},
        {"https://h/", 401, "Basic realm=r", DecisionAnswer::bearer_token("tok"), false, "Authorization: Bearer tok"},
        {"https://h/", 401, "Bearer realm=r", DecisionAnswer::credentials("u", "p"), false, std::nullopt},
        {"https://h/", 401, "NTLM", DecisionAnswer::credentials("u", "p"), false, std::nullopt},
        {"https://h/", 401, "Negotiate abc", DecisionAnswer::credentials("u", "p"), false, std::nullopt},
        {"https://h/", 401, "Custom x=1", DecisionAnswer::credentials("u", "p"), false, std::nullopt},
        {"http://h/", 401, "Basic realm=r", DecisionAnswer::credentials("u", "p"), false, std::nullopt},
        {"http://h/", 401, "Bearer", DecisionAnswer::bearer_token("tok"), false, std::nullopt},
        {"http://h/", 401, "Basic realm=r", DecisionAnswer::credentials("u", "p"), true, "Authorization: Basic dTpw"},
        {"http://127.0.0.1:8080/", 401, "Basic realm=r", DecisionAnswer::credentials("u", "p"), false,
         "Authorization: Basic dTpw"},
        {"https://h/", 401, "Basic realm=r", DecisionAnswer::decline(), false, std::nullopt},
        {"https://h/", 401, "Basic realm=r", DecisionAnswer::default_answer(), false, std::nullopt},
        {"https://h/", 401, "Digest realm=r, nonce=n, algorithm=MD5-sess", DecisionAnswer::credentials("u", "p"), false,
         std::nullopt},
        {"https://h/", 401, "Basic realm=r, Digest realm=r, nonce=n, algorithm=SHA-512-256",
         DecisionAnswer::credentials("Aladdin", "open sesame"), false,
         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    };
    for (const Case& c : cases) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        ClientConfig config;
        config.credentials_delegate = always(c.answer, calls);
        config.allow_credentials_over_http = c.allow_http;
        Harness h(config);
        Awaiting a(h.client.send(HttpRequest(c.url).header("Authorization", "own")));
        const char* header_name = c.status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
        h.backend->last()->head(c.status, {{header_name, c.challenge}});
        EXPECT_EQ(*calls, 1) << c.challenge;
        if (!c.header) {
            EXPECT_EQ(h.backend->count(), 1u) << c.url << " " << c.challenge;
            h.backend->last()->complete();
            auto result = a.result();
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, c.status);
            continue;
        }
        ASSERT_EQ(h.backend->count(), 2u) << c.url << " " << c.challenge;
        auto retry = h.backend->last();
        const std::string expected = *c.header;
        const std::string name = expected.substr(0, expected.find(':'));
        EXPECT_EQ(retry->header(name), expected.substr(name.size() + 2));
        EXPECT_EQ(retry->header_count(name), 1u);
        if (c.status == 407) {
            EXPECT_EQ(retry->header("Authorization"), "own");
        }
    }
}

TEST(Authentication, DigestOverTheExchange) {
    set_cnonce_for_testing("0a4f113b");
    auto calls = std::make_shared<std::atomic<int>>(0);
    Harness h(with(&ClientConfig::credentials_delegate, always(DecisionAnswer::credentials("Mufasa", "Circle Of Life"), calls)));
    Awaiting a(h.client.send(HttpRequest("http://www.example.com/dir/index.html?x=1#frag")));
    h.backend->last()->head(
        401, {{"WWW-Authenticate", "Basic realm=\"b\""},
              {"WWW-Authenticate",
               R"(Digest realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41")"}});
    set_cnonce_for_testing(std::nullopt);
    ASSERT_EQ(h.backend->count(), 2u) << "Digest is sent over plain http";
    auto header = h.backend->last()->header("Authorization");
    ASSERT_TRUE(header);
    EXPECT_NE(header->find("uri=\"/dir/index.html?x=1\""), std::string::npos) << *header;
    EXPECT_NE(header->find("cnonce=\"0a4f113b\""), std::string::npos);
    EXPECT_NE(header->find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos);
}

TEST(Authentication, DefaultedBackendChallengeStopsRetries) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Harness h(with(&ClientConfig::credentials_delegate, always(DecisionAnswer::default_answer(), calls)));
    Awaiting a(h.client.send(HttpRequest("https://example.com/")));
    auto t = h.backend->last();
    t->deliver(Verification{7, BackendChallenge{"example.com", "r", "NTLM", 0, 443, false}});
    EXPECT_EQ(*calls, 1);
    ASSERT_EQ(t->answers().size(), 1u);
    EXPECT_EQ(t->answers()[0], (std::pair<std::uint64_t, ChallengeResponse>{7, ChallengeResponse{}}));
    t->head(401, {{"WWW-Authenticate", "Basic realm=r"}});
    EXPECT_EQ(*calls, 1) << "no retry after the backend's challenge defaulted";
    EXPECT_EQ(h.backend->count(), 1u);
}

TEST(Authentication, BackendChallengeAnswers) {
    struct Case {
        bool delegate;
        std::uint32_t failures;
        DecisionAnswer answer;
        ChallengeResponse expected;
    };
    const Case cases[] = {
        {false, 0, {}, ChallengeResponse{}},
        {true, 3, DecisionAnswer::credentials("u", "p"), ChallengeResponse{}},
        {true, 2, DecisionAnswer::credentials("u", "p"), ChallengeResponse{ChallengeResponse::Kind::Credentials, "u", "p"}},
        {true, 0, DecisionAnswer::cancel(), ChallengeResponse{ChallengeResponse::Kind::Cancel, {}, {}}},
        {true, 0, DecisionAnswer::bearer_token("t"), ChallengeResponse{}},
    };
    for (const Case& c : cases) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        ClientConfig config;
        if (c.delegate) config.credentials_delegate = always(c.answer, calls);
        Harness h(config);
        Awaiting a(h.client.send(HttpRequest("https://example.com/")));
        auto t = h.backend->last();
        t->deliver(Verification{9, BackendChallenge{"example.com", std::nullopt, "Basic", c.failures, 443, false}});
        ASSERT_EQ(t->answers().size(), 1u);
        EXPECT_EQ(t->answers()[0].first, 9u);
        EXPECT_EQ(t->answers()[0].second, c.expected);
    }
}

// ---- Decisions ----

template <typename Info>
struct Parked {
    std::mutex mutex;
    std::vector<std::pair<Info, DecisionResponder>> asked;
    auto delegate() {
        return std::make_shared<const std::function<void(Info, DecisionResponder)>>(
            [this](Info info, DecisionResponder responder) {
                std::lock_guard lock(mutex);
                asked.emplace_back(std::move(info), std::move(responder));
            });
    }
};

TEST(Decisions, RedirectAnswers) {
    struct Case {
        std::optional<DecisionAnswer> answer;  // none: the time limit
        std::optional<std::uint16_t> status;   // the response; none: an error
        std::size_t transfers;
    };
    const Case cases[] = {
        {DecisionAnswer::default_answer(), 200, 2},
        {DecisionAnswer::decline(), 307, 1},
        {DecisionAnswer::cancel(), std::nullopt, 1},
        {std::nullopt, 200, 2},
    };
    for (const Case& c : cases) {
        Parked<RedirectInfo> parked;
        Harness h(with(&ClientConfig::redirect_delegate, parked.delegate()));
        HttpRequest post("https://example.com/form");
        post.method = HttpMethod::Post;
        Awaiting a(h.client.send(post));
        auto first = h.backend->last();
        first->head(307, location("https://other.example/next"));
        ASSERT_EQ(parked.asked.size(), 1u);
        const RedirectInfo& info = parked.asked[0].first;
        EXPECT_EQ(info.from, "https://example.com/form");
        EXPECT_EQ(info.to, "https://other.example/next");
        EXPECT_EQ(info.method, "POST");
        EXPECT_EQ(info.redirect_count, 0u);
        EXPECT_EQ(info.status, 307);
        first->stray_chunk("held ");
        first->stray_chunk("body");
        first->complete();  // waits for the decision instead of failing
        EXPECT_FALSE(a.poll());
        if (c.answer) {
            parked.asked[0].second.answer(*c.answer);
            parked.asked[0].second.answer(DecisionAnswer::cancel());  // dropped
        } else {
            h.timers.advance(119s);
            EXPECT_EQ(h.backend->count(), 1u);
            h.timers.advance(2s);
        }
        ASSERT_EQ(h.backend->count(), c.transfers);
        if (c.transfers == 2) {
            h.backend->last()->head(200);
            h.backend->last()->complete();
        }
        auto result = a.result();
        if (!c.status) {
            EXPECT_EQ(error_of(std::move(result)), HttpError::cancelled());
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, *c.status);
        if (*c.status == 307) {
            EXPECT_EQ(text_of(result->body), "held body") << "the held response keeps its body";
        }
    }
}

TEST(Decisions, TheHeldResponseBreakingOffLeavesTheDecisionToBeMade) {
    // While a person reads a credentials prompt nobody reads the 401's body,
    // and a backend may give that transfer up (the simulated network times
    // out a body nobody takes for its connect timeout). The answer still
    // decides: a retry or a followed redirect does without that body; the
    // held head, delivered in the end, ends its body with the error.
    struct Case {
        const char* name;
        std::uint16_t status;
        Headers headers;
        std::optional<DecisionAnswer> answer;  // none: the time limit
        std::optional<std::uint16_t> result;   // none: the transfer's error
    };
    const Headers challenge = {{"WWW-Authenticate", "Basic realm=\"area\""}};
    const Case cases[] = {
        {"credentials", 401, challenge, DecisionAnswer::credentials("u", "p"), 200},
        {"challenge declined", 401, challenge, DecisionAnswer::decline(), std::nullopt},
        {"challenge timed out", 401, challenge, std::nullopt, std::nullopt},
        {"redirect followed", 302, location("/next"), DecisionAnswer::default_answer(), 200},
        {"redirect timed out", 302, location("/next"), std::nullopt, 200},
        {"redirect declined", 302, location("/next"), DecisionAnswer::decline(), std::nullopt},
        {"cancelled", 302, location("/next"), DecisionAnswer::cancel(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parked<RedirectInfo> redirects;
        Parked<ChallengeInfo> challenges;
        ClientConfig config;
        config.redirect_delegate = redirects.delegate();
        config.credentials_delegate = challenges.delegate();
        Harness h(config);
        Awaiting a(h.client.send(HttpRequest("https://example.com/")));
        auto first = h.backend->last();
        first->head(c.status, c.headers);
        first->stray_chunk("held ");
        first->failed(HttpError::timed_out());
        EXPECT_FALSE(a.poll()) << "the exchange ended before its decision";
        std::vector<DecisionResponder> asked;
        for (auto& entry : redirects.asked) asked.push_back(entry.second);
        for (auto& entry : challenges.asked) asked.push_back(entry.second);
        ASSERT_EQ(asked.size(), 1u);
        if (c.answer) asked[0].answer(*c.answer);
        else h.timers.advance(121s);
        if (c.result) {
            ASSERT_EQ(h.backend->count(), 2u);
            h.backend->last()->head(*c.result);
            h.backend->last()->complete();
        }
        auto result = a.result();
        if (c.result) {
            ASSERT_TRUE(result) << result.error().display();
            EXPECT_EQ(result->status, *c.result);
        } else {
            EXPECT_EQ(h.backend->count(), 1u);
            const HttpError expected = c.answer == DecisionAnswer::cancel() ? HttpError::cancelled() : HttpError::timed_out();
            EXPECT_EQ(error_of(std::move(result)), expected);
        }
    }
}

TEST(Decisions, NoDelegateIsAskedAboutAnExchangeDroppedMeanwhile) {
    // The future goes in the moment between the head that needs a decision
    // and the delegate's call (here: while the decision's time limit is
    // scheduled, where the timer service reads its clock). Nobody waits for
    // that answer any more, so nobody may be asked for it: a credentials
    // prompt would come up for a request the application has given up.
    struct Case {
        const char* name;
        std::uint16_t status;
        Headers headers;
    };
    const Case cases[] = {
        {"redirect", 302, location("/next")},
        {"challenge", 401, {{"WWW-Authenticate", "Basic realm=\"area\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ResponseFuture> future;
        std::atomic<bool> drop_at_next_reading{false};
        const std::thread::id test_thread = std::this_thread::get_id();
        auto timers = vesk_async::TimerService::create({.now = [&] {
            if (std::this_thread::get_id() == test_thread && drop_at_next_reading.exchange(false)) future.reset();
            return std::chrono::steady_clock::time_point(std::chrono::hours(1));
        }});
        Parked<RedirectInfo> redirects;
        Parked<ChallengeInfo> challenges;
        auto backend = std::make_shared<FakeBackend>();
        backend->keep_sinks_after_cancel = true;
        ClientConfig config;
        config.backend = backend;
        config.timers = timers;
        config.redirect_delegate = redirects.delegate();
        config.credentials_delegate = challenges.delegate();
        HttpClient client = HttpClient::build(config);
        future.emplace(client.send(HttpRequest("https://example.com/")));
        auto transfer = backend->last();
        drop_at_next_reading = true;
        transfer->head(c.status, c.headers);
        EXPECT_FALSE(future.has_value()) << "the future was dropped before the delegate's turn";
        EXPECT_TRUE(transfer->cancelled());
        EXPECT_TRUE(redirects.asked.empty());
        EXPECT_TRUE(challenges.asked.empty());
        backend->release_all();
        timers->shutdown();
    }
}

TEST(Decisions, ChallengeTimeLimitDeliversThe401) {
    Parked<ChallengeInfo> parked;
    Harness h(with(&ClientConfig::credentials_delegate, parked.delegate()));
    Awaiting a(h.client.send(HttpRequest("https://example.com:8443/p")));
    h.backend->last()->head(401, {{"WWW-Authenticate", "Basic realm=\"area\""}});
    ASSERT_EQ(parked.asked.size(), 1u);
    const ChallengeInfo& info = parked.asked[0].first;
    EXPECT_EQ(info, (ChallengeInfo{"https://example.com:8443/p", "example.com", "area", AuthScheme{AuthScheme::Kind::Basic, {}}, 0, 8443, false}));
    h.timers.advance(121s);
    h.backend->last()->complete();
    auto result = a.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    parked.asked[0].second.answer(DecisionAnswer::credentials("late", "answer"));  // the exchange ended
    EXPECT_EQ(h.backend->count(), 1u);
}

TEST(Decisions, ATimeLimitBeyondTheClockWaitsForTheAnswer) {
    // An application that never wants its prompts cut short sets the
    // longest time limit there is. The delegate is still asked, the
    // decision waits through a long time, and the answer then applies.
    struct Case {
        const char* name;
        std::uint16_t status;
        Headers headers;
        DecisionAnswer answer;
    };
    const Case cases[] = {
        {"redirect", 302, location("/next"), DecisionAnswer::default_answer()},
        {"challenge", 401, {{"WWW-Authenticate", "Basic realm=\"area\""}}, DecisionAnswer::credentials("u", "p")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parked<RedirectInfo> redirects;
        Parked<ChallengeInfo> challenges;
        ClientConfig config;
        config.decision_timeout = std::chrono::nanoseconds::max();
        config.redirect_delegate = redirects.delegate();
        config.credentials_delegate = challenges.delegate();
        Harness h(config);
        Awaiting a(h.client.send(HttpRequest("https://example.com/")));
        h.backend->last()->head(c.status, c.headers);
        std::vector<DecisionResponder> asked;
        for (auto& entry : redirects.asked) asked.push_back(entry.second);
        for (auto& entry : challenges.asked) asked.push_back(entry.second);
        ASSERT_EQ(asked.size(), 1u) << "the delegate was not asked";
        h.timers.advance(std::chrono::hours(24 * 365 * 10));
        EXPECT_EQ(h.backend->count(), 1u);
        EXPECT_FALSE(a.poll());
        asked[0].answer(c.answer);
        ASSERT_EQ(h.backend->count(), 2u);
        h.backend->last()->head(200);
        h.backend->last()->complete();
        auto result = a.result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
    }
}

TEST(Decisions, ThrowingDelegateLeavesTheDecisionToItsTimeLimit) {
    auto delegate = std::make_shared<const std::function<void(ChallengeInfo, DecisionResponder)>>(
        [](ChallengeInfo, DecisionResponder) { throw std::runtime_error("delegate failed"); });
    Harness h(with(&ClientConfig::credentials_delegate, delegate));
    Awaiting a(h.client.send(HttpRequest("https://example.com/")));
    h.backend->last()->head(401, {{"WWW-Authenticate", "Basic realm=r"}});
    EXPECT_FALSE(a.poll());
    h.timers.advance(121s);
    h.backend->last()->complete();
    auto result = a.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
}

std::vector<Bytes> chain_of(std::string_view name) {
    // Certificates of the pins tests; any bytes work when no pin applies.
    return {bytes_of(name)};
}

TEST(Decisions, ServerTrust) {
    BackendCapabilities caps = testing::fake_capabilities();
    caps.server_trust = true;
    struct Case {
        std::vector<CertificatePin> pins;
        bool delegate;
        std::optional<DecisionAnswer> answer;
        ChallengeResponse::Kind expected;
    };
    const Case cases[] = {
        {{CertificatePin{"example.com", std::nullopt}}, true, std::nullopt, ChallengeResponse::Kind::Reject},
        {{}, false, std::nullopt, ChallengeResponse::Kind::Default},
        {{}, true, DecisionAnswer::trust_server(), ChallengeResponse::Kind::Accept},
        {{}, true, DecisionAnswer::reject_server(), ChallengeResponse::Kind::Reject},
        {{}, true, DecisionAnswer::cancel(), ChallengeResponse::Kind::Reject},
        {{}, true, DecisionAnswer::decline(), ChallengeResponse::Kind::Default},
        {{CertificatePin{"other.example", std::nullopt}}, true, std::nullopt, ChallengeResponse::Kind::Default},
    };
    for (const Case& c : cases) {
        Parked<ServerTrustInfo> parked;
        ClientConfig config;
        config.pins = c.pins;
        if (c.delegate) config.trust_delegate = parked.delegate();
        Harness h(config, caps);
        Awaiting a(h.client.send(HttpRequest("https://example.com/")));
        auto t = h.backend->last();
        t->deliver(Verification{5, ServerCertificates{"example.com", chain_of("der"), "desc", true}});
        if (c.delegate && parked.asked.size() == 1) {
            EXPECT_EQ(parked.asked[0].first.host, "example.com");
            EXPECT_EQ(parked.asked[0].first.description, "desc");
            EXPECT_TRUE(parked.asked[0].first.default_trusted);
            if (c.answer) parked.asked[0].second.answer(*c.answer);
            else h.timers.advance(121s);
        }
        ASSERT_EQ(t->answers().size(), 1u);
        EXPECT_EQ(t->answers()[0].first, 5u);
        EXPECT_EQ(t->answers()[0].second.kind, c.expected);
    }
}

TEST(Decisions, AnswersBeforeTheHandleExistsAreQueued) {
    // A backend that reports a challenge from inside start_exchange: the
    // answer waits for the handle and then reaches it.
    class EagerBackend final : public HttpBackend {
    public:
        NetworkStatus network_status() override { return {}; }
        BackendCapabilities capabilities() override { return testing::fake_capabilities(); }
        std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest request, ExchangeSink sink) override {
            transfer = std::make_shared<FakeTransfer>(std::move(request), sink);
            (*sink)(Verification{3, BackendChallenge{"h", std::nullopt, "Basic", 0, 443, false}});
            return transfer;
        }
        std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest, WebSocketSink) override { return nullptr; }
        std::shared_ptr<FakeTransfer> transfer;
    };
    auto backend = std::make_shared<EagerBackend>();
    HttpClient client = HttpClient::build(with(&ClientConfig::backend, std::shared_ptr<HttpBackend>(backend)));
    ResponseFuture future = client.send(HttpRequest("https://h/"));
    ASSERT_TRUE(backend->transfer);
    ASSERT_EQ(backend->transfer->answers().size(), 1u);
    EXPECT_EQ(backend->transfer->answers()[0].first, 3u);
}

}  // namespace
}  // namespace vesk_part_http
