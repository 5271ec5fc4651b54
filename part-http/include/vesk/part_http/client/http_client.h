#pragma once
// The HTTP client: configuration, the shared client handle, the response
// future and the application's decisions.
//
//     HttpClient client = HttpClient::create();
//     ResponseFuture future = client.send(HttpRequest("https://example.com/style.json"));
//     auto response = co_await std::move(future);   // Result<HttpResponse, HttpError>
//
// Copying an `HttpClient` shares its state (jars, credential cache, cached
// platform backend). Dropping a `ResponseFuture` that has not yielded its
// result cancels the exchange.
//
// Delegates are consulted on whatever thread the exchange is running on,
// never under a lock of the client; their answer goes through the
// `DecisionResponder` they receive, at most once, from any thread. A
// decision nobody answers gets `Default` after the decision timeout.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/async/future.h"
#include "vesk/async/timer.h"
#include "vesk/part_http/client/auth.h"
#include "vesk/part_http/client/backend.h"
#include "vesk/part_http/client/backend_options.h"
#include "vesk/part_http/client/cookie_jar.h"
#include "vesk/part_http/client/http_error.h"
#include "vesk/part_http/client/http_request.h"
#include "vesk/part_http/client/http_response.h"
#include "vesk/part_http/client/network_environment.h"
#include "vesk/part_http/client/pins.h"
#include "vesk/part_http/simulation/sim_clock.h"
#include "vesk/process/result.h"

namespace vesk_part_http {

class Exchange;

enum class RedirectPolicy : std::uint8_t { Follow, Never };

// The application's answer to a pending decision.
struct DecisionAnswer {
    enum class Kind : std::uint8_t { Default, Decline, Credentials, BearerToken, Cancel, TrustServer, RejectServer };
    Kind kind = Kind::Default;
    std::string user;      // Credentials
    std::string password;  // Credentials
    std::string token;     // BearerToken

    static DecisionAnswer default_answer() { return {}; }
    static DecisionAnswer decline() { return {Kind::Decline, {}, {}, {}}; }
    static DecisionAnswer credentials(std::string user, std::string password) {
        return {Kind::Credentials, std::move(user), std::move(password), {}};
    }
    static DecisionAnswer bearer_token(std::string token) { return {Kind::BearerToken, {}, {}, std::move(token)}; }
    static DecisionAnswer cancel() { return {Kind::Cancel, {}, {}, {}}; }
    static DecisionAnswer trust_server() { return {Kind::TrustServer, {}, {}, {}}; }
    static DecisionAnswer reject_server() { return {Kind::RejectServer, {}, {}, {}}; }
    bool operator==(const DecisionAnswer&) const = default;
};

struct RedirectInfo {
    std::string from;
    std::string to;
    std::string method;  // of the redirected request, after any rewrite
    std::uint32_t redirect_count = 0;
    std::uint16_t status = 0;
};

struct ServerTrustInfo {
    std::string host;
    std::vector<Bytes> chain;
    std::optional<std::string> description;
    bool default_trusted = false;
};

// How a delegate answers one decision. Copies share one answer: the first
// `answer` reaches the exchange, later ones are dropped. Holds the exchange
// weakly, so an answer after the exchange ended does nothing.
class DecisionResponder {
public:
    DecisionResponder(std::weak_ptr<Exchange> exchange, std::uint64_t id);
    void answer(DecisionAnswer answer) const;
    std::uint64_t id() const { return id_; }

private:
    std::weak_ptr<Exchange> exchange_;
    std::uint64_t id_;
    std::shared_ptr<std::atomic<bool>> answered_;
};

using RedirectDelegate = std::shared_ptr<const std::function<void(RedirectInfo, DecisionResponder)>>;
using CredentialsDelegate = std::shared_ptr<const std::function<void(ChallengeInfo, DecisionResponder)>>;
using TrustDelegate = std::shared_ptr<const std::function<void(ServerTrustInfo, DecisionResponder)>>;

inline constexpr std::uint64_t kDefaultMaxBodySize = 256ull << 20;

struct ClientConfig {
    // None: a new empty jar, unless the backend keeps cookies itself.
    std::shared_ptr<CookieJar> cookie_jar;
    std::vector<CertificatePin> pins;
    Headers default_headers;
    std::optional<ClientCertificate> client_certificate;
    RedirectPolicy redirect_policy = RedirectPolicy::Follow;
    std::uint32_t redirect_limit = 10;
    std::chrono::nanoseconds connect_timeout = std::chrono::seconds(30);
    std::chrono::nanoseconds decision_timeout = std::chrono::seconds(120);
    // The deadline of a whole exchange whose request sets none; none (the
    // default): no deadline.
    std::optional<std::chrono::nanoseconds> total_timeout;
    RedirectDelegate redirect_delegate;
    CredentialsDelegate credentials_delegate;
    TrustDelegate trust_delegate;
    // Every exchange runs on it, without routing.
    std::shared_ptr<HttpBackend> backend;
    // None: the process-wide environment. Ignored with a backend.
    std::shared_ptr<NetworkEnvironment> environment;
    // A larger response fails with "the response body exceeds N bytes";
    // none: no cap.
    std::optional<std::uint64_t> max_body_size = kDefaultMaxBodySize;
    // Basic and Bearer headers go over plain http (to a host that is not a
    // loopback host) only when this is set.
    bool allow_credentials_over_http = false;
    // The timers of deadlines and decision time limits; none: the
    // process-wide timer thread.
    std::shared_ptr<vesk_async::TimerService> timers;
};

// The client's shared state; every exchange holds it.
struct ClientState {
    BackendOptions options;
    std::shared_ptr<CookieJar> fallback_jar;
    std::shared_ptr<CookieJar> cookie_jar;
    std::vector<CertificatePin> pins;
    Headers default_headers;
    RedirectPolicy redirect_policy = RedirectPolicy::Follow;
    std::uint32_t redirect_limit = 10;
    std::chrono::nanoseconds connect_timeout{};
    std::chrono::nanoseconds decision_timeout{};
    std::optional<std::chrono::nanoseconds> total_timeout;
    std::shared_ptr<PlatformCache> platform_cache;
    std::shared_ptr<CredentialCache> credential_cache;
    std::shared_ptr<HttpBackend> backend;
    std::shared_ptr<NetworkEnvironment> environment;
    RedirectDelegate redirect_delegate;
    CredentialsDelegate credentials_delegate;
    TrustDelegate trust_delegate;
    std::optional<std::uint64_t> max_body_size;
    bool allow_credentials_over_http = false;
    std::shared_ptr<vesk_async::TimerService> timers;  // never null
};

// One exchange's snapshot of its client, with the backend chosen for it.
struct ExchangeContext {
    std::shared_ptr<const ClientState> client;
    std::shared_ptr<HttpBackend> backend;  // a RecordingBackend
    BackendCapabilities capabilities;
    std::shared_ptr<SimClock> clock;  // when the simulation serves it
    // The client's jar, else (without native cookies) its fallback jar.
    std::shared_ptr<CookieJar> cookie_jar;
};

ExchangeContext make_context(const std::shared_ptr<const ClientState>& client, const HttpRequest& request);

using ResponseResult = vesk_process::Result<HttpResponse, HttpError>;

// The result slot an exchange fills and the future reads.
class ResponseSlot {
public:
    // Replaces any result, closes the slot and wakes the stored waker.
    void store(ResponseResult result);
    // Closes without a result; the future then yields Cancelled.
    void close();
    vesk_async::Poll<ResponseResult> poll(const vesk_async::Waker& waker);

private:
    std::mutex mutex_;
    std::optional<ResponseResult> result_;
    vesk_async::Waker waker_;
    bool closed_ = false;
};

class ResponseFuture {
public:
    using Output = ResponseResult;

    ResponseFuture(std::shared_ptr<Exchange> exchange, std::shared_ptr<ResponseSlot> slot);
    ResponseFuture(ResponseFuture&& other) noexcept;
    ResponseFuture& operator=(ResponseFuture&& other) noexcept;
    ResponseFuture(const ResponseFuture&) = delete;
    ResponseFuture& operator=(const ResponseFuture&) = delete;
    // Cancels the exchange unless the result was yielded.
    ~ResponseFuture();

    vesk_async::Poll<Output> poll(const vesk_async::Waker& waker);

private:
    void release();

    std::shared_ptr<Exchange> exchange_;
    std::shared_ptr<ResponseSlot> slot_;
    bool done_ = false;
};

class HttpClient {
public:
    // `build` over the default configuration.
    static HttpClient create();
    static HttpClient build(ClientConfig config);

    // Starts an exchange; every failure arrives through the future.
    ResponseFuture send(HttpRequest request) const;

    const std::shared_ptr<const ClientState>& state() const { return state_; }

private:
    explicit HttpClient(std::shared_ptr<const ClientState> state) : state_(std::move(state)) {}
    std::shared_ptr<const ClientState> state_;
};

}  // namespace vesk_part_http
