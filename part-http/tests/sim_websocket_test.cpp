// Simulated WebSockets on the manual clock.
#include <string>

#include <gtest/gtest.h>

#include "vesk/part_http/simulation/simulation.h"

namespace vesk_part_http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Flattens an event to one line so that a test can compare a whole run with a list of strings. An
// open without a protocol reads "open -", and a binary message shows only its size, so its
// contents go unchecked. The last line takes what is left to be WsFailed; std::get throws on
// anything else.
std::string describe(const WsEvent& event) {
    if (const auto* open = std::get_if<WsOpen>(&event)) return "open " + open->protocol.value_or("-");
    if (const auto* received = std::get_if<WsReceived>(&event)) {
        if (const auto* text = std::get_if<WsMessage::Text>(&received->message.content)) return "text " + text->text;
        return fmt::format("binary {}", received->message.data_size());
    }
    if (const auto* closed = std::get_if<WsClosed>(&event)) return fmt::format("closed {} {}", closed->code, closed->reason);
    return "error: " + std::get<WsFailed>(event).error.display();
}

class SimWebSocketTest : public ::testing::Test {
protected:
    // OpeningFailures also calls this directly after replacing the simulation, so it must set up
    // whatever the member points to at that moment. The latency of 100 ms is why the tests advance
    // that far before they expect an open.
    void SetUp() override {
        simulation->set_latency(milliseconds(100));
        simulation->add_websocket_route(make_websocket_route(
            [](std::string_view, std::string_view url) { return url.starts_with("ws://sim/"); },
            [](const WsMessage& message) -> WsRouteResult {
                // The text picks the outcome: "bye" closes, "boom" fails, and other text comes
                // back with "echo " in front, which adds five bytes to the reply's transfer time.
                // A binary message returns unchanged.
                if (const auto* text = std::get_if<WsMessage::Text>(&message.content)) {
                    if (text->text == "bye") return WsMessage::close(4000, "asked to");
                    if (text->text == "boom") return vesk_process::Err(HttpError::other("handler broke"));
                    return WsMessage::text("echo " + text->text);
                }
                return message;
            }));
    }

    // The caller must keep the returned handle for as long as the socket is to run; once the last
    // owner lets go, the socket stops without an event.
    std::shared_ptr<WebSocketHandle> open(std::string url, std::vector<std::string> protocols = {},
                                          SimDuration connect_timeout = seconds(30)) {
        PreparedRequest request;
        request.method = "GET";
        request.url = std::move(url);
        request.subprotocols = std::move(protocols);
        request.connect_timeout = connect_timeout;
        // The sink copies the shared pointers, not the fixture. A later assignment to the members
        // leaves an existing sink with the list it started with.
        return backend.open_websocket(std::move(request), make_websocket_sink([events = events, clock = clock](WsEvent e) {
            events->push_back(describe(e));
        }));
    }

    // The send's answer, as text.
    static WsCallback answer_into(std::string& out) {
        // The callback writes through a reference, so the string must still exist when the answer
        // comes.
        return [&out](vesk_process::Status<HttpError> result) { out = result ? "ok" : result.error().display(); };
    }

    // Members are built in the order they are declared, and each of the next two takes the one
    // before it. Moving the clock below the simulation would hand over an unset pointer.
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    std::shared_ptr<Simulation> simulation = Simulation::create(clock);
    SimulatedBackend backend{simulation};
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
};

TEST_F(SimWebSocketTest, OpensAfterLatencyAndPacesRepliesByCredits) {
    simulation->set_bandwidth(1000);
    // Two protocols are offered, and the open reports the first of them, "v2".
    auto socket = open("ws://sim/chat", {"v2", "v1"});
    clock->advance(milliseconds(99));
    EXPECT_TRUE(events->empty());
    clock->advance(milliseconds(1));
    EXPECT_EQ(*events, (std::vector<std::string>{"open v2"}));

    std::string sent;
    socket->send(WsMessage::text(std::string(495, 'x')), answer_into(sent));
    // The answer is there before the clock moves or a credit is granted. It means that the message
    // was accepted, not that the reply has arrived.
    EXPECT_EQ(sent, "ok");
    // Time spent without a credit does not count towards the transfer: after these five seconds
    // the reply still needs its full 500 ms from the grant.
    clock->advance(seconds(5));
    EXPECT_EQ(events->size(), 1u);  // no credit yet
    socket->grant_credits(1);
    clock->advance(milliseconds(499));
    EXPECT_EQ(events->size(), 1u);
    clock->advance(milliseconds(1));  // 500 bytes at 1000 per second
    EXPECT_EQ(events->back(), "text echo " + std::string(495, 'x'));

    // Ten bytes at 1000 per second take 10 ms, well within the second below. Each reply uses a
    // credit, so this one needs a grant of its own.
    socket->send(WsMessage::binary(Bytes(10)), answer_into(sent));
    socket->grant_credits(1);
    clock->advance(seconds(1));
    EXPECT_EQ(events->back(), "binary 10");

    std::string pinged;
    socket->ping(answer_into(pinged));
    EXPECT_EQ(pinged, "ok");
}

// As with the real backend, a sink that throws is contained where the
// socket calls it: the socket goes on opening and delivering, rather than
// staying half open with its replies held back.
TEST_F(SimWebSocketTest, ASinkThatThrowsDoesNotStopTheSocket) {
    // Built by hand because open() supplies a sink that does not throw. No protocol is offered,
    // hence "open -" below.
    PreparedRequest request;
    request.method = "GET";
    request.url = "ws://sim/chat";
    request.connect_timeout = seconds(30);
    auto socket = backend.open_websocket(std::move(request), make_websocket_sink([events = events](WsEvent e) {
        // The event is noted before the throw, so the list shows what was delivered even when the
        // handler breaks. The size is then 1 for the open and 2 for the first echo, which both
        // throw; the second echo makes it 3 and passes.
        events->push_back(describe(e));
        if (events->size() <= 2) throw std::runtime_error("the handler broke");
    }));
    clock->advance(milliseconds(100));
    std::string sent;
    socket->send(WsMessage::text("one"), answer_into(sent));
    socket->send(WsMessage::text("two"), answer_into(sent));
    socket->grant_credits(2);
    clock->advance(seconds(1));
    EXPECT_EQ(*events, (std::vector<std::string>{"open -", "text echo one", "text echo two"}));
}

TEST_F(SimWebSocketTest, TheSixtyFifthWaitingReplyIsRefused) {
    auto socket = open("ws://sim/flood");
    clock->advance(milliseconds(100));
    std::string answer;
    // No credit has been granted, so each of these replies stays in the queue and fills it to its
    // limit of 64.
    for (int i = 0; i < 64; ++i) {
        socket->send(WsMessage::text(std::to_string(i)), answer_into(answer));
        ASSERT_EQ(answer, "ok") << i;
    }
    socket->send(WsMessage::text("64"), answer_into(answer));
    // The refusal reaches only the sender's callback. No error event goes to the sink, as the
    // count of 65 below confirms.
    EXPECT_EQ(answer, "simulated WebSocket queue full");
    socket->grant_credits(100);
    clock->advance(milliseconds(1));
    // One open and 64 replies. The open sits at index 0, so reply number i is found at i + 1.
    ASSERT_EQ(events->size(), 65u);
    EXPECT_EQ((*events)[1], "text echo 0");
    EXPECT_EQ((*events)[64], "text echo 63");
    // The socket stayed open.
    socket->send(WsMessage::text("again"), answer_into(answer));
    // 64 of the 100 credits are spent, so the 36 left over carry this reply without another grant.
    clock->advance(milliseconds(1));
    EXPECT_EQ(events->back(), "text echo again");
}

TEST_F(SimWebSocketTest, CloseIsFinal) {
    auto socket = open("ws://sim/c");
    clock->advance(milliseconds(100));
    socket->close(1000, "done");
    // The second close adds nothing: the only closing event carries the first call's code and
    // reason.
    socket->close(1001, "again");
    std::string answer, pinged;
    socket->send(WsMessage::text("late"), answer_into(answer));
    socket->ping(answer_into(pinged));
    EXPECT_EQ(answer, "request cancelled");
    EXPECT_EQ(pinged, "request cancelled");
    // The clock has not moved since the close, so the closing event was delivered without waiting
    // for it.
    EXPECT_EQ(*events, (std::vector<std::string>{"open -", "closed 1000 done"}));
}

// A caller that does not wait for the answer passes no callback; the
// socket still does its work, whatever the answer would have been.
TEST_F(SimWebSocketTest, SendsAndPingsWithoutACallback) {
    auto socket = open("ws://sim/n");
    clock->advance(milliseconds(100));
    socket->grant_credits(2);
    socket->ping(nullptr);
    socket->send(WsMessage::text("quiet"), nullptr);
    clock->advance(seconds(1));
    EXPECT_EQ(events->back(), "text echo quiet");
    socket->send(WsMessage::text("boom"), nullptr);
    // The handler's error is reported before the send returns; no clock advance is needed.
    EXPECT_EQ(events->back(), "error: handler broke");
    socket->send(WsMessage::text("late"), nullptr);
    socket->ping(nullptr);
    // The open, the echo and the error. The send and the ping after the failure add no event, and
    // their empty callbacks are not called.
    EXPECT_EQ(events->size(), 3u);
}

TEST_F(SimWebSocketTest, RepliesThatCloseOrFail) {
    auto socket = open("ws://sim/a");
    clock->advance(milliseconds(100));
    std::string answer;
    // No credit is granted in this test, yet the close and the error both arrive: credits hold
    // back messages, not the end of a socket.
    socket->send(WsMessage::text("bye"), answer_into(answer));
    EXPECT_EQ(answer, "ok");
    EXPECT_EQ(events->back(), "closed 4000 asked to");

    // Both sockets write to the same list, so the first one's events are removed before the second
    // opens.
    events->clear();
    auto second = open("ws://sim/b");
    clock->advance(milliseconds(100));
    second->send(WsMessage::text("boom"), answer_into(answer));
    // A handler error goes to two places, the sender's answer and the sink. A handler that closes
    // still answers "ok", as above.
    EXPECT_EQ(answer, "handler broke");
    EXPECT_EQ(*events, (std::vector<std::string>{"open -", "error: handler broke"}));
}

TEST_F(SimWebSocketTest, OpeningFailures) {
    struct Case {
        const char* what;
        std::function<void(Simulation&)> setup;
        const char* url;
        SimDuration connect_timeout;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"offline", [](Simulation& s) { s.set_offline(true); }, "ws://sim/x", seconds(30),
         {"error: simulated connection failure"}},
        {"no route", [](Simulation&) {}, "ws://elsewhere/x", seconds(30), {"error: simulated connection failure"}},
        {"fault draw", [](Simulation& s) { s.set_failure_rate(1); }, "ws://sim/x", seconds(30),
         {"error: simulated connection failure"}},
        {"time-out", [](Simulation&) {}, "ws://sim/x", milliseconds(50), {"error: request timed out"}},
        {"stalled past the time-out", [](Simulation& s) { s.set_stalled(true); }, "ws://sim/x", seconds(1),
         {"error: request timed out"}},
    };
    for (const Case& c : cases) {
        // Offline, failure rate and stall are settings of the simulation, so each case starts with
        // a new one, or the previous row's fault would carry over. The order matters: the
        // simulation needs the new clock, the backend needs the new simulation, and SetUp adds the
        // route before the case's own setup runs.
        auto clock_for_case = std::make_shared<ManualSimClock>();
        clock = clock_for_case;
        simulation = Simulation::create(clock);
        backend = SimulatedBackend(simulation);
        SetUp();
        c.setup(*simulation);
        events->clear();
        auto socket = open(c.url, {}, c.connect_timeout);
        clock->advance(milliseconds(99));
        EXPECT_TRUE(events->empty()) << c.what;
        clock->advance(seconds(2));
        EXPECT_EQ(*events, c.events) << c.what;
    }
}

// A message sent while the socket still opens is answered only once it is
// open: nothing reaches the caller before the opening, nor after it failed.
TEST_F(SimWebSocketTest, RepliesWaitForTheOpening) {
    struct Row {
        const char* name;
        bool offline_at_opening;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"opens", false, {"open -", "text echo early"}},
        {"fails to open", true, {"error: simulated connection failure"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share the fixture's simulation and event list, so the list is emptied here and
        // offline is switched back at the end of the loop.
        events->clear();
        auto socket = open("ws://sim/early");
        // A credit granted before the socket is open is kept, and lets the early reply through
        // afterwards.
        socket->grant_credits(1);
        std::string answer;
        socket->send(WsMessage::text("early"), answer_into(answer));
        // The two steps of 50 ms make up the latency of 100 ms. The socket starts online in both
        // rows, so going offline in between shows that the outcome is settled at the opening, not
        // at the call.
        clock->advance(milliseconds(50));
        simulation->set_offline(row.offline_at_opening);
        clock->advance(milliseconds(50));
        clock->advance(seconds(1));
        EXPECT_EQ(*events, row.expected);
        simulation->set_offline(false);
    }
}

TEST_F(SimWebSocketTest, StallHoldsTheOpening) {
    simulation->set_stalled(true);
    auto socket = open("ws://sim/x");
    // One second is past the latency of 100 ms but short of the 30 second time-out, so the socket
    // neither opens nor fails.
    clock->advance(seconds(1));
    EXPECT_TRUE(events->empty());
    simulation->set_stalled(false);
    // 10 ms is enough after the release, so the latency of 100 ms does not start again.
    clock->advance(milliseconds(10));
    EXPECT_EQ(*events, (std::vector<std::string>{"open -"}));
}

TEST_F(SimWebSocketTest, SendFaultsFailTheSocket) {
    auto socket = open("ws://sim/x");
    clock->advance(milliseconds(100));
    // Set only once the socket is open, since a rate of 1 would have failed the opening itself.
    simulation->set_failure_rate(1);
    std::string answer;
    socket->send(WsMessage::text("hi"), answer_into(answer));
    EXPECT_EQ(answer, "simulated connection failure");
    EXPECT_EQ(events->back(), "error: simulated connection failure");
    // A send is logged under its own method name with the socket's URL; this is the first such
    // attempt, and it failed.
    EXPECT_EQ(simulation->request_log().back(), (SimLogEntry{"WS-SEND", "ws://sim/x", 1, true}));
}

TEST_F(SimWebSocketTest, OfflineDuringDeliveryFailsTheSocket) {
    auto socket = open("ws://sim/x");
    clock->advance(milliseconds(100));
    std::string answer;
    socket->send(WsMessage::text("hi"), answer_into(answer));
    // The reply was accepted online and waits for a credit. The grant that would deliver it now
    // meets an offline network, so the error takes its place.
    simulation->set_offline(true);
    socket->grant_credits(1);
    clock->advance(milliseconds(1));
    EXPECT_EQ(*events, (std::vector<std::string>{"open -", "error: simulated connection failure"}));
}

TEST_F(SimWebSocketTest, TheFirstMatchingRouteAnswers) {
    // The fixture's route for every "ws://sim/" URL was added first.
    simulation->add_websocket_route(make_websocket_route(
        [](std::string_view, std::string_view url) { return url == "ws://sim/x"; },
        [](const WsMessage&) -> WsRouteResult { return WsMessage::text("second"); }));
    auto socket = open("ws://sim/x");
    // Credit and message are both given before the opening and wait for it, so a single advance
    // covers the open and the reply.
    socket->grant_credits(1);
    socket->send(WsMessage::text("hi"), {});
    clock->advance(seconds(1));
    EXPECT_EQ(*events, (std::vector<std::string>{"open -", "text echo hi"}));
}

TEST_F(SimWebSocketTest, ADroppedSocketStopsWithoutAnEvent) {
    // The weak pointer does not own the handle, so the returned temporary is destroyed at the end
    // of this statement. That it has expired shows that neither the clock's pending work nor the
    // sink keeps the socket alive.
    std::weak_ptr<WebSocketHandle> weak = open("ws://sim/x");
    EXPECT_TRUE(weak.expired());
    clock->advance(seconds(1));
    EXPECT_TRUE(events->empty());
}

}  // namespace
}  // namespace vesk_part_http
