/*
 * Keeps running totals and a short history of HTTP exchanges and WebSockets by wrapping a backend.
 * RecordingBackend registers a record before it starts the inner exchange, then wraps both
 * directions: the sink that receives events and the handle given back to the caller. Both report
 * to one RecordHandle, which updates the record first and then two aggregates, the backend's own
 * recorder and the process-wide one. A record takes its outcome once, and the same check of
 * `finished_` keeps the record and both aggregates in step. Records and recorders each lock their
 * own mutex, and none is held while another is taken.
 */
#include "vesk/part_http/client/recorder.h"

#include <atomic>
#include <string_view>

namespace vesk_part_http {

namespace {

// The first call fixes the origin, so values are small offsets on a monotonic clock. They can be
// compared with each other, but not with the time of day.
std::chrono::nanoseconds since_origin() {
    static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin);
}

// One sequence serves all recorders, so an id is unique in the process. Only uniqueness is needed,
// hence the relaxed increment.
std::atomic<std::uint64_t> next_record_id{1};

constexpr std::string_view kNotStarted = "the backend could not start the exchange";

}  // namespace

ExchangeRecord::ExchangeRecord(std::uint64_t id, std::string method, std::string url, bool simulated,
                               std::chrono::nanoseconds started)
    : id_(id), method_(std::move(method)), url_(std::move(url)), simulated_(simulated), started_(started) {
    // A new record counts itself as one open exchange, mirroring what enter() adds to an
    // aggregate, so finish() can later lower `open` in both.
    counters_.exchanges = 1;
    counters_.open = 1;
}

// Copies all fields under one lock, so the outcome, error, duration and byte counts belong to the
// same moment.
RecordSnapshot ExchangeRecord::snapshot() const {
    std::lock_guard lock(mutex_);
    return {id_, method_, url_, error_, counters_, simulated_, started_, finished_};
}

ExchangeRecorder::ExchangeRecorder(Key) : created_(since_origin()) {}

std::shared_ptr<ExchangeRecorder> ExchangeRecorder::create() { return std::make_shared<ExchangeRecorder>(Key{}); }

const std::shared_ptr<ExchangeRecorder>& ExchangeRecorder::global() {
    // The pointer is never deleted, so an exchange that ends while static objects are being
    // destroyed still finds a live recorder.
    static const auto* recorder = new std::shared_ptr<ExchangeRecorder>(create());
    return *recorder;
}

void ExchangeRecorder::enter(const std::shared_ptr<ExchangeRecord>& record) {
    std::lock_guard lock(mutex_);
    ++counters_.exchanges;
    ++counters_.open;
    recent_.push_back(record);
    // Only the history is trimmed, oldest first. A record pushed out stays in the totals and lives
    // on while a handle or sink still holds it.
    if (recent_.size() > kRecentRecords) recent_.pop_front();
}

// Called once per record and aggregate, because finish() returns early on a second outcome.
void ExchangeRecorder::count_outcome(bool succeeded) {
    std::lock_guard lock(mutex_);
    if (succeeded) ++counters_.succeeded;
    else ++counters_.failed;
    // The aggregate's open count follows its records'.
    if (counters_.open > 0) --counters_.open;
}

void ExchangeRecorder::count_bytes(std::uint64_t sent, std::uint64_t received, bool simulated) {
    std::lock_guard lock(mutex_);
    counters_.bytes_sent += sent;
    counters_.bytes_received += received;
    if (simulated) {
        counters_.simulated_bytes_sent += sent;
        counters_.simulated_bytes_received += received;
    }
}

RecorderSnapshot ExchangeRecorder::snapshot() const {
    RecorderSnapshot snapshot;
    std::vector<std::shared_ptr<ExchangeRecord>> records;
    {
        std::lock_guard lock(mutex_);
        snapshot.created = created_;
        snapshot.counters = counters_;
        // Only the pointers are copied under this lock. Each record is locked after it is
        // released, so a slow copy of the history doesn't hold up exchanges, but a record may have
        // moved on since the totals were read.
        records.assign(recent_.begin(), recent_.end());
    }
    for (const auto& record : records) snapshot.recent.push_back(record->snapshot());
    return snapshot;
}

std::shared_ptr<RecordHandle> ExchangeRecorder::register_exchange(
    const std::shared_ptr<ExchangeRecorder>& environment, std::string method, std::string url, bool simulated) {
    const auto started = since_origin();
    // The id is drawn before either recorder is locked, so two threads may enter their records in
    // a different order than their ids.
    const std::uint64_t id = next_record_id.fetch_add(1, std::memory_order_relaxed);
    auto record = std::make_shared<ExchangeRecord>(id, std::move(method), std::move(url), simulated, started);
    const std::shared_ptr<ExchangeRecorder>& process = global();
    environment->enter(record);
    process->enter(record);
    // Both recorders share this one record. It is moved away only after both enter() calls have
    // taken their own reference.
    return std::make_shared<RecordHandle>(RecordHandle{std::move(record), environment, process});
}

// The first outcome wins: after cancel() has set "cancelled", a later Failed event changes neither
// the record nor the totals. No error means success.
void RecordHandle::finish(std::optional<std::string> error) const {
    bool succeeded;
    {
        std::lock_guard lock(record->mutex_);
        if (record->finished_) return;
        record->finished_ = true;
        const auto elapsed = since_origin() - record->started_;
        record->counters_.duration = elapsed < std::chrono::nanoseconds::zero() ? std::chrono::nanoseconds::zero()
                                                                              : elapsed;
        succeeded = !error;
        record->error_ = std::move(error);
        if (record->counters_.open > 0) --record->counters_.open;
        if (succeeded) ++record->counters_.succeeded;
        else ++record->counters_.failed;
    }
    environment->count_outcome(succeeded);
    global->count_outcome(succeeded);
}

void RecordHandle::add_bytes(std::uint64_t sent, std::uint64_t received) const {
    bool simulated;
    {
        std::lock_guard lock(record->mutex_);
        // Bytes that arrive after the outcome are dropped here, before the aggregates see them, so
        // the totals still match the sum of the records.
        if (record->finished_) return;
        record->counters_.bytes_sent += sent;
        record->counters_.bytes_received += received;
        simulated = record->simulated_;
        // Simulated bytes count twice over: in the plain counters and in the simulated share of
        // them.
        if (simulated) {
            record->counters_.simulated_bytes_sent += sent;
            record->counters_.simulated_bytes_received += received;
        }
    }
    environment->count_bytes(sent, received, simulated);
    global->count_bytes(sent, received, simulated);
}

// Takes a running total, not an increment, and passes on only the difference. Totals of 300 and
// then 1000 add 300 and then 700; a repeated or smaller total adds nothing.
void RecordHandle::raise_sent_to(std::uint64_t total) const {
    std::uint64_t added;
    bool simulated;
    {
        std::lock_guard lock(record->mutex_);
        if (record->finished_ || total <= record->counters_.bytes_sent) return;
        added = total - record->counters_.bytes_sent;
        record->counters_.bytes_sent = total;
        simulated = record->simulated_;
        if (simulated) record->counters_.simulated_bytes_sent += added;
    }
    environment->count_bytes(added, 0, simulated);
    global->count_bytes(added, 0, simulated);
}

namespace {

class RecordingExchangeHandle final : public ExchangeHandle {
public:
    RecordingExchangeHandle(std::shared_ptr<ExchangeHandle> inner, std::shared_ptr<RecordHandle> record)
        : inner_(std::move(inner)), record_(std::move(record)) {}

    void grant_credits(std::uint32_t count) override { inner_->grant_credits(count); }
    void answer_challenge(std::uint64_t token, ChallengeResponse answer) override {
        inner_->answer_challenge(token, std::move(answer));
    }
    void cancel() override {
        // Recorded before the inner cancel, so an error event that the cancellation provokes can't
        // replace "cancelled" as the outcome.
        record_->finish(std::string("cancelled"));
        inner_->cancel();
    }

private:
    std::shared_ptr<ExchangeHandle> inner_;
    std::shared_ptr<RecordHandle> record_;
};

class RecordingWebSocketHandle final : public WebSocketHandle {
public:
    RecordingWebSocketHandle(std::shared_ptr<WebSocketHandle> inner, std::shared_ptr<RecordHandle> record)
        : inner_(std::move(inner)), record_(std::move(record)) {}

    void send(WsMessage message, WsCallback on_sent) override {
        // The size is read before the message is moved into the inner send. The bytes count only
        // once the callback reports success.
        const std::uint64_t size = message.data_size();
        inner_->send(std::move(message),
                     [record = record_, size, on_sent = std::move(on_sent)](
                         vesk_process::Status<HttpError> result) mutable {
                         if (result) record->add_bytes(size, 0);
                         if (on_sent) std::move(on_sent)(std::move(result));
                     });
    }
    void ping(WsCallback on_done) override { inner_->ping(std::move(on_done)); }
    void close(std::uint16_t code, std::string reason) override {
        // A close asked for by the caller is a success, whatever event follows. Bytes reported
        // after this point are no longer counted.
        record_->finish(std::nullopt);
        inner_->close(code, std::move(reason));
    }
    void grant_credits(std::uint32_t count) override { inner_->grant_credits(count); }

private:
    std::shared_ptr<WebSocketHandle> inner_;
    std::shared_ptr<RecordHandle> record_;
};

// Starts the inner exchange or socket. One the backend refuses (no handle,
// or an exception) has no events to come and nobody to cancel it, so its
// record gets its outcome here instead of staying open for good.
template <typename Start>
auto start_or_finish(const RecordHandle& record, Start start) -> decltype(start()) {
    decltype(start()) handle;
    try {
        handle = start();
    } catch (...) {
        // If the backend already sent a Failed event from inside start(), the record keeps that
        // error and this call does nothing.
        record.finish(std::string(kNotStarted));
        throw;
    }
    if (!handle) record.finish(std::string(kNotStarted));
    return handle;
}

}  // namespace

std::shared_ptr<ExchangeHandle> RecordingBackend::start_exchange(PreparedRequest request, ExchangeSink sink) {
    auto record = ExchangeRecorder::register_exchange(recorder_, request.method, request.url, simulated_);
    // Read before the request is moved away. A backend without upload progress gets its whole body
    // counted when the response head arrives: a 500-byte body then raises the sent count to 500.
    // With progress reports the value is 0, which raise_sent_to() ignores.
    const std::uint64_t pending_upload = inner_->capabilities().upload_progress ? 0 : request.body.size();
    // The wrapper holds the inner sink only as long as the backend holds the
    // wrapper, which it drops after the final event.
    auto recording_sink = make_exchange_sink(
        [record, inner = std::move(sink), pending_upload](ExchangeEvent event) {
            if (std::holds_alternative<ResponseHead>(event)) {
                record->raise_sent_to(pending_upload);
            } else if (const auto* chunk = std::get_if<BodyChunk>(&event)) {
                record->add_bytes(0, chunk->bytes.size());
            } else if (const auto* progress = std::get_if<UploadProgress>(&event)) {
                record->raise_sent_to(progress->sent);
            } else if (std::holds_alternative<Complete>(event)) {
                record->finish(std::nullopt);
            } else if (const auto* failed = std::get_if<Failed>(&event)) {
                record->finish(failed->error.display());
            }
            // Forwarded last: the branches above point into the event, which is moved here, and a
            // consumer that takes a snapshot on the final event already finds the record finished.
            if (inner) (*inner)(std::move(event));
        });
    auto handle = start_or_finish(
        *record, [&] { return inner_->start_exchange(std::move(request), std::move(recording_sink)); });
    // Without a handle there is nothing to wrap: the caller sees that the
    // exchange never started, as it would without the recorder.
    if (!handle) return nullptr;
    return std::make_shared<RecordingExchangeHandle>(std::move(handle), std::move(record));
}

std::shared_ptr<WebSocketHandle> RecordingBackend::open_websocket(PreparedRequest request, WebSocketSink sink) {
    auto record = ExchangeRecorder::register_exchange(recorder_, request.method, request.url, simulated_);
    // Counts only what is received; sent bytes are counted by the send callback in
    // RecordingWebSocketHandle.
    auto recording_sink = make_websocket_sink([record, inner = std::move(sink)](WsEvent event) {
        if (const auto* received = std::get_if<WsReceived>(&event)) {
            record->add_bytes(0, received->message.data_size());
        } else if (std::holds_alternative<WsClosed>(event)) {
            record->finish(std::nullopt);
        } else if (const auto* failed = std::get_if<WsFailed>(&event)) {
            record->finish(failed->error.display());
        }
        if (inner) (*inner)(std::move(event));
    });
    auto handle = start_or_finish(
        *record, [&] { return inner_->open_websocket(std::move(request), std::move(recording_sink)); });
    if (!handle) return nullptr;
    return std::make_shared<RecordingWebSocketHandle>(std::move(handle), std::move(record));
}

}  // namespace vesk_part_http
