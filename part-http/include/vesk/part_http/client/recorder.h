#pragma once
// The exchange recorder: every exchange and WebSocket, whatever backend
// serves it, is counted in memory (method, URL, outcome, duration, bytes) in
// its own record and in two aggregates, the network environment's and a
// process-global one, each keeping the 256 most recent records. Events and
// callbacks pass through unchanged after they are counted.
//
// Locks: a record's mutex, then the environment recorder's, then the global
// one's, each released before the next is taken; none is held while an
// event or a callback is passed on.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vesk/part_http/client/backend.h"

namespace vesk_part_http {

inline constexpr std::size_t kRecentRecords = 256;

struct RecordCounters {
    std::uint64_t exchanges = 0;
    std::uint64_t open = 0;
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t simulated_bytes_sent = 0;
    std::uint64_t simulated_bytes_received = 0;
    std::chrono::nanoseconds duration{0};

    bool operator==(const RecordCounters&) const = default;
};

struct RecordSnapshot {
    std::uint64_t id = 0;
    std::string method;
    std::string url;
    std::optional<std::string> error;
    RecordCounters counters;
    bool simulated = false;
    std::chrono::nanoseconds started{0};
    bool finished = false;
};

struct RecorderSnapshot {
    std::chrono::nanoseconds created{0};
    RecordCounters counters;
    std::vector<RecordSnapshot> recent;  // oldest first
};

class ExchangeRecorder;

class ExchangeRecord {
public:
    ExchangeRecord(std::uint64_t id, std::string method, std::string url, bool simulated,
                   std::chrono::nanoseconds started);

    RecordSnapshot snapshot() const;

private:
    friend struct RecordHandle;

    mutable std::mutex mutex_;
    const std::uint64_t id_;
    const std::string method_;
    const std::string url_;
    const bool simulated_;
    const std::chrono::nanoseconds started_;
    std::optional<std::string> error_;
    RecordCounters counters_;
    bool finished_ = false;
};

// One exchange's record with the two aggregates it is counted in.
struct RecordHandle {
    std::shared_ptr<ExchangeRecord> record;
    std::shared_ptr<ExchangeRecorder> environment;
    std::shared_ptr<ExchangeRecorder> global;

    // Records the outcome once: success without text, failure with it.
    void finish(std::optional<std::string> error) const;
    void add_bytes(std::uint64_t sent, std::uint64_t received) const;
    // Counts the bytes by which `total` exceeds the bytes sent so far.
    void raise_sent_to(std::uint64_t total) const;
};

class ExchangeRecorder {
    struct Key {};

public:
    static std::shared_ptr<ExchangeRecorder> create();
    // The process-global aggregate, made on first use.
    static const std::shared_ptr<ExchangeRecorder>& global();

    // Makes the record of a new exchange (ids count from 1 in the process)
    // and enters it into `environment` and the global aggregate.
    static std::shared_ptr<RecordHandle> register_exchange(const std::shared_ptr<ExchangeRecorder>& environment,
                                                           std::string method, std::string url, bool simulated);

    RecorderSnapshot snapshot() const;

    explicit ExchangeRecorder(Key);

private:
    friend struct RecordHandle;

    void enter(const std::shared_ptr<ExchangeRecord>& record);
    void count_outcome(bool succeeded);
    void count_bytes(std::uint64_t sent, std::uint64_t received, bool simulated);

    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<ExchangeRecord>> recent_;
    const std::chrono::nanoseconds created_;
    RecordCounters counters_;
};

// Wraps a backend so that everything it serves is recorded.
class RecordingBackend final : public HttpBackend {
public:
    RecordingBackend(std::shared_ptr<HttpBackend> inner, std::shared_ptr<ExchangeRecorder> recorder,
                     bool simulated)
        : inner_(std::move(inner)), recorder_(std::move(recorder)), simulated_(simulated) {}

    NetworkStatus network_status() override { return inner_->network_status(); }
    BackendCapabilities capabilities() override { return inner_->capabilities(); }
    std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest request, ExchangeSink sink) override;
    std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest request, WebSocketSink sink) override;

private:
    std::shared_ptr<HttpBackend> inner_;
    std::shared_ptr<ExchangeRecorder> recorder_;
    bool simulated_;
};

}  // namespace vesk_part_http
