#pragma once
// Test doubles for the client's tests: a backend whose transfers the test
// drives event by event, recording what the client asks of them; a wake
// target that counts wakes; frozen timers the test moves on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/async/timer.h"
#include "vesk/async/waker.h"
#include "vesk/testing/frozen_timers.h"
#include "vesk/part_http/client/http_client.h"

namespace vesk_part_http::testing {

class FakeTransfer final : public ExchangeHandle {
public:
    // `keep_sink` holds on to the sink after a cancel, so that a test can
    // deliver the late events a real backend may still send; `release`
    // then lets go of it.
    FakeTransfer(PreparedRequest request, ExchangeSink sink, bool keep_sink = false)
        : request(std::move(request)), sink_(std::move(sink)), keep_sink_(keep_sink) {}

    void grant_credits(std::uint32_t count) override {
        std::lock_guard lock(mutex_);
        credits_ += count;
        granted_ += count;
    }
    void answer_challenge(std::uint64_t token, ChallengeResponse answer) override {
        std::lock_guard lock(mutex_);
        answers_.emplace_back(token, std::move(answer));
    }
    // Ends the transfer as a real backend does: it lets go of the sink, so
    // nothing keeps the exchange alive from here.
    void cancel() override {
        cancelled_ = true;
        ExchangeSink dropped;
        std::lock_guard lock(mutex_);
        if (keep_sink_ && sink_) late_sink_ = sink_;
        dropped = std::move(sink_);
        sink_.reset();
    }
    void release() {
        ExchangeSink a;
        ExchangeSink b;
        std::lock_guard lock(mutex_);
        a = std::move(sink_);
        b = std::move(late_sink_);
    }

    // Delivers an event as the backend's thread would.
    void deliver(ExchangeEvent event) {
        ExchangeSink sink;
        {
            std::lock_guard lock(mutex_);
            sink = sink_ ? sink_ : late_sink_;
            if (is_final(event)) sink_.reset();
        }
        if (sink) (*sink)(std::move(event));
    }
    void head(std::uint16_t status, Headers headers = {}, std::optional<std::uint64_t> length = std::nullopt) {
        deliver(ResponseHead{length, std::move(headers), request.url, status});
    }
    // A chunk, using one credit (the test checks the credit was there).
    void chunk(std::string_view text) {
        {
            std::lock_guard lock(mutex_);
            EXPECT_GT(credits_, 0u) << "a chunk was delivered without a credit";
            if (credits_ > 0) --credits_;
        }
        deliver(BodyChunk{Bytes(text.begin(), text.end())});
    }
    // A chunk the backend sends whatever its credits (an old attempt's).
    void stray_chunk(std::string_view text) { deliver(BodyChunk{Bytes(text.begin(), text.end())}); }
    void complete() { deliver(Complete{}); }
    void failed(HttpError error) { deliver(Failed{std::move(error)}); }

    std::uint32_t credits() {
        std::lock_guard lock(mutex_);
        return credits_;
    }
    std::uint32_t granted() {
        std::lock_guard lock(mutex_);
        return granted_;
    }
    std::vector<std::pair<std::uint64_t, ChallengeResponse>> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    bool cancelled() const { return cancelled_; }
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : request.headers) {
            if (key == name) return value;
        }
        return std::nullopt;
    }
    std::size_t header_count(std::string_view name) const {
        std::size_t n = 0;
        for (const auto& header : request.headers) n += header.first == name;
        return n;
    }

    const PreparedRequest request;

private:
    std::mutex mutex_;
    ExchangeSink sink_;
    const bool keep_sink_;
    ExchangeSink late_sink_;
    std::uint32_t credits_ = 0;
    std::uint32_t granted_ = 0;
    std::vector<std::pair<std::uint64_t, ChallengeResponse>> answers_;
    std::atomic<bool> cancelled_{false};
};

inline BackendCapabilities fake_capabilities() {
    BackendCapabilities caps;
    caps.upload_progress = true;
    caps.client_redirects = true;
    return caps;
}

class FakeBackend final : public HttpBackend {
public:
    explicit FakeBackend(BackendCapabilities caps = fake_capabilities()) : caps_(caps) {}

    NetworkStatus network_status() override {
        status_asked_ = true;
        return status_;
    }
    BackendCapabilities capabilities() override { return caps_; }
    std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest request, ExchangeSink sink) override {
        auto transfer = std::make_shared<FakeTransfer>(std::move(request), std::move(sink), keep_sinks_after_cancel);
        std::lock_guard lock(mutex_);
        transfers_.push_back(transfer);
        return transfer;
    }
    std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest, WebSocketSink) override { return nullptr; }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return transfers_.size();
    }
    std::shared_ptr<FakeTransfer> transfer(std::size_t i) {
        std::lock_guard lock(mutex_);
        return i < transfers_.size() ? transfers_[i] : nullptr;
    }
    std::shared_ptr<FakeTransfer> last() {
        std::lock_guard lock(mutex_);
        return transfers_.empty() ? nullptr : transfers_.back();
    }

    // Lets every transfer go of its sink (see FakeTransfer).
    void release_all() {
        std::vector<std::shared_ptr<FakeTransfer>> all;
        {
            std::lock_guard lock(mutex_);
            all = transfers_;
        }
        for (auto& transfer : all) transfer->release();
    }

    NetworkStatus status_{kTriNo, kTriNo};
    bool keep_sinks_after_cancel = false;
    std::atomic<bool> status_asked_{false};

private:
    BackendCapabilities caps_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<FakeTransfer>> transfers_;
};

class CountingTarget final : public vesk_async::WakeTarget {
public:
    void wake() override {
        std::lock_guard lock(mutex_);
        ++wakes_;
        cv_.notify_all();
    }
    int wakes() {
        std::lock_guard lock(mutex_);
        return wakes_;
    }
    // Waits (boundedly) until the count reaches `n`.
    bool wait_for(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return wakes_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int wakes_ = 0;
};

using vesk_testing::FrozenTimers;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace vesk_part_http::testing
