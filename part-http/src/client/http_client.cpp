/*
 * Turns a client configuration into shared state, and each request into a future that yields the
 * fully buffered response. Sending creates a slot shared by two sides: the future polls it, while
 * a guard held first by the head callback and then by the body collector writes it. A failed head
 * ends the request there; a good one installs the collector, which gathers chunks until the end,
 * an error or the size cap. If the writing side is dropped without a result, the slot closes and
 * the future reports cancellation. Dropping an unfinished future cancels its exchange.
 */
#include "vesk/part_http/client/http_client.h"

#include <fmt/format.h>

#include "exchange.h"

namespace vesk_part_http {
namespace {

// Caps at 16 MiB what a declared length can make the collector reserve before a byte has arrived.
constexpr std::uint64_t kMaxInitialBodyCapacity = 16u << 20;

// The process-wide timer service as a shared pointer that never deletes it.
std::shared_ptr<vesk_async::TimerService> global_timers() {
    // The empty deleter is needed because the global service is not owned here; it lets client
    // state hold it the same way as a configured timer service.
    return std::shared_ptr<vesk_async::TimerService>(&vesk_async::TimerService::global(),
                                                     [](vesk_async::TimerService*) {});
}

// Closes the slot when dropped before it stored a result.
class SlotGuard {
public:
    explicit SlotGuard(std::shared_ptr<ResponseSlot> slot) : slot_(std::move(slot)) {}
    // Moving empties the source's slot pointer, so its destructor does nothing and only the newest
    // holder can close the slot.
    SlotGuard(SlotGuard&& other) noexcept : slot_(std::move(other.slot_)), used_(other.used_) {}
    SlotGuard& operator=(SlotGuard&&) = delete;
    ~SlotGuard() {
        if (slot_ && !used_) slot_->close();
    }
    void store(ResponseResult result) {
        // Only the first result counts; a later one is dropped, as is one given to a moved-from
        // guard.
        if (used_ || !slot_) return;
        used_ = true;
        slot_->store(std::move(result));
    }
    bool used() const { return used_; }

private:
    std::shared_ptr<ResponseSlot> slot_;
    bool used_ = false;
};

// Buffers the whole body and completes the slot once. It holds the exchange weakly because the
// exchange owns its consumer, and a strong pointer back would keep both alive.
class BodyCollector final : public BodyConsumer {
public:
    BodyCollector(ResponseHead head, SlotGuard slot, std::weak_ptr<Exchange> exchange,
                  std::optional<std::uint64_t> max_body_size)
        : head_(std::move(head)), slot_(std::move(slot)), exchange_(std::move(exchange)), max_(max_body_size) {
        if (head_.content_length) body_.reserve(std::min(*head_.content_length, kMaxInitialBodyCapacity));
    }

    bool consume(BodyItem item) override {
        if (auto* chunk = std::get_if<Bytes>(&item)) {
            // Checked before the chunk is copied, so the buffer never holds more than the cap. A
            // body of exactly the cap passes: with a cap of 10 and 8 bytes held, a chunk of 2 is
            // accepted and one of 3 fails the request.
            if (max_ && body_.size() + chunk->size() > *max_) {
                slot_.store(vesk_process::Err(HttpError::other(fmt::format("the response body exceeds {} bytes", *max_))));
                return false;
            }
            // A first chunk larger than the reserved space is adopted as the buffer, which saves
            // an allocation and a copy. This is the usual case when no length was declared.
            if (body_.empty() && body_.capacity() < chunk->size()) {
                body_ = std::move(*chunk);
                return true;
            }
            const std::size_t needed = body_.size() + chunk->size();
            if (needed > body_.capacity()) {
                // Past the first allocation, a declared length is trusted
                // as far as the cap allows: one move to the full size instead
                // of doubling through every step.
                std::size_t next = std::max(needed, body_.capacity() * 2);
                // With no cap and 40 MiB declared, the first reservation is 16 MiB; the chunk that
                // overflows it would double that to 32 MiB, but the declared length raises it to
                // 40 MiB. A declared length that is already exceeded, or is above the cap, is
                // ignored and doubling applies.
                if (head_.content_length && *head_.content_length >= needed &&
                    (!max_ || *head_.content_length <= *max_)) {
                    next = std::max<std::size_t>(next, *head_.content_length);
                }
                body_.reserve(next);
            }
            body_.insert(body_.end(), chunk->begin(), chunk->end());
            return true;
        }
        if (auto* error = std::get_if<HttpError>(&item)) {
            slot_.store(vesk_process::Err(std::move(*error)));
            return false;
        }
        // Only the end marker is left at this point. The head and body can be moved out because
        // the false returned below asks for no more items.
        HttpResponse response;
        response.status = head_.status;
        response.url = std::move(head_.effective_url);
        response.headers = std::move(head_.headers);
        response.body = std::move(body_);
        // Metrics are left unset if the exchange is already gone.
        if (auto exchange = exchange_.lock()) response.metrics = exchange->metrics();
        slot_.store(std::move(response));
        return false;
    }

private:
    ResponseHead head_;
    SlotGuard slot_;
    std::weak_ptr<Exchange> exchange_;
    std::optional<std::uint64_t> max_;
    Bytes body_;
};

}  // namespace

// Also marks the slot closed, so once the result has been taken, a further poll gets Cancelled
// instead of waiting forever.
void ResponseSlot::store(ResponseResult result) {
    vesk_async::Waker waker;
    {
        std::lock_guard lock(mutex_);
        result_.emplace(std::move(result));
        closed_ = true;
        waker = std::move(waker_);
        waker_ = {};
    }
    // Woken after the mutex is released, since waking may lead straight to a poll that takes the
    // same mutex.
    waker.wake();
}

// Leaves any stored result in place; poll looks for a result before it looks at the closed flag.
void ResponseSlot::close() {
    vesk_async::Waker waker;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        waker = std::move(waker_);
        waker_ = {};
    }
    waker.wake();
}

vesk_async::Poll<ResponseResult> ResponseSlot::poll(const vesk_async::Waker& waker) {
    // Declared before the lock so that it is destroyed after it: the replaced waker's destructor
    // then runs without the mutex held.
    vesk_async::Waker dropped;
    std::lock_guard lock(mutex_);
    if (result_) {
        ResponseResult result = std::move(*result_);
        result_.reset();
        return result;
    }
    if (closed_) return ResponseResult(vesk_process::Err(HttpError::cancelled()));
    // Only the waker of the latest poll is kept, so a future that moves to another task wakes the
    // right one.
    dropped = std::move(waker_);
    waker_ = waker;
    return vesk_async::kPending;
}

ResponseFuture::ResponseFuture(std::shared_ptr<Exchange> exchange, std::shared_ptr<ResponseSlot> slot)
    : exchange_(std::move(exchange)), slot_(std::move(slot)) {}

// The source loses its exchange pointer, so destroying it does not cancel the request that now
// belongs to this future.
ResponseFuture::ResponseFuture(ResponseFuture&& other) noexcept
    : exchange_(std::move(other.exchange_)), slot_(std::move(other.slot_)), done_(other.done_) {}

ResponseFuture& ResponseFuture::operator=(ResponseFuture&& other) noexcept {
    if (this != &other) {
        // The request this future held until now is cancelled if unfinished, before the new one
        // takes its place.
        release();
        exchange_ = std::move(other.exchange_);
        slot_ = std::move(other.slot_);
        done_ = other.done_;
    }
    return *this;
}

ResponseFuture::~ResponseFuture() { release(); }

// Cancels only while no result has been handed out. Clearing both pointers makes a second call
// harmless.
void ResponseFuture::release() {
    if (exchange_ && !done_) exchange_->cancel();
    exchange_.reset();
    slot_.reset();
}

vesk_async::Poll<ResponseResult> ResponseFuture::poll(const vesk_async::Waker& waker) {
    if (!slot_) vesk_process::fatal("vesk_part_http: a response future was polled after it was moved from");
    auto result = slot_->poll(waker);
    // Ready counts as done whether it carries a response or an error; from then on, dropping the
    // future cancels nothing.
    if (result) done_ = true;
    return result;
}

// The answered flag is shared by copies of the responder, so one answer is accepted among all of
// them.
DecisionResponder::DecisionResponder(std::weak_ptr<Exchange> exchange, std::uint64_t id)
    : exchange_(std::move(exchange)), id_(id), answered_(std::make_shared<std::atomic<bool>>(false)) {}

void DecisionResponder::answer(DecisionAnswer answer) const {
    // The atomic swap lets exactly one caller through, even when copies answer from different
    // threads. An answer that comes after the exchange is gone has no effect.
    if (answered_->exchange(true)) return;
    if (auto exchange = exchange_.lock()) exchange->resolve_decision(id_, std::move(answer));
}

HttpClient HttpClient::create() { return build(ClientConfig{}); }

HttpClient HttpClient::build(ClientConfig config) {
    // Without a backend of its own the client's requests go to libcurl,
    // whose cookie engine is never switched on, so the client keeps the
    // cookies. Asking libcurl would load it, and its TLS and crypto
    // libraries with it, when the first client is made rather than at the
    // first request that reaches the network (none, when every request is
    // served by a simulation).
    const bool native_cookies = config.backend && config.backend->capabilities().native_cookies;
    auto state = std::make_shared<ClientState>();
    // A configured jar wins. Otherwise the client gets its own jar, unless its backend keeps
    // cookies natively, in which case the pointer stays null.
    state->cookie_jar = config.cookie_jar ? config.cookie_jar : native_cookies ? nullptr : CookieJar::create();
    state->fallback_jar = CookieJar::create();
    state->platform_cache = std::make_shared<PlatformCache>();
    state->credential_cache = std::make_shared<CredentialCache>();
    state->backend = config.backend;
    // The environment is set only when there is no configured backend; make_context relies on this
    // to choose between routing and the client's own backend.
    if (!config.backend) {
        state->environment = config.environment ? config.environment : NetworkEnvironment::process_wide();
    }
    state->options = BackendOptions{config.client_certificate, config.total_timeout};
    state->pins = std::move(config.pins);
    state->default_headers = std::move(config.default_headers);
    state->redirect_policy = config.redirect_policy;
    state->redirect_limit = config.redirect_limit;
    state->connect_timeout = config.connect_timeout;
    state->decision_timeout = config.decision_timeout;
    state->total_timeout = config.total_timeout;
    state->redirect_delegate = std::move(config.redirect_delegate);
    state->credentials_delegate = std::move(config.credentials_delegate);
    state->trust_delegate = std::move(config.trust_delegate);
    state->max_body_size = config.max_body_size;
    state->allow_credentials_over_http = config.allow_credentials_over_http;
    state->timers = config.timers ? config.timers : global_timers();
    return HttpClient(std::move(state));
}

// Picks the backend for one exchange. Routing depends on the request's URL and method, so two
// requests of one client may get different backends.
ExchangeContext make_context(const std::shared_ptr<const ClientState>& client, const HttpRequest& request) {
    ExchangeContext context;
    context.client = client;
    if (client->environment) {
        RoutedBackend routed = route_exchange(client->environment, client->options, *client->platform_cache,
                                              request.url, wire_name(request.method));
        context.backend = std::move(routed.backend);
        context.clock = std::move(routed.clock);
    } else {
        context.backend = std::make_shared<RecordingBackend>(
            client->backend, NetworkEnvironment::process_wide()->recorder(), false);
    }
    // Read from the backend just chosen, because the cookie decision below depends on it: the
    // fallback jar steps in only when the client has no jar and this backend keeps no cookies
    // itself.
    context.capabilities = context.backend->capabilities();
    context.cookie_jar = client->cookie_jar;
    if (!context.cookie_jar && !context.capabilities.native_cookies) context.cookie_jar = client->fallback_jar;
    return context;
}

ResponseFuture HttpClient::send(HttpRequest request) const {
    auto slot = std::make_shared<ResponseSlot>();
    std::optional<std::uint64_t> max_body = state_->max_body_size;
    // The callback owns the guard, so if it is destroyed without being called, the slot closes and
    // the future ends with Cancelled. The lambda is mutable because the guard is moved on to the
    // collector.
    HeadCallback callback = [guard = SlotGuard(slot), max_body](const std::shared_ptr<Exchange>& exchange,
                                                                HeadResult result) mutable {
        if (!result) {
            guard.store(vesk_process::Err(std::move(result).error()));
            return;
        }
        exchange->install_consumer(
            std::make_unique<BodyCollector>(std::move(result).value(), std::move(guard), exchange, max_body));
    };
    // The slot exists before submission, so a result stored before the future is built waits there
    // for the first poll.
    auto exchange = submit(state_, std::move(request), std::move(callback));
    return ResponseFuture(std::move(exchange), std::move(slot));
}

}  // namespace vesk_part_http
