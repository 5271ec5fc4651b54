// The worker's WebSocket handling over a library whose WebSocket entries
// are the tests' own: frames scripted in, frames sent recorded, the worker's
// turns run by hand.
#include <gtest/gtest.h>

#include <deque>

#include "fake_curl.h"
#include "linux/curl_backend_impl.h"
#include "linux/curl_worker.h"
#include "vesk/part_http/linux/curl_backend.h"

namespace vesk_part_http {
namespace {

using detail::CurlWorker;
using testing::FakeCurl;
using testing::FakeFrame;

// Flattens an event to one string, so a test can compare a whole run of events at once. A missing
// subprotocol shows as "-", and an empty close reason leaves a trailing space, as in "closed 1005
// ".
std::string describe(const WsEvent& event) {
    if (const auto* open = std::get_if<WsOpen>(&event)) return "open " + open->protocol.value_or("-");
    if (const auto* received = std::get_if<WsReceived>(&event)) {
        if (const auto* text = std::get_if<WsMessage::Text>(&received->message.content)) return "text " + text->text;
        const auto& bytes = std::get<WsMessage::Binary>(received->message.content).bytes;
        return "binary " + std::string(bytes.begin(), bytes.end());
    }
    if (const auto* closed = std::get_if<WsClosed>(&event))
        return "closed " + std::to_string(closed->code) + " " + closed->reason;
    // The failure is the last alternative handled: std::get throws on any other, so a new kind of
    // event would show up as a failed test.
    return "error " + std::get<WsFailed>(event).error.display();
}

PreparedRequest ws_request() {
    PreparedRequest request;
    request.url = "ws://127.0.0.1:1/";
    return request;
}

// A thread starter that refuses. No thread ever turns the worker, so a test must call
// run_queued_commands() or websocket_pass() itself.
bool never_start(const std::string&, vesk_async::OnceFunction<void()>) { return false; }

class CurlWebSocket : public ::testing::Test {
protected:
    // The fake's scripted frames, send codes and recorded options are static and would otherwise
    // carry over from one test to the next.
    void SetUp() override { FakeCurl::reset(); }

    WebSocketSink sink() {
        // The lambda holds its own shared_ptr to the list, not the fixture. Tests that start over
        // therefore clear the list in place; a new list would not be seen by sinks already made.
        return make_websocket_sink([seen = seen](WsEvent e) { seen->push_back(describe(e)); });
    }

    // Records how an operation ended as "name ok" or "name error text". All callbacks append to
    // one list, so its order is the order of completion.
    WsCallback noted(std::string name) {
        return [done = done, name](vesk_process::Status<HttpError> result) {
            done->push_back(name + (result ? " ok" : " " + result.error().display()));
        };
    }

    // Starts a WebSocket; returns its transfer, still connecting.
    detail::Transfer& start(std::vector<std::string> subprotocols = {}) {
        PreparedRequest request;
        request.url = "ws://127.0.0.1:1/socket";
        request.subprotocols = std::move(subprotocols);
        // Two time-outs come from this value: the 2000 ms asked of libcurl for connecting, and how
        // long a close waits for the server's answer.
        request.connect_timeout = std::chrono::seconds(2);
        detail::TransferSpec spec;
        spec.request = std::move(request);
        spec.id = kId;
        spec.ws_sink = sink();
        spec.is_websocket = true;
        // submit() only queues the command; the transfer exists once the queue has run, which is
        // why the lookup by id comes last.
        worker.submit(detail::StartCommand{std::move(spec)});
        worker.run_queued_commands();
        detail::Transfer* t = worker.find_transfer(kId);
        EXPECT_NE(t, nullptr);
        return *t;
    }

    // Plays libcurl's part in the handshake: the status line, each header and the blank line that
    // ends the head go to the header callback one by one, then the transfer completes. The worker
    // may drop the transfer in complete(), as it does for a 200, so callers look it up again by id
    // and do not reuse `t`.
    void answer_upgrade(detail::Transfer& t, std::uint16_t status, std::vector<std::string> headers = {}) {
        std::vector<std::string> lines = {"HTTP/1.1 " + std::to_string(status) + " Answer\r\n"};
        for (auto& h : headers) lines.push_back(h + "\r\n");
        lines.push_back("\r\n");
        for (auto& line : lines) detail::curl_header_callback(line.data(), 1, line.size(), &t);
        worker.complete(t.easy, CURLE_OK);
    }

    // Leaves "open -" as the first entry in `seen`, since no subprotocol is asked for or answered.
    detail::Transfer& connected() {
        auto& t = start();
        answer_upgrade(t, 101);
        return *worker.find_transfer(kId);
    }

    // A connected socket the program has asked to close, on a clock the
    // test moves through `now`; its close frame is sent.
    void closed_by_the_program(std::chrono::steady_clock::time_point& now) {
        // The clock is set before the socket starts, so the close deadline is counted in the
        // test's time. It reads `now` by reference: moving the variable moves the worker's clock.
        worker.set_clock([&now] { return now; });
        connected();
        worker.submit(detail::WsCloseCommand{"", kId, 1000});
        worker.run_queued_commands();
        // A fatal failure leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(FakeCurl::sent.size(), 1u);
    }

    // Like grant(), this only queues: nothing is sent or answered before run_queued_commands().
    void send(WsMessage message, std::string name) {
        worker.submit(detail::WsSendCommand{std::move(message), noted(std::move(name)), kId});
    }
    void grant(std::uint32_t count) { worker.submit(detail::GrantCreditsCommand{kId, count}); }

    // What a fresh socket with two credits reports of `frames`, received in
    // one pass.
    std::vector<std::string> events_of(std::deque<FakeFrame> frames) {
        // Both the fake and the event list start afresh, so rows of a table do not see each
        // other's frames or events.
        FakeCurl::reset();
        seen->clear();
        connected();
        // Two credits are enough for the rows that expect two messages; with fewer, the second
        // would stay unread.
        grant(2);
        worker.run_queued_commands();
        FakeCurl::frames = std::move(frames);
        worker.websocket_pass();
        return *seen;
    }

    // Gives the payloads only, close frames included with their two code bytes. A test that cares
    // about the frame type looks at the flags in FakeCurl::sent.
    std::vector<std::string> sent_texts() const {
        std::vector<std::string> out;
        for (const auto& frame : FakeCurl::sent) out.push_back(frame.bytes);
        return out;
    }

    static constexpr std::uint64_t kId = 7;
    // Declared before the worker, which keeps a pointer to it: members are destroyed in reverse
    // order, so the library outlives the worker.
    detail::CurlLibrary lib = FakeCurl::library();
    CurlWorker worker{&lib, never_start};
    // Destroyed before the worker, but the sinks and callbacks share ownership, so an event
    // reported while the worker goes away still has a list to land in.
    std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> done = std::make_shared<std::vector<std::string>>();
};

TEST_F(CurlWebSocket, SetUpAsksForConnectOnlyWithTheSubprotocols) {
    start({"chat", "superchat"});
    // With the value 2 libcurl performs the upgrade and then hands the connection over, leaving
    // frames to the WebSocket send and receive calls.
    EXPECT_EQ(FakeCurl::option(CURLOPT_CONNECT_ONLY), "2");
    EXPECT_EQ(FakeCurl::option(CURLOPT_HTTPHEADER), "Sec-WebSocket-Protocol: chat, superchat");
    EXPECT_EQ(FakeCurl::option(CURLOPT_PROTOCOLS_STR), "ws,wss");
    EXPECT_EQ(FakeCurl::option(CURLOPT_REDIR_PROTOCOLS_STR), "ws,wss");
    EXPECT_EQ(FakeCurl::option(CURLOPT_CONNECTTIMEOUT_MS), "2000");
    // An option that was not set reads as "". A total time-out would be wrong here, since a socket
    // may stay open for any length of time.
    for (CURLoption absent : {CURLOPT_WRITEFUNCTION, CURLOPT_READFUNCTION, CURLOPT_XFERINFOFUNCTION,
                              CURLOPT_TIMEOUT_MS, CURLOPT_CUSTOMREQUEST})
        EXPECT_EQ(FakeCurl::option(absent), "") << absent;
}

TEST_F(CurlWebSocket, HandshakeAnswers) {
    auto& t = start({"chat"});
    // The header name is in lower case on purpose: names are matched without regard to case.
    answer_upgrade(t, 101, {"sec-websocket-protocol: chat"});
    EXPECT_EQ(*seen, std::vector<std::string>{"open chat"});
    EXPECT_TRUE(worker.find_transfer(kId)->ws_connected);
    EXPECT_EQ(worker.find_transfer(kId)->socket, 42);

    FakeCurl::reset();
    seen->clear();
    auto& refused = start();
    // libcurl reports success here; it is the worker that insists on 101 and ends the socket.
    answer_upgrade(refused, 200);
    EXPECT_EQ(*seen, std::vector<std::string>{"error the server answered 200 to the upgrade"});
    EXPECT_EQ(worker.find_transfer(kId), nullptr);

    FakeCurl::reset();
    seen->clear();
    auto& failed = start();
    // No head was fed in, so the error must come from the result code alone.
    worker.complete(failed.easy, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(*seen, std::vector<std::string>{"error connection failed"});

    // libcurl refuses an overlong header line as out of memory (newer
    // versions: code 100, too large) before any head arrived.
    for (const int code : {int(CURLE_OUT_OF_MEMORY), 100}) {
        FakeCurl::reset();
        seen->clear();
        auto& overlong = start();
        worker.complete(overlong.easy, static_cast<CURLcode>(code));
        EXPECT_EQ(*seen, std::vector<std::string>{"error the response head is too large"}) << code;
    }
}

// The server may choose one of the subprotocols asked for, or none; one
// that was not asked for fails the socket before it opens.
TEST_F(CurlWebSocket, TheServerChoosesOnlyASubprotocolThatWasAsked) {
    // One handshake: the subprotocols asked for, the header lines answered, and the single event
    // expected.
    struct Row {
        std::vector<std::string> asked;
        std::vector<std::string> answer;
        std::string expected;
    };
    const std::string not_asked = "error the server chose the WebSocket subprotocol \"chat\", which was not asked for";
    // The comparison is exact: "Chat" was asked for and "chat" answered, which counts as not asked
    // for. No answer at all is accepted even when something was asked for, and opens with "-".
    const Row rows[] = {
        {{"chat", "superchat"}, {"Sec-WebSocket-Protocol: superchat"}, "open superchat"},
        {{"chat"}, {}, "open -"},
        {{}, {"Sec-WebSocket-Protocol: chat"}, not_asked},
        {{"superchat"}, {"Sec-WebSocket-Protocol: chat"}, not_asked},
        {{"Chat"}, {"Sec-WebSocket-Protocol: chat"}, not_asked},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected + " for " + std::to_string(row.asked.size()));
        FakeCurl::reset();
        seen->clear();
        auto& t = start(row.asked);
        answer_upgrade(t, 101, row.answer);
        EXPECT_EQ(*seen, std::vector<std::string>{row.expected});
        // The transfer must live on exactly when the socket opened; a refused choice also removes
        // it.
        EXPECT_EQ(worker.find_transfer(kId) != nullptr, row.expected.starts_with("open"));
    }
}

TEST_F(CurlWebSocket, SendsKeepTheirOrderAcrossTheHandshakeAndRetries) {
    auto& t = start();
    send(WsMessage::text("a"), "a");
    send(WsMessage::text("b"), "b");
    // Queued between "b" and "c", and it has to keep that place although it is not a message.
    worker.submit(detail::WsCloseCommand{"bye", kId, 1000});
    send(WsMessage::binary(Bytes{'c'}), "c");
    worker.run_queued_commands();
    EXPECT_TRUE(FakeCurl::sent.empty());  // nothing before Open

    // One code is used up per send attempt, and sends succeed once the list is empty. So "a" goes
    // out, "b" is told to try again, and everything behind "b" must wait with it or the order
    // would break.
    FakeCurl::send_codes = {CURLE_OK, CURLE_AGAIN};
    answer_upgrade(t, 101);
    EXPECT_EQ(sent_texts(), std::vector<std::string>{"a"});
    send(WsMessage::text("d"), "d");
    worker.run_queued_commands();  // b first, then the close in its place, then c and d
    // The code goes first, high byte first: 1000 is 0x03e8. The reason is a separate literal
    // because the "b" of "bye" is a hex digit and would be read as part of the escape.
    std::string close_frame = std::string("\x03\xe8", 2) + "bye";
    EXPECT_EQ(sent_texts(), (std::vector<std::string>{"a", "b", close_frame, "c", "d"}));
    EXPECT_EQ(FakeCurl::sent[2].flags, unsigned{CURLWS_CLOSE});
    EXPECT_EQ(FakeCurl::sent[3].flags, unsigned{CURLWS_BINARY});
    // The close has no callback, so only the four messages are answered. "b" is answered once, not
    // also for the attempt that had to be repeated.
    EXPECT_EQ(*done, (std::vector<std::string>{"a ok", "b ok", "c ok", "d ok"}));
}

TEST_F(CurlWebSocket, ARejectedSendCompletesWithTheErrorAndTheSocketStays) {
    connected();
    // Only "x" meets the error. Unlike CURLE_AGAIN it is final for that message: its callback gets
    // the error and the queue moves on to "y".
    FakeCurl::send_codes = {CURLE_SEND_ERROR};
    send(WsMessage::text("x"), "x");
    send(WsMessage::text("y"), "y");
    worker.run_queued_commands();
    EXPECT_EQ(*done, (std::vector<std::string>{"x " + std::string(FakeCurl::easy_strerror(CURLE_SEND_ERROR)),
                                               "y ok"}));
    EXPECT_NE(worker.find_transfer(kId), nullptr);
}

TEST_F(CurlWebSocket, FragmentsMakeOneMessageAndTakeOneCredit) {
    connected();
    grant(2);
    worker.run_queued_commands();
    // CURLWS_CONT says more fragments follow; the frame without it ends the message. Three frames,
    // one event, and of two credits one is left.
    FakeCurl::frames = {{CURLE_OK, "hel", CURLWS_TEXT | CURLWS_CONT},
                        {CURLE_OK, "lo ", CURLWS_TEXT | CURLWS_CONT},
                        {CURLE_OK, "there", CURLWS_TEXT}};
    worker.websocket_pass();
    EXPECT_EQ(*seen, (std::vector<std::string>{"open -", "text hello there"}));
    EXPECT_EQ(worker.find_transfer(kId)->credits, 1u);

    // A frame split over receives by bytesleft is one message too.
    FakeCurl::frames = {{CURLE_OK, "bin", CURLWS_BINARY, 3}, {CURLE_OK, "ary", CURLWS_BINARY, 0}};
    worker.websocket_pass();
    EXPECT_EQ(seen->back(), "binary binary");
    EXPECT_EQ(worker.find_transfer(kId)->credits, 0u);
}

// A fragment may carry no data, the first one too: the message keeps the
// type its first frame gave and arrives whole.
TEST_F(CurlWebSocket, EmptyFragmentsKeepTheMessage) {
    // A script of frames and all the events it must lead to, the opening one included.
    struct Row {
        const char* name;
        std::deque<FakeFrame> frames;
        std::vector<std::string> expected;
    };
    // Later fragments here may carry no type flag, so the type must be remembered from the first
    // frame even when that frame added no bytes. In the second row "next" must start a new text
    // message and not inherit the binary type. An empty message is still reported.
    const Row rows[] = {
        {"empty first fragment",
         {{CURLE_OK, "", CURLWS_TEXT | CURLWS_CONT}, {CURLE_OK, "ab", CURLWS_CONT}, {CURLE_OK, "c", 0}},
         {"open -", "text abc"}},
        {"empty first binary fragment",
         {{CURLE_OK, "", CURLWS_BINARY | CURLWS_CONT}, {CURLE_OK, "xy", 0}, {CURLE_OK, "next", CURLWS_TEXT}},
         {"open -", "binary xy", "text next"}},
        {"empty middle and last fragments",
         {{CURLE_OK, "a", CURLWS_TEXT | CURLWS_CONT}, {CURLE_OK, "", CURLWS_CONT}, {CURLE_OK, "", 0}},
         {"open -", "text a"}},
        {"empty messages", {{CURLE_OK, "", CURLWS_TEXT}, {CURLE_OK, "", CURLWS_BINARY}}, {"open -", "text ", "binary "}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(events_of(row.frames), row.expected);
    }
}

// A server may send control frames between the fragments of a message; they
// are frames of their own and neither end nor join the message around them.
TEST_F(CurlWebSocket, ControlFramesBetweenFragmentsStayOutOfTheMessage) {
    struct Row {
        const char* name;
        std::deque<FakeFrame> frames;
        std::vector<std::string> expected;
    };
    // The split pong ends with 0 bytes left and no CURLWS_CONT, just as a final fragment would,
    // yet "bi" must stay open until "nary". In the close row the unfinished "hel" is dropped: no
    // text event comes before the closed one.
    const Row rows[] = {
        {"ping",
         {{CURLE_OK, "hel", CURLWS_TEXT | CURLWS_CONT},
          {CURLE_OK, "ping", CURLWS_PING},
          {CURLE_OK, "lo", CURLWS_TEXT}},
         {"open -", "text hello"}},
        {"pong split over receives",
         {{CURLE_OK, "bi", CURLWS_BINARY | CURLWS_CONT},
          {CURLE_OK, "po", CURLWS_PONG, 2},
          {CURLE_OK, "ng", CURLWS_PONG, 0},
          {CURLE_OK, "nary", CURLWS_BINARY}},
         {"open -", "binary binary"}},
        {"close",
         {{CURLE_OK, "hel", CURLWS_TEXT | CURLWS_CONT}, {CURLE_OK, std::string("\x03\xe8", 2) + "bye", CURLWS_CLOSE}},
         {"open -", "closed 1000 bye"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(events_of(row.frames), row.expected);
    }
}

TEST_F(CurlWebSocket, PingsTakeNoCredit) {
    connected();
    // The single credit survives the ping and goes on "m", which leaves "n" unread in the script.
    grant(1);
    worker.run_queued_commands();
    FakeCurl::frames = {{CURLE_OK, "p", CURLWS_PING}, {CURLE_OK, "m", CURLWS_TEXT}, {CURLE_OK, "n", CURLWS_TEXT}};
    worker.websocket_pass();
    EXPECT_EQ(*seen, (std::vector<std::string>{"open -", "text m"}));
    // The last message waits for a credit.
    EXPECT_EQ(FakeCurl::frames.size(), 1u);
}

TEST_F(CurlWebSocket, WithoutCreditsNothingIsReadOrWaitedOn) {
    connected();
    FakeCurl::frames = {{CURLE_OK, "m", CURLWS_TEXT}, {CURLE_OK, "n", CURLWS_TEXT}};
    // No credit means no receive call and no wait entry. Polling the socket anyway would wake the
    // worker again and again for data it may not read.
    EXPECT_TRUE(worker.websocket_pass().empty());
    EXPECT_EQ(FakeCurl::receives, 0);
    EXPECT_EQ(worker.poll_timeout_ms(), 1000);

    grant(1);
    worker.run_queued_commands();
    EXPECT_TRUE(worker.websocket_pass().empty());  // the credit went on "m"
    EXPECT_EQ(*seen, (std::vector<std::string>{"open -", "text m"}));

    grant(2);
    worker.run_queued_commands();
    // Of the two credits "n" takes one. The other lets the worker try again, find nothing, and ask
    // to be woken when the socket is readable.
    auto waits = worker.websocket_pass();  // "n", then a credit left and nothing to read
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].fd, 42);
    EXPECT_EQ(waits[0].events, CURL_WAIT_POLLIN);
}

TEST_F(CurlWebSocket, CloseFramesEndTheSocket) {
    struct Row {
        const char* name;
        std::string payload;
        std::string expected;
    };
    // Fewer than two bytes hold no code, so 1005 (no status received) is reported. 0x03e9 is 1001.
    // The byte 0xff is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD; the "e" is kept
    // apart so that it does not join the hex escape.
    const Row rows[] = {
        {"empty payload", "", "closed 1005 "},
        {"one byte", "\x03", "closed 1005 "},
        {"code and reason", std::string("\x03\xe9", 2) + "going", "closed 1001 going"},
        {"invalid UTF-8 reason", std::string("\x03\xe9", 2) + "by\xff" "e", "closed 1001 by\xEF\xBF\xBD" "e"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeCurl::reset();
        seen->clear();
        done->clear();
        connected();
        // Without a credit the pass would not read the socket, and the close frame would go
        // unnoticed.
        grant(1);
        send(WsMessage::text("late"), "late");
        // Keeps "late" in the queue until the close frame arrives. A send still waiting then must
        // be answered with an error, not forgotten.
        FakeCurl::send_codes = {CURLE_AGAIN, CURLE_AGAIN};
        worker.run_queued_commands();
        FakeCurl::frames = {{CURLE_OK, row.payload, CURLWS_CLOSE}};
        worker.websocket_pass();
        EXPECT_EQ(*seen, (std::vector<std::string>{"open -", row.expected}));
        EXPECT_EQ(*done, std::vector<std::string>{"late the WebSocket is closed"});
        EXPECT_EQ(worker.find_transfer(kId), nullptr);

        // The transfer is gone by now, yet a send to its id still gets its answer.
        send(WsMessage::text("after"), "after");
        worker.run_queued_commands();
        EXPECT_EQ(done->back(), "after the WebSocket is closed");
    }
}

TEST_F(CurlWebSocket, AReceiveErrorEndsTheSocket) {
    connected();
    grant(1);
    worker.run_queued_commands();
    // A receive error other than "try again" is final: it is reported with libcurl's own text and
    // the transfer is removed.
    FakeCurl::frames = {{CURLE_RECV_ERROR, "", 0, 0}};
    worker.websocket_pass();
    EXPECT_EQ(seen->back(), "error " + std::string(FakeCurl::easy_strerror(CURLE_RECV_ERROR)));
    EXPECT_EQ(worker.find_transfer(kId), nullptr);
}

TEST_F(CurlWebSocket, AnUnansweredCloseEndsAfterTheConnectTimeout) {
    auto now = std::chrono::steady_clock::time_point{};
    ASSERT_NO_FATAL_FAILURE(closed_by_the_program(now));

    // Waiting for the answer reads and waits on the socket without credits.
    now += std::chrono::milliseconds(1500);
    EXPECT_EQ(worker.websocket_pass().size(), 1u);
    // The close was sent at 0 and may wait 2000 ms; at 1500 ms the worker must wake within the
    // remaining 500, not after its usual 1000.
    EXPECT_EQ(worker.poll_timeout_ms(), 500);
    EXPECT_EQ(seen->size(), 1u);

    // Now exactly at the deadline, which already counts as expired. 1006 stands for a connection
    // that ended without a close frame.
    now += std::chrono::milliseconds(500);
    worker.websocket_pass();
    EXPECT_EQ(*seen, (std::vector<std::string>{"open -", "closed 1006 "}));
    EXPECT_EQ(worker.find_transfer(kId), nullptr);
}

// The process was stopped past the close's time-out while the server's
// answer came: the answer waiting on the socket is what ended the socket,
// not the time-out.
TEST_F(CurlWebSocket, ACloseAnsweredDuringAStallEndsWithTheServersCode) {
    auto now = std::chrono::steady_clock::time_point{};
    ASSERT_NO_FATAL_FAILURE(closed_by_the_program(now));

    // Far beyond the 2 second deadline. The pass has to read what is waiting before it judges the
    // time-out, or this would end with 1006.
    now += std::chrono::seconds(30);
    FakeCurl::frames = {{CURLE_OK, std::string("\x03\xe8", 2) + "bye", CURLWS_CLOSE}};
    worker.websocket_pass();
    EXPECT_EQ(*seen, (std::vector<std::string>{"open -", "closed 1000 bye"}));
    EXPECT_EQ(worker.find_transfer(kId), nullptr);
}

// A close frame holds at most 125 bytes: a longer reason is cut to fit,
// never inside a character.
TEST_F(CurlWebSocket, ALongCloseReasonIsCutToFitTheFrame) {
    const std::string two_bytes = "\xc3\xa9";  // é
    struct Row {
        std::string reason;
        std::string sent;
    };
    // The code takes 2 of the 125 bytes, leaving 123. In the third row 122 + 2 = 124 bytes, and
    // cutting at 123 would split the character, so all of it goes. In the fourth, 121 + 2 fill the
    // 123 exactly and only "z" is lost.
    const Row rows[] = {
        {std::string(123, 'a'), std::string(123, 'a')},
        {std::string(200, 'a'), std::string(123, 'a')},
        {std::string(122, 'a') + two_bytes, std::string(122, 'a')},
        {std::string(121, 'a') + two_bytes + "z", std::string(121, 'a') + two_bytes},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason.size());
        FakeCurl::reset();
        connected();
        worker.submit(detail::WsCloseCommand{row.reason, kId, 1000});
        worker.run_queued_commands();
        EXPECT_EQ(sent_texts(), std::vector<std::string>{std::string("\x03\xe8", 2) + row.sent});
    }
}

TEST_F(CurlWebSocket, TheServerAnsweringTheCloseEndsItAtOnce) {
    connected();
    worker.submit(detail::WsCloseCommand{"", kId, 1000});
    worker.run_queued_commands();
    // No credit was granted, yet both frames are read, because a closing socket reads on to find
    // the answer. The text before it is discarded, not reported.
    FakeCurl::frames = {{CURLE_OK, "ignored", CURLWS_TEXT}, {CURLE_OK, std::string("\x03\xe8", 2), CURLWS_CLOSE}};
    worker.websocket_pass();
    EXPECT_EQ(*seen, (std::vector<std::string>{"open -", "closed 1000 "}));
}

TEST_F(CurlWebSocket, AnOversizedMessageEndsTheSocket) {
    connected();
    grant(1);
    worker.run_queued_commands();
    FakeCurl::endless_message = true;
    worker.websocket_pass();
    EXPECT_EQ(*seen, (std::vector<std::string>{"open -", "error the WebSocket message is too large"}));
    // The worker gives up at the first 64 KiB piece that goes past the limit, so an endless
    // message cannot make it gather much more than kMaxWebSocketMessage.
    EXPECT_EQ(FakeCurl::receives, int(detail::kMaxWebSocketMessage / 65536) + 1);
    EXPECT_EQ(worker.find_transfer(kId), nullptr);
}

TEST_F(CurlWebSocket, HandlesOverTheWorker) {
    // The backend fetches its worker through a function, which lets the test put the fixture's
    // worker in its place.
    auto backend = detail::make_curl_backend({}, [this]() -> CurlWorker& { return worker; });
    auto handle = backend->open_websocket(ws_request(), sink());
    // The thread could not start: the open fails with a clear error.
    EXPECT_EQ(*seen, std::vector<std::string>{"error the HTTP worker thread could not start"});
    // Answered at once, without a turn of the worker.
    handle->ping(noted("ping"));
    EXPECT_EQ(*done, std::vector<std::string>{"ping not supported on this platform"});
}

TEST(CurlWebSocketUnsupported, ThisLibcurlRefusesOnTheCallersThread) {
    auto backend = curl_backend_new({});
    // The test holds only for a libcurl without WebSocket support; with one that has it, it stops
    // here.
    ASSERT_FALSE(backend->capabilities().websockets);
    std::vector<std::string> seen;
    auto handle = backend->open_websocket(ws_request(),
                                          make_websocket_sink([&seen](WsEvent e) { seen.push_back(describe(e)); }));
    EXPECT_EQ(seen, std::vector<std::string>{"error not supported on this platform"});
    std::vector<std::string> answers;
    auto note = [&answers](vesk_process::Status<HttpError> r) { answers.push_back(r ? "ok" : r.error().display()); };
    handle->send(WsMessage::text("x"), note);
    handle->ping(note);
    handle->close(1000, "bye");
    handle->grant_credits(3);
    // Only send and ping take a callback, hence two answers. Closing and granting credits on such
    // a handle do nothing.
    EXPECT_EQ(answers, (std::vector<std::string>{"not supported on this platform", "not supported on this platform"}));
}

}  // namespace
}  // namespace vesk_part_http

namespace vesk_part_http {
namespace {

// Collects only the failures of an exchange. The sink points back at this object, so it must stay
// in place for as long as events can arrive.
struct Seen {
    std::vector<std::string> events;
    ExchangeSink sink() {
        return make_exchange_sink([this](ExchangeEvent e) {
            if (auto* failed = std::get_if<Failed>(&e)) events.push_back("failed " + failed->error.display());
        });
    }
};

TEST(CurlWorkerThread, AThreadThatCannotStartFailsTheQueuedStartsAndIsTriedAgain) {
    FakeCurl::reset();
    detail::CurlLibrary lib = FakeCurl::library();
    std::vector<std::string> names;
    CurlWorker worker(&lib, [&names](const std::string& name, vesk_async::OnceFunction<void()>) {
        names.push_back(name);
        // The name is added first, so the size is 1 on the first call, which is refused, and 2 on
        // the second, which is accepted.
        return names.size() > 1;  // the body is not run: the test turns the worker itself
    });
    auto backend = detail::make_curl_backend({}, [&worker]() -> CurlWorker& { return worker; });
    Seen first, second;
    backend->start_exchange(ws_request(), first.sink());
    EXPECT_EQ(first.events, std::vector<std::string>{"failed the HTTP worker thread could not start"});
    // The failed start must not stay queued or half set up, or it would run when a later start
    // brings the thread up.
    EXPECT_EQ(worker.transfer_count(), 0u);

    backend->start_exchange(ws_request(), second.sink());
    EXPECT_TRUE(second.events.empty());
    // The second start was accepted and only waits in the queue; this turn stands in for the
    // thread and creates the transfer.
    worker.run_queued_commands();
    EXPECT_EQ(worker.transfer_count(), 1u);
    EXPECT_EQ(names, (std::vector<std::string>{"vesk-http-curl", "vesk-http-curl"}));
    // Started once, it is not started again.
    backend->start_exchange(ws_request(), second.sink());
    EXPECT_EQ(names.size(), 2u);
}

TEST(CurlWorkerThread, WithoutALibraryEveryOperationAnswersAtOnce) {
    // A null library stands for a system where libcurl could not be used. The backend must then
    // answer by itself and leave the worker alone.
    CurlWorker worker(nullptr, never_start);
    auto backend = detail::make_curl_backend({}, [&worker]() -> CurlWorker& { return worker; });
    EXPECT_EQ(backend->capabilities(), BackendCapabilities{});
    EXPECT_EQ(backend->network_status(), (NetworkStatus{kTriUnknown, kTriUnknown}));
    Seen seen;
    auto handle = backend->start_exchange(ws_request(), seen.sink());
    EXPECT_EQ(seen.events, std::vector<std::string>{"failed not supported on this platform"});
    handle->grant_credits(4);
    handle->cancel();
    handle->answer_challenge(1, ChallengeResponse{});
    // Calls on the handle of a failed exchange do nothing; above all, cancel() must not report a
    // second failure.
    EXPECT_EQ(seen.events.size(), 1u);

    std::vector<std::string> ws;
    auto socket =
        backend->open_websocket(ws_request(), make_websocket_sink([&ws](WsEvent e) { ws.push_back(describe(e)); }));
    EXPECT_EQ(ws, std::vector<std::string>{"error not supported on this platform"});
    std::string answer;
    // The callback runs before send() returns, and it reads the error without a check because
    // success is impossible here.
    socket->send(WsMessage::text("x"), [&answer](vesk_process::Status<HttpError> r) { answer = r.error().display(); });
    EXPECT_EQ(answer, "not supported on this platform");
}

}  // namespace
}  // namespace vesk_part_http
