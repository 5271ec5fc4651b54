/*
 * Turns requests into commands for a libcurl worker and gives the caller a small handle to steer
 * each one. Each start asks for the worker, reports failure straight to the sink if libcurl or its
 * WebSocket support is absent, and otherwise submits a start command under a new id and has the
 * worker ensure its thread. The handle keeps that id and the worker pointer, so later credits,
 * sends, closes and cancels reach the same worker as commands matched by id.
 */
#include "vesk/part_http/linux/curl_backend.h"

#include "linux/curl_backend_impl.h"
#include "vesk/process/ffi_guard.h"

namespace vesk_part_http {

namespace detail {

namespace {

// A null worker marks an exchange refused before it started. Its sink has already had the failure,
// so credits and cancels are dropped and the id 0 is never submitted.
class CurlExchangeHandle final : public ExchangeHandle {
public:
    CurlExchangeHandle(std::uint64_t id, CurlWorker* worker) : id_(id), worker_(worker) {}

    void grant_credits(std::uint32_t count) override {
        if (worker_) worker_->submit(GrantCreditsCommand{id_, count, true});
    }
    void answer_challenge(std::uint64_t, ChallengeResponse) override {}
    void cancel() override {
        if (worker_) worker_->submit(CancelCommand{id_});
    }

private:
    std::uint64_t id_;
    CurlWorker* worker_;
};

class CurlWebSocketHandle final : public WebSocketHandle {
public:
    CurlWebSocketHandle(std::uint64_t id, CurlWorker* worker) : id_(id), worker_(worker) {}

    void send(WsMessage message, WsCallback on_sent) override {
        if (!worker_) {
            // With no worker there is no command to carry the callback, so it is answered here,
            // before send returns.
            if (on_sent) std::move(on_sent)(vesk_process::Err(HttpError::unsupported()));
            return;
        }
        worker_->submit(WsSendCommand{std::move(message), std::move(on_sent), id_});
    }
    // Fails on the calling thread whether or not there is a worker; no command is submitted for a
    // ping.
    void ping(WsCallback on_done) override {
        if (on_done) std::move(on_done)(vesk_process::Err(HttpError::unsupported()));
    }
    void close(std::uint16_t code, std::string reason) override {
        if (worker_) worker_->submit(WsCloseCommand{std::move(reason), id_, code});
    }
    void grant_credits(std::uint32_t count) override {
        if (worker_) worker_->submit(GrantCreditsCommand{id_, count});
    }

private:
    std::uint64_t id_;
    CurlWorker* worker_;
};

}  // namespace

class CurlBackend final : public HttpBackend {
public:
    CurlBackend(BackendOptions options, std::function<CurlWorker&()> worker,
                std::function<BackendCapabilities()> capabilities)
        : options_(std::move(options)), worker_(std::move(worker)), capabilities_(std::move(capabilities)) {}

    NetworkStatus network_status() override { return {kTriUnknown, kTriUnknown}; }

    BackendCapabilities capabilities() override { return capabilities_(); }

    std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest request, ExchangeSink sink) override {
        CurlWorker& worker = worker_();
        if (!worker.library()) {
            // The sink hears of the failure before this method returns, so it must not rely on the
            // caller having the handle yet.
            if (sink) vesk_process::ffi_guard([&] { (*sink)(Failed{HttpError::unsupported()}); });
            return std::make_shared<CurlExchangeHandle>(0, nullptr);
        }
        std::uint64_t id = next_request_id();
        // The request and sink are moved out, but options_ must stay intact because the next
        // exchange reads the same certificate and timeout.
        TransferSpec spec{std::move(request), options_.client_certificate, options_.total_timeout, id,
                          std::move(sink), nullptr, false};
        // Queued first, so that a thread that cannot start fails this
        // exchange along with any other waiting start.
        worker.submit(StartCommand{std::move(spec)});
        worker.ensure_thread();
        return std::make_shared<CurlExchangeHandle>(id, &worker);
    }

    std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest request, WebSocketSink sink) override {
        CurlWorker& worker = worker_();
        auto unsupported = [&] {
            if (sink) vesk_process::ffi_guard([&] { (*sink)(WsFailed{HttpError::unsupported()}); });
            return std::make_shared<CurlWebSocketHandle>(0, nullptr);
        };
        if (!worker.library() || !worker.library()->capabilities.websockets) return unsupported();
        std::uint64_t id = next_request_id();
        // Here the exchange sink is null and the WebSocket sink is set, the reverse of
        // start_exchange. The total timeout is left out, so options_.total_timeout does not limit
        // a WebSocket.
        TransferSpec spec{std::move(request), options_.client_certificate, std::nullopt, id,
                          nullptr, std::move(sink), true};
        worker.submit(StartCommand{std::move(spec)});
        worker.ensure_thread();
        return std::make_shared<CurlWebSocketHandle>(id, &worker);
    }

private:
    BackendOptions options_;
    std::function<CurlWorker&()> worker_;
    std::function<BackendCapabilities()> capabilities_;
};

std::shared_ptr<HttpBackend> make_curl_backend(BackendOptions options, std::function<CurlWorker&()> worker) {
    // Captures worker by copy because the original is moved into the backend below. Unlike
    // curl_capabilities, this asks for the worker, so a capability query alone can be what first
    // calls the supplied function.
    auto capabilities = [worker] {
        const CurlLibrary* library = worker().library();
        return library ? library->capabilities : BackendCapabilities{};
    };
    return std::make_shared<CurlBackend>(std::move(options), std::move(worker), std::move(capabilities));
}

}  // namespace detail

std::shared_ptr<HttpBackend> curl_backend_new(BackendOptions options) {
    // Asking for the capabilities loads libcurl but creates no worker.
    return std::make_shared<detail::CurlBackend>(
        std::move(options), []() -> detail::CurlWorker& { return detail::CurlWorker::process_worker(); },
        curl_capabilities);
}

BackendCapabilities curl_capabilities() { return detail::curl_library().capabilities; }

}  // namespace vesk_part_http
