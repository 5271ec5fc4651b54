// The exchange recorder around a scripted backend and the simulation.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "vesk/part_http/client/recorder.h"
#include "vesk/part_http/simulation/simulation.h"

namespace vesk_part_http {
namespace {

// A backend whose events the test delivers by hand.
class ScriptedBackend final : public HttpBackend {
public:
    // Counts what reaches the backend, so that a test can tell a forwarded call from one the
    // recorder swallowed.
    struct Handle final : ExchangeHandle {
        int cancels = 0;
        std::uint32_t credits = 0;
        void grant_credits(std::uint32_t count) override { credits += count; }
        void answer_challenge(std::uint64_t, ChallengeResponse) override {}
        void cancel() override { ++cancels; }
    };
    struct Socket final : WebSocketHandle {
        bool fail_sends = false;
        // Answers before it returns, so a test can read the results right after sending. The
        // callback is invoked without a check, so the recorder must hand down a callable one even
        // when its own caller passed none.
        void send(WsMessage, WsCallback on_sent) override {
            if (fail_sends) std::move(on_sent)(vesk_process::Err(HttpError::connect_failed()));
            else std::move(on_sent)(vesk_process::Unit{});
        }
        void ping(WsCallback on_done) override { std::move(on_done)(vesk_process::Unit{}); }
        void close(std::uint16_t, std::string) override {}
        void grant_credits(std::uint32_t) override {}
    };

    // The flag selects how uploads are counted: from progress reports when true, in one step at
    // the response head when false.
    explicit ScriptedBackend(bool upload_progress) { capabilities_.upload_progress = upload_progress; }

    NetworkStatus network_status() override { return {kTriYes, kTriUnknown}; }
    BackendCapabilities capabilities() override { return capabilities_; }
    std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest, ExchangeSink sink) override {
        // Stands before the sink is stored, so a start that throws leaves no sink and no handle
        // behind. Refusal::NoHandle instead stores both and still returns null.
        refuse_if_asked();
        this->sink = std::move(sink);
        handle = std::make_shared<Handle>();
        return refusal == Refusal::NoHandle ? nullptr : handle;
    }
    std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest, WebSocketSink sink) override {
        refuse_if_asked();
        ws_sink = std::move(sink);
        socket = std::make_shared<Socket>();
        return refusal == Refusal::NoHandle ? nullptr : socket;
    }

    // How the backend turns down what it is asked to start.
    enum class Refusal { None, NoHandle, Throws };
    Refusal refusal = Refusal::None;
    void refuse_if_asked() const {
        if (refusal == Refusal::Throws) throw std::runtime_error("cannot start");
    }

    // Needs a started exchange, since the sink is empty until then. The event runs through the
    // recorder's sink within this call, so the counters can be checked on the next line.
    void deliver(ExchangeEvent event) { (*sink)(std::move(event)); }

    BackendCapabilities capabilities_;
    ExchangeSink sink;
    WebSocketSink ws_sink;
    std::shared_ptr<Handle> handle;
    std::shared_ptr<Socket> socket;
};

// The body holds exactly `size` bytes, which is the figure the upload counters are compared with.
// Tests that are not about uploads pass 0.
PreparedRequest post(std::uint64_t size) {
    PreparedRequest request;
    request.method = "POST";
    request.url = "https://api.example/upload";
    request.body.content = PreparedBody::InMemory{std::make_shared<const Bytes>(Bytes(size))};
    return request;
}

struct Fixture {
    explicit Fixture(bool upload_progress, bool simulated = false)
        : inner(std::make_shared<ScriptedBackend>(upload_progress)),
          recorder(ExchangeRecorder::create()),
          backend(inner, recorder, simulated) {}

    // Takes a new snapshot at each call, so a result kept from earlier does not follow later
    // events. At least one exchange must have been registered.
    RecordSnapshot last() const { return recorder->snapshot().recent.back(); }

    // Members are initialized in the order of declaration: inner and recorder must stay above
    // backend, whose constructor receives them.
    std::shared_ptr<ScriptedBackend> inner;
    std::shared_ptr<ExchangeRecorder> recorder;
    RecordingBackend backend;
    std::vector<std::string> passed;
    // The sink captures this fixture, so the fixture must stay in place for as long as events are
    // delivered. It notes each event's variant index as text.
    ExchangeSink sink() {
        return make_exchange_sink([this](ExchangeEvent e) { passed.push_back(std::to_string(e.index())); });
    }
};

TEST(Recorder, UploadCountedAtTheHeadWithoutProgressReports) {
    Fixture f(false);
    auto handle = f.backend.start_exchange(post(1000), f.sink());
    // No progress report will ever come from this backend, so the arrival of the head is what
    // counts the whole body of 1000 bytes.
    f.inner->deliver(ResponseHead{0, {}, "https://api.example/upload", 201});
    EXPECT_EQ(f.last().counters.bytes_sent, 1000u);
    f.inner->deliver(BodyChunk{Bytes(30)});
    f.inner->deliver(Complete{});
    const RecordSnapshot record = f.last();
    EXPECT_EQ(record.counters.bytes_received, 30u);
    EXPECT_EQ(record.counters.succeeded, 1u);
    EXPECT_EQ(record.counters.open, 0u);
    EXPECT_TRUE(record.finished);
    EXPECT_EQ(record.method, "POST");
    // Events pass unchanged and in order.
    EXPECT_EQ(f.passed, (std::vector<std::string>{"0", "1", "5"}));
    // The recorder's own totals must agree with the single record, and nothing goes to the
    // simulated share because the fixture was built with simulated = false.
    const auto totals = f.recorder->snapshot().counters;
    EXPECT_EQ(totals.bytes_sent, 1000u);
    EXPECT_EQ(totals.simulated_bytes_sent, 0u);
    EXPECT_EQ(totals.succeeded, 1u);
    EXPECT_EQ(totals.open, 0u);
}

TEST(Recorder, ProgressReportsCountTheIncreases) {
    Fixture f(true);
    auto handle = f.backend.start_exchange(post(1000), f.sink());
    f.inner->deliver(UploadProgress{true, 1000, 400});
    // Reports carry running totals, and this one falls back. Only a rise above the highest total
    // counts: 400, then 0, then 600 make 1000, where adding up the reports would give 1700.
    f.inner->deliver(UploadProgress{true, 1000, 300});
    EXPECT_EQ(f.last().counters.bytes_sent, 400u);
    f.inner->deliver(UploadProgress{true, 1000, 1000});
    // The head must add nothing here, or the upload would be counted twice and reach 2000.
    f.inner->deliver(ResponseHead{0, {}, "u", 200});
    EXPECT_EQ(f.last().counters.bytes_sent, 1000u);
}

TEST(Recorder, CancelCountsAsFailedOnce) {
    Fixture f(true);
    auto handle = f.backend.start_exchange(post(0), f.sink());
    // The record is finished by this call, without waiting for the backend. The 5 bytes and the
    // failure delivered afterwards therefore change no counter, and the failure is not counted a
    // second time.
    handle->cancel();
    EXPECT_EQ(f.inner->handle->cancels, 1);
    f.inner->deliver(BodyChunk{Bytes(5)});
    f.inner->deliver(Failed{HttpError::cancelled()});
    const RecordSnapshot record = f.last();
    EXPECT_EQ(record.error, "cancelled");
    EXPECT_EQ(record.counters.failed, 1u);
    EXPECT_EQ(record.counters.bytes_received, 0u);
    EXPECT_EQ(f.recorder->snapshot().counters.failed, 1u);
    // Forwarded all the same.
    EXPECT_EQ(f.passed.size(), 2u);
    // The wrapper still passes credits down after the cancellation.
    handle->grant_credits(3);
    EXPECT_EQ(f.inner->handle->credits, 3u);
}

TEST(Recorder, FailureKeepsTheDisplayText) {
    Fixture f(true);
    auto handle = f.backend.start_exchange(post(0), f.sink());
    // The record keeps the error's display text, detail included, not just its kind.
    f.inner->deliver(Failed{HttpError::tls("expired")});
    EXPECT_EQ(f.last().error, "TLS failure: expired");
    EXPECT_EQ(f.backend.network_status(), (NetworkStatus{kTriYes, kTriUnknown}));
}

TEST(Recorder, SimulatedExchangesCountTwice) {
    auto clock = std::make_shared<ManualSimClock>();
    auto simulation = Simulation::create(clock);
    // The matcher accepts any request, so the route's 7-byte answer serves the exchange below.
    simulation->add_route(make_http_route([](std::string_view, std::string_view) { return true; },
                                          [](const PreparedRequest&) -> RouteResult {
                                              return SimResponse{.body = {Bytes(7)}};
                                          }));
    auto recorder = ExchangeRecorder::create();
    RecordingBackend backend(std::make_shared<SimulatedBackend>(simulation), recorder, true);
    auto handle = backend.start_exchange(post(100), make_exchange_sink([](ExchangeEvent) {}));
    handle->grant_credits(4);
    // The clock moves only by hand; the counters are read after this step has let the simulation
    // run.
    clock->advance(std::chrono::seconds(1));
    const RecorderSnapshot snapshot = recorder->snapshot();
    // The simulated counters are a share of the totals, not an addition to them: 100 bytes sent
    // appear as 100 in both fields.
    EXPECT_EQ(snapshot.counters.bytes_sent, 100u);
    EXPECT_EQ(snapshot.counters.simulated_bytes_sent, 100u);
    EXPECT_EQ(snapshot.counters.bytes_received, 7u);
    EXPECT_EQ(snapshot.counters.simulated_bytes_received, 7u);
    EXPECT_TRUE(snapshot.recent.back().simulated);
    EXPECT_EQ(snapshot.recent.back().counters.succeeded, 1u);
}

TEST(Recorder, KeepsTheNewestRecords) {
    Fixture f(true);
    // Keeps the handles alive until the snapshot is taken, so the open count does not depend on
    // what dropping a handle does.
    std::vector<std::shared_ptr<ExchangeHandle>> handles;
    for (int i = 0; i < 300; ++i) handles.push_back(f.backend.start_exchange(post(0), f.sink()));
    const RecorderSnapshot snapshot = f.recorder->snapshot();
    EXPECT_EQ(snapshot.counters.exchanges, 300u);
    EXPECT_EQ(snapshot.counters.open, 300u);
    ASSERT_EQ(snapshot.recent.size(), kRecentRecords);
    // Ids are counted for the whole process: take the first of these 300.
    const std::uint64_t first = snapshot.recent.back().id - 299;
    // The 44 oldest records have been dropped: if the first id were 1, the list would run from 45
    // to 300, which is 256 records.
    EXPECT_EQ(snapshot.recent.front().id, first + 44);
    EXPECT_EQ(snapshot.recent.back().id, first + 299);
    // The global aggregate holds the same newest records.
    EXPECT_EQ(ExchangeRecorder::global()->snapshot().recent.back().id, first + 299);
}

TEST(Recorder, TheFirstRecordOfTheProcessIsOne) {
    // This style runs the test program anew for the child process, so its id counter starts fresh.
    // A plain fork would inherit the ids already used by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, 0 when the first id is 1, and leaves by _Exit,
    // which skips exit handlers and static destructors.
    EXPECT_EXIT(
        {
            auto handle = ExchangeRecorder::register_exchange(ExchangeRecorder::create(), "GET", "u", false);
            std::_Exit(handle->record->snapshot().id == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Recorder, ARefusedStartIsAFailureNotAnOpenRecord) {
    // Nothing of a transfer the backend would not start can come later to
    // finish its record, and nobody holds a handle to cancel it.
    using Refusal = ScriptedBackend::Refusal;
    struct Case {
        const char* name;
        bool websocket;
        Refusal refusal;
    };
    // Both ways of starting a transfer are paired with both ways of refusing it, since each pair
    // must close its record.
    const Case cases[] = {
        {"exchange without a handle", false, Refusal::NoHandle},
        {"exchange that throws", false, Refusal::Throws},
        {"socket without a handle", true, Refusal::NoHandle},
        {"socket that throws", true, Refusal::Throws},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(true);
        // Has to be set before the start, because the backend consults it only there.
        f.inner->refusal = c.refusal;
        bool threw = false;
        try {
            // The two calls return different handle types; comparing each with null gives one bool
            // for both.
            const bool handle = c.websocket
                                    ? f.backend.open_websocket(post(0), make_websocket_sink([](WsEvent) {})) != nullptr
                                    : f.backend.start_exchange(post(0), f.sink()) != nullptr;
            EXPECT_FALSE(handle) << "no handle may stand for a transfer that does not exist";
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.refusal == Refusal::Throws) << "the backend's exception reaches the caller";
        // The record exists even though the start was refused, so it must be closed rather than
        // left open.
        const RecordSnapshot record = f.last();
        EXPECT_TRUE(record.finished);
        EXPECT_EQ(record.counters.open, 0u);
        EXPECT_EQ(record.counters.failed, 1u);
        // The text is the same for a null handle and for an exception; the exception's own message
        // goes to the caller only.
        EXPECT_EQ(record.error, "the backend could not start the exchange");
        EXPECT_EQ(f.recorder->snapshot().counters.failed, 1u);
    }
}

TEST(Recorder, WebSockets) {
    Fixture f(true);
    std::vector<std::string> answers;
    auto socket = f.backend.open_websocket(post(0), make_websocket_sink([](WsEvent) {}));
    // Bytes count once the backend reports success: "hello" adds 5, while the 50 bytes of the
    // failing send below add nothing.
    socket->send(WsMessage::text("hello"), [&](vesk_process::Status<HttpError> r) { answers.push_back(r ? "ok" : "error"); });
    f.inner->socket->fail_sends = true;
    socket->send(WsMessage::binary(Bytes(50)), [&](vesk_process::Status<HttpError> r) { answers.push_back(r ? "ok" : "error"); });
    (*f.inner->ws_sink)(WsReceived{WsMessage::binary(Bytes(9))});
    // The caller's callbacks still run, in order, although the recorder listens to the same
    // answers.
    EXPECT_EQ(answers, (std::vector<std::string>{"ok", "error"}));
    EXPECT_EQ(f.last().counters.bytes_sent, 5u);
    EXPECT_EQ(f.last().counters.bytes_received, 9u);
    f.inner->socket->fail_sends = false;
    socket->send(WsMessage::text("no callback"), nullptr);  // counted all the same
    // "no callback" has 11 bytes, and 5 + 11 = 16.
    EXPECT_EQ(f.last().counters.bytes_sent, 16u);
    // Closing finishes the record as succeeded at once, though the scripted socket does nothing on
    // close.
    socket->close(1000, "bye");
    EXPECT_EQ(f.last().counters.succeeded, 1u);
    (*f.inner->ws_sink)(WsFailed{HttpError::connect_failed()});
    // The outcome is settled by the close, so a failure arriving later is not counted.
    EXPECT_EQ(f.last().counters.failed, 0u);
}

}  // namespace
}  // namespace vesk_part_http
