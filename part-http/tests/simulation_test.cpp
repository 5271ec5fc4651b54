// The simulated network on the manual clock.
#include <condition_variable>
#include <string>

#include <gtest/gtest.h>

#include "vesk/part_http/simulation/simulation.h"

namespace vesk_part_http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// An event with the clock's reading at the moment the sink was called, for tests that check when
// something arrived.
struct Seen {
    SimDuration at;
    ExchangeEvent event;
};

// A sink that notes each event with the clock's time.
struct Recorder {
    std::shared_ptr<ManualSimClock> clock;
    // Shared with the sinks, so they can still write if the recorder goes first. Copies of a
    // recorder write to the same list.
    std::shared_ptr<std::vector<Seen>> seen = std::make_shared<std::vector<Seen>>();

    ExchangeSink sink() const {
        return make_exchange_sink([clock = clock, seen = seen](ExchangeEvent event) {
            seen->push_back({clock->now(), std::move(event)});
        });
    }
};

// Chunks show only their size. A head without a content length reads 0, just like one with a
// length of zero, so "head 200 0" does not tell the two apart. An alternative not listed here
// gives "other" instead of throwing.
std::string describe(const ExchangeEvent& event) {
    if (const auto* head = std::get_if<ResponseHead>(&event))
        return fmt::format("head {} {}", head->status, head->content_length.value_or(0));
    if (const auto* chunk = std::get_if<BodyChunk>(&event)) return fmt::format("chunk {}", chunk->bytes.size());
    if (const auto* progress = std::get_if<UploadProgress>(&event))
        return fmt::format("progress {}/{}", progress->sent, progress->total);
    if (std::holds_alternative<Complete>(event)) return "complete";
    if (const auto* failed = std::get_if<Failed>(&event)) return "failed: " + failed->error.display();
    return "other";
}

std::vector<std::string> described(const std::vector<Seen>& seen) {
    std::vector<std::string> out;
    for (const auto& s : seen) out.push_back(describe(s.event));
    return out;
}

// Leaves the other fields at their defaults; tests that depend on the time-out or the body set
// them on the result.
PreparedRequest request(std::string url, std::string method = "GET") {
    PreparedRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    return r;
}

class SimulationTest : public ::testing::Test {
protected:
    // The order of declaration matters: the simulation and the recorder are built from the clock,
    // and the backend from the simulation.
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    std::shared_ptr<Simulation> simulation = Simulation::create(clock);
    SimulatedBackend backend{simulation};
    Recorder recorder{clock};

    // Matches the exact URL and ignores the method, so one route serves both a GET and a POST. The
    // handler keeps its own copy of the response and can answer any number of requests. An earlier
    // route for the same URL wins over a later one.
    void route(std::string url, SimResponse response) {
        simulation->add_route(make_http_route(
            [url](std::string_view, std::string_view u) { return u == url; },
            [response](const PreparedRequest&) -> RouteResult { return response; }));
    }
};

TEST_F(SimulationTest, HeadAfterLatencyUploadAndDelay) {
    simulation->set_latency(milliseconds(100));
    route("http://sim/a", SimResponse{.headers = {{"X", "1"}}, .body = {Bytes(3)}, .delay = milliseconds(50)});
    auto handle = backend.start_exchange(request("http://sim/a"), recorder.sink());
    // Latency of 100 ms and a delay of 50 ms put the head at 150 ms; this stops one short.
    clock->advance(milliseconds(149));
    EXPECT_TRUE(recorder.seen->empty());
    clock->advance(milliseconds(1));
    ASSERT_EQ(recorder.seen->size(), 1u);
    EXPECT_EQ((*recorder.seen)[0].at, milliseconds(150));
    const auto& head = std::get<ResponseHead>((*recorder.seen)[0].event);
    EXPECT_EQ(head.status, 200);
    // The length is the size of the body, three bytes. It is not added to the headers, which still
    // hold only the one given.
    EXPECT_EQ(head.content_length, 3u);
    EXPECT_EQ(head.effective_url, "http://sim/a");
    EXPECT_EQ(head.headers, (Headers{{"X", "1"}}));

    // Set only now, so that the GET above was timed without any transfer.
    simulation->set_bandwidth(1000);
    PreparedRequest post = request("http://sim/a", "POST");
    post.body.content = PreparedBody::InMemory{std::make_shared<const Bytes>(Bytes(500))};
    // The first exchange is still alive, so a recorder of its own keeps the two sets of events
    // apart.
    Recorder second{clock};
    // The clock already stands at 150 ms, so the post is timed from here.
    const SimDuration start = clock->now();
    auto posting = backend.start_exchange(std::move(post), second.sink());
    clock->advance(seconds(1));
    // Exactly two events: without a credit the body stays back after the head.
    ASSERT_EQ(second.seen->size(), 2u);
    EXPECT_EQ(describe((*second.seen)[0].event), "progress 500/500");
    EXPECT_EQ(describe((*second.seen)[1].event), "head 200 3");
    // 100 ms latency, 500 ms to upload 500 bytes at 1000 per second, and 50 ms delay.
    EXPECT_EQ((*second.seen)[1].at - start, milliseconds(650));
}

TEST_F(SimulationTest, ChunksNeedCreditsAndTakeTheirTransferTime) {
    simulation->set_bandwidth(1000);
    route("http://sim/big", SimResponse{.body = {Bytes(2000), Bytes(500)}});
    PreparedRequest r = request("http://sim/big");
    // The exchange sits for 30 seconds below without a credit, so the time-out has to be longer
    // than that.
    r.connect_timeout = seconds(60);
    auto handle = backend.start_exchange(std::move(r), recorder.sink());
    clock->advance(milliseconds(1));
    // The head announces both chunks together, 2000 + 500 bytes, and needs no credit itself.
    ASSERT_EQ(described(*recorder.seen), (std::vector<std::string>{"head 200 2500"}));
    clock->advance(seconds(30));
    EXPECT_EQ(recorder.seen->size(), 1u);  // held without a credit

    const SimDuration granted = clock->now();
    handle->grant_credits(1);
    // 2000 bytes at 1000 per second take two seconds, counted from the grant and not from the
    // head. This stops 1 ms short.
    clock->advance(milliseconds(1999));
    EXPECT_EQ(recorder.seen->size(), 1u);
    clock->advance(milliseconds(1));
    ASSERT_EQ(recorder.seen->size(), 2u);
    EXPECT_EQ((*recorder.seen)[1].at - granted, seconds(2));
    // More credits than the one chunk left. The surplus does no harm, and "complete" follows the
    // last chunk.
    handle->grant_credits(5);
    clock->advance(seconds(1));
    EXPECT_EQ(described(*recorder.seen), (std::vector<std::string>{"head 200 2500", "chunk 2000", "chunk 500", "complete"}));
    // The second chunk starts when the first is done: 2000 ms + 500 ms after the first grant.
    EXPECT_EQ((*recorder.seen)[2].at - granted, milliseconds(2500));
}

TEST_F(SimulationTest, ResponsesThatFailOrHaveNoBody) {
    struct Case {
        const char* what;
        std::string method;
        SimResponse response;
        std::vector<std::string> events;
    };
    // fail_after counts the chunks delivered before the failure. With 0 not even the head arrives;
    // with 2 the head still announces all 6 bytes, then chunks of 1 and 2 bytes come before the
    // error. For HEAD, 204 and 304 the nine bytes of the body are dropped and the head shows no
    // length.
    const std::vector<Case> cases = {
        {"fail_after 0", "GET", SimResponse{.fail_after = 0, .body = {Bytes(1)}},
         {"failed: simulated connection failure"}},
        {"fail_after 2", "GET", SimResponse{.fail_after = 2, .body = {Bytes(1), Bytes(2), Bytes(3)}},
         {"head 200 6", "chunk 1", "chunk 2", "failed: simulated connection failure"}},
        {"HEAD", "HEAD", SimResponse{.body = {Bytes(9)}}, {"head 200 0", "complete"}},
        {"204", "GET", SimResponse{.body = {Bytes(9)}, .status = 204}, {"head 204 0", "complete"}},
        {"304", "GET", SimResponse{.body = {Bytes(9)}, .status = 304}, {"head 304 0", "complete"}},
        {"empty body", "GET", SimResponse{}, {"head 200 0", "complete"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The first matching route answers, so each case needs a URL of its own; with a shared
        // one, all would get the first response.
        const std::string url = fmt::format("http://sim/{}", n++);
        route(url, c.response);
        Recorder events{clock};
        auto handle = backend.start_exchange(request(url, c.method), events.sink());
        // No case has more than three chunks, so ten credits keep delivery from being held back.
        handle->grant_credits(10);
        clock->advance(seconds(1));
        EXPECT_EQ(described(*events.seen), c.events) << c.what;
    }
}

TEST_F(SimulationTest, UnmatchedHandlerErrorsAndOffline) {
    simulation->add_route(make_http_route([](std::string_view, std::string_view url) { return url == "http://sim/e"; },
                                          [](const PreparedRequest&) -> RouteResult {
                                              return vesk_process::Err(HttpError::tls("bad key"));
                                          }));
    simulation->add_websocket_route(make_websocket_route(
        [](std::string_view, std::string_view url) { return url == "ws://sim/socket"; },
        [](const WsMessage& m) -> WsRouteResult { return m; }));
    struct Case { std::string url; std::string event; };
    // Three failures: a handler's error passed on with its own text, a URL without a route, and a
    // URL that only a WebSocket route matches. The last two read the same, since an HTTP exchange
    // does not use WebSocket routes.
    for (const Case& c : {Case{"http://sim/e", "failed: TLS failure: bad key"},
                          Case{"http://sim/none", "failed: unexpected HTTP request: http://sim/none"},
                          Case{"ws://sim/socket", "failed: unexpected HTTP request: ws://sim/socket"}}) {
        Recorder events{clock};
        auto handle = backend.start_exchange(request(c.url), events.sink());
        clock->advance(milliseconds(1));
        EXPECT_EQ(described(*events.seen), (std::vector<std::string>{c.event})) << c.url;
    }
    // A WebSocket route makes an HTTP request of its URL claimed.
    EXPECT_TRUE(simulation->claims("GET", "ws://sim/socket"));
    EXPECT_TRUE(simulation->claims("GET", "http://sim/e"));
    // Only URLs that some route matches are claimed, as long as intercept_all is off.
    EXPECT_FALSE(simulation->claims("GET", "http://sim/none"));

    simulation->set_offline(true);
    // The route would answer, so the failure can only come from being offline.
    route("http://sim/ok", SimResponse{});
    Recorder offline{clock};
    auto handle = backend.start_exchange(request("http://sim/ok"), offline.sink());
    clock->advance(milliseconds(1));
    EXPECT_EQ(described(*offline.seen), (std::vector<std::string>{"failed: simulated connection failure"}));
    // A request that fails for being offline is still logged, and marked as failed.
    EXPECT_TRUE(simulation->request_log().back().failed);
}

TEST_F(SimulationTest, TheFirstMatchingRouteAnswers) {
    // A broad route added before a narrow one takes its requests too.
    simulation->add_route(
        make_http_route([](std::string_view, std::string_view url) { return url.starts_with("http://sim/"); },
                        [](const PreparedRequest&) -> RouteResult { return SimResponse{.status = 201}; }));
    route("http://sim/a", SimResponse{.status = 202});
    route("http://other/a", SimResponse{.status = 203});
    // Same URL as the line before, with another status, to show that a second route does not
    // replace the first: the expected head is 203.
    route("http://other/a", SimResponse{.status = 204});
    struct Case { const char* url; const char* head; };
    for (const Case& c : {Case{"http://sim/a", "head 201 0"}, Case{"http://other/a", "head 203 0"}}) {
        Recorder events{clock};
        auto handle = backend.start_exchange(request(c.url), events.sink());
        clock->advance(milliseconds(1));
        // No credit is granted, yet "complete" arrives: an empty body has no chunk to wait for.
        EXPECT_EQ(described(*events.seen), (std::vector<std::string>{c.head, "complete"})) << c.url;
    }
}

TEST_F(SimulationTest, InterceptAllClaimsEverything) {
    simulation->set_intercept_all(true);
    // No route has been added here, so the claim comes from the setting alone. Being claimed does
    // not mean being answered: the request below fails as unexpected.
    EXPECT_TRUE(simulation->claims("GET", "https://anything.example/x"));
    auto handle = backend.start_exchange(request("https://anything.example/x"), recorder.sink());
    clock->advance(milliseconds(1));
    EXPECT_EQ(described(*recorder.seen),
              (std::vector<std::string>{"failed: unexpected HTTP request: https://anything.example/x"}));
}

TEST_F(SimulationTest, TimeOutsAndStalls) {
    route("http://sim/a", SimResponse{.body = {Bytes(1)}});
    {
        // A latency of five seconds against a time-out of two: the time-out comes first, and the
        // head that would have been due at five seconds does not follow it.
        simulation->set_latency(seconds(5));
        PreparedRequest r = request("http://sim/a");
        r.connect_timeout = seconds(2);
        Recorder events{clock};
        auto handle = backend.start_exchange(std::move(r), events.sink());
        clock->advance(seconds(10));
        ASSERT_EQ(described(*events.seen), (std::vector<std::string>{"failed: request timed out"}));
        // The failure is stamped with the time it was due, two seconds, although the clock was
        // moved ten seconds in one step.
        EXPECT_EQ((*events.seen)[0].at % seconds(10), seconds(2));
    }
    // Short enough that in the blocks below only the stall or a missing credit can cause a
    // time-out.
    simulation->set_latency(milliseconds(10));
    {
        // Stalled, then released before the time-out.
        simulation->set_stalled(true);
        PreparedRequest r = request("http://sim/a");
        r.connect_timeout = seconds(2);
        Recorder events{clock};
        auto handle = backend.start_exchange(std::move(r), events.sink());
        // Past the 10 ms latency but within the two seconds allowed, so the stall holds the head
        // back without failing the exchange.
        clock->advance(seconds(1));
        EXPECT_TRUE(events.seen->empty());
        simulation->set_stalled(false);
        clock->advance(milliseconds(10));
        EXPECT_EQ(described(*events.seen), (std::vector<std::string>{"head 200 1"}));
        // No credit for the idle time-out: timed out.
        clock->advance(seconds(3));
        EXPECT_EQ(described(*events.seen), (std::vector<std::string>{"head 200 1", "failed: request timed out"}));
    }
    {
        // This time the stall outlasts the time-out: five seconds pass against two allowed, and
        // the request fails while still stalled.
        simulation->set_stalled(true);
        PreparedRequest r = request("http://sim/a");
        r.connect_timeout = seconds(2);
        Recorder events{clock};
        auto handle = backend.start_exchange(std::move(r), events.sink());
        clock->advance(seconds(5));
        EXPECT_EQ(described(*events.seen), (std::vector<std::string>{"failed: request timed out"}));
        simulation->set_stalled(false);
    }
}

TEST_F(SimulationTest, CancelIsFinal) {
    route("http://sim/a", SimResponse{.body = {Bytes(1)}});
    auto handle = backend.start_exchange(request("http://sim/a"), recorder.sink());
    // Cancelled before the clock has moved, so the error is the first event as well as the last.
    // The second cancel, the credits and the 100 seconds that follow add nothing.
    handle->cancel();
    handle->cancel();
    handle->grant_credits(3);
    clock->advance(seconds(100));
    EXPECT_EQ(described(*recorder.seen), (std::vector<std::string>{"failed: request cancelled"}));
}

TEST_F(SimulationTest, CancelFromTheSinkIsTheLastEvent) {
    // The upload's progress and the head arrive together; a sink that
    // cancels on the first must not see the second after its final event.
    route("http://sim/a", SimResponse{.body = {Bytes(1)}});
    PreparedRequest post = request("http://sim/a", "POST");
    post.body.content = PreparedBody::InMemory{std::make_shared<const Bytes>(Bytes(5))};
    // The sink needs a handle that exists only once start_exchange has returned, so it gets a
    // shared slot that is filled afterwards. This relies on no event arriving during the call
    // itself; the slot would still be empty then.
    auto holder = std::make_shared<std::shared_ptr<ExchangeHandle>>();
    auto seen = std::make_shared<std::vector<std::string>>();
    *holder = backend.start_exchange(std::move(post), make_exchange_sink([holder, seen](ExchangeEvent e) {
        seen->push_back(describe(e));
        // Cancels from inside the sink while the exchange is delivering, so cancel has to cope
        // with being called in the middle of a delivery.
        if (std::holds_alternative<UploadProgress>(e)) (*holder)->cancel();
    }));
    clock->advance(seconds(1));
    EXPECT_EQ(*seen, (std::vector<std::string>{"progress 5/5", "failed: request cancelled"}));
    // Empties the slot the sink shares, so that sink and handle do not keep each other alive.
    holder->reset();
}

// FNV-1a and the SplitMix64 finalizer, written out here from their
// published definitions.
bool expected_failure(const std::string& key, std::uint64_t attempt, std::uint64_t seed, double rate) {
    std::uint64_t h = 14695981039346656037ull;
    // The loop variable is unsigned so that a byte of 0x80 or more is not sign-extended and does
    // not flip the upper bits of the hash. The products wrap modulo 2^64, as the algorithm
    // requires.
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    // Mixing in the attempt gives the same key a new draw each time, while the seed makes the
    // whole sequence repeatable.
    std::uint64_t z = h ^ (attempt * 11400714819323198485ull) ^ seed;
    z = (z ^ (z >> 30)) * 13787848793156543929ull;
    z = (z ^ (z >> 27)) * 10723151780598845931ull;
    z ^= z >> 31;
    // The shift leaves 53 bits, which a double holds exactly, and the divisor is 2^53, so the draw
    // lies in [0, 1). With the strict comparison a rate of 0 fails nothing and a rate of 1 fails
    // everything.
    return rate > static_cast<double>(z >> 11) / 9007199254740992.0;
}

TEST_F(SimulationTest, FaultDrawsFollowTheFormula) {
    simulation->set_failure_rate(0.5);
    simulation->set_seed(42);
    int failures = 0;
    // Starts at 1 because check_fault counts the call before it draws: the first call is attempt
    // 1.
    for (std::uint64_t attempt = 1; attempt <= 64; ++attempt) {
        const bool failed = simulation->check_fault("GET", "http://sim/x");
        // The key is the method, a space and the URL, so each pair has its own sequence of draws.
        EXPECT_EQ(failed, expected_failure("GET http://sim/x", attempt, 42, 0.5)) << attempt;
        failures += failed;
    }
    // About 32 failures of 64 are expected at a rate of one half. The wide bounds only rule out a
    // draw that hardly varies, which a mistake shared with the formula above would let through.
    EXPECT_GT(failures, 10);
    EXPECT_LT(failures, 54);
    EXPECT_EQ(simulation->attempts("GET", "http://sim/x"), 64u);
    // Another simulation with the same seed draws the same.
    auto again = Simulation::create(clock);
    again->set_failure_rate(0.5);
    again->set_seed(42);
    for (std::uint64_t attempt = 1; attempt <= 8; ++attempt)
        EXPECT_EQ(again->check_fault("GET", "http://sim/x"), expected_failure("GET http://sim/x", attempt, 42, 0.5));

    auto never = Simulation::create(clock);
    auto always = Simulation::create(clock);
    // The other simulation keeps its initial rate, which the loop shows to draw no failures.
    always->set_failure_rate(1.0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(never->check_fault("GET", "u"));
        EXPECT_TRUE(always->check_fault("GET", "u"));
    }
}

TEST_F(SimulationTest, RequestLogKeepsTheNewest) {
    // Only the log matters here, so the result is dropped. Each URL is new, which is why the
    // attempt in the entry below is 1.
    for (int i = 0; i < 300; ++i) (void)simulation->check_fault("GET", fmt::format("http://sim/{}", i));
    const auto log = simulation->request_log();
    ASSERT_EQ(log.size(), kSimLogCapacity);
    // Entries run from oldest to newest. 300 were made and 44 is the oldest kept, so 44 to 299
    // remain, 256 in all, and 0 to 43 were pushed out.
    EXPECT_EQ(log.front(), (SimLogEntry{"GET", "http://sim/44", 1, false}));
    EXPECT_EQ(log.back().url, "http://sim/299");
}

TEST_F(SimulationTest, DroppedHandlesFreeTheExchange) {
    route("http://sim/a", SimResponse{.body = {Bytes(1)}});
    // The sink holds the handle, as a client's exchange does: a cycle that
    // the final event breaks.
    auto holder = std::make_shared<std::shared_ptr<ExchangeHandle>>();
    auto events = std::make_shared<int>(0);
    auto handle = backend.start_exchange(request("http://sim/a"), make_exchange_sink([holder, events](ExchangeEvent e) {
        ++*events;
        // Grants credits from inside the sink, as soon as the head arrives; without them the body
        // would not follow.
        if (std::holds_alternative<ResponseHead>(e)) (*holder)->grant_credits(4);
    }));
    *holder = handle;
    std::weak_ptr<ExchangeHandle> weak = handle;
    // After these two resets the test owns nothing. The exchange lives only through the cycle of
    // sink, holder and handle, so the weak pointer must still be valid.
    handle.reset();
    holder.reset();
    EXPECT_FALSE(weak.expired());
    clock->advance(seconds(1));
    // The head, one chunk and the completion.
    EXPECT_EQ(*events, 3);
    EXPECT_TRUE(weak.expired());

    // An exchange nobody holds stops without an event.
    auto quiet = std::make_shared<int>(0);
    // The returned handle is not kept, so it is destroyed at the end of the statement and the
    // clock has nothing to deliver.
    backend.start_exchange(request("http://sim/a"), make_exchange_sink([quiet](ExchangeEvent) { ++*quiet; }));
    clock->advance(seconds(100));
    EXPECT_EQ(*quiet, 0);
}

TEST_F(SimulationTest, AbsurdDurationsSaturate) {
    // Added to a delay that is also the maximum, this would overflow a signed count, which is
    // undefined behaviour. The sums must stop at the maximum instead of wrapping to a time in the
    // past, which would be due at once.
    simulation->set_latency(SimDuration::max());
    simulation->set_bandwidth(0);
    route("http://sim/a", SimResponse{.body = {Bytes(1)}, .delay = SimDuration::max()});
    PreparedRequest r = request("http://sim/a");
    r.body.content = PreparedBody::File{"/dev/null", ~0ull};
    // The time-out is at its maximum too, so the request must not fail within the year below
    // either: the list stays empty.
    r.connect_timeout = SimDuration::max();
    auto handle = backend.start_exchange(std::move(r), recorder.sink());
    clock->advance(std::chrono::hours(24 * 365));
    EXPECT_TRUE(recorder.seen->empty());
    // The result is capped as well; a size of 2^64 - 1 bytes does not wrap round to a short time.
    EXPECT_EQ(simulation->transfer_time(~0ull), SimDuration::max());
    EXPECT_EQ(saturating_add(SimDuration::max(), seconds(1)), SimDuration::max());
}

TEST_F(SimulationTest, BackendReportsItsStatusAndCapabilities) {
    // The backend reports the status set on the simulation, even though it was built before the
    // change.
    simulation->set_network_status({kTriYes, kTriNo});
    EXPECT_EQ(backend.network_status(), (NetworkStatus{kTriYes, kTriNo}));
    const BackendCapabilities c = backend.capabilities();
    EXPECT_TRUE(c.flag_0 && c.flag_1 && c.upload_progress && c.client_redirects && c.websockets && c.flag_12 &&
                c.flag_13);
    EXPECT_FALSE(c.backend_challenges || c.flag_5 || c.server_trust || c.client_certificates ||
                 c.native_cookies || c.flag_9 || c.flag_10 || c.flag_14);
}

TEST(SimClock, ManualClockRunsTasksInDeadlineOrder) {
    ManualSimClock clock;
    std::vector<std::string> ran;
    // Scheduled before "a" but due after it, so the result shows order by deadline. "c" is due at
    // the same 20 ms and runs after "b": tasks with equal deadlines keep the order in which they
    // were scheduled.
    clock.schedule(milliseconds(20), [&] { ran.push_back("b"); });
    clock.schedule(milliseconds(10), [&] {
        // The clock reads 10 ms while this task runs, so the 5 ms below end at 15 ms, ahead of "b"
        // at 20 ms.
        ran.push_back("a");
        // Scheduled meanwhile and due within the advance: runs too.
        clock.schedule(milliseconds(5), [&] { ran.push_back("a+5"); });
        // Due at 110 ms, beyond the advance to 30 ms. It is the one task still pending at the end.
        clock.schedule(milliseconds(100), [&] { ran.push_back("late"); });
    });
    clock.schedule(milliseconds(20), [&] { ran.push_back("c"); });
    clock.advance(milliseconds(30));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "a+5", "b", "c"}));
    EXPECT_EQ(clock.now(), milliseconds(30));
    EXPECT_EQ(clock.pending(), 1u);
}

TEST(SimClock, ManualClockNeverGoesBack) {
    // A task that moves the clock on itself (a sink that waits in test
    // time) takes the outer advance past its own end: time stays there.
    ManualSimClock clock;
    std::vector<SimDuration> ran_at;
    clock.schedule(milliseconds(5), [&] {
        ran_at.push_back(clock.now());
        // A nested advance from 5 ms to 10,005 ms. It runs the task due at five seconds, although
        // the outer advance ends at one second.
        clock.advance(seconds(10));
    });
    clock.schedule(seconds(5), [&] { ran_at.push_back(clock.now()); });
    clock.advance(seconds(1));
    // The second task sees its own deadline of five seconds, not the end of the advance that ran
    // it.
    EXPECT_EQ(ran_at, (std::vector<SimDuration>{milliseconds(5), seconds(5)}));
    // When the outer advance resumes, its end of 1000 ms lies behind the clock and must not be
    // written back.
    EXPECT_EQ(clock.now(), milliseconds(10'005));
    clock.advance(SimDuration::zero());
    EXPECT_EQ(clock.now(), milliseconds(10'005));
}

TEST(SimClock, TimerClockRunsOnTheTimerThread) {
    TimerSimClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool ran = false;
    const SimDuration before = clock.now();
    clock.schedule(milliseconds(5), [&] {
        // The task runs on another thread, so the flag is changed under the mutex that the waiting
        // side holds when it reads it.
        std::lock_guard lock(mutex);
        ran = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    // The predicate covers a task that ran before the wait began: the flag is already set and the
    // wait ends at once. The ten seconds only bound a failure, so a task that does not run fails
    // the test instead of hanging it.
    ASSERT_TRUE(cv.wait_for(lock, seconds(10), [&] { return ran; }));
    // Only a lower bound is checked, since a real timer may fire late by any amount.
    EXPECT_GE(clock.now() - before, milliseconds(5));
}

}  // namespace
}  // namespace vesk_part_http
