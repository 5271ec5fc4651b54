// Many exchanges at once over a backend that delivers on threads of its
// own, with cancels and deadlines racing the completions.
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "http_client_support.h"
#include "vesk/part_http/simulation/simulation.h"

namespace vesk_part_http {
namespace {

// Worker threads, each running the jobs of the transfers assigned to it in
// order, so that one transfer's events never overtake each other.
class Workers {
public:
    // The lanes are built in place and the vector never grows, so the reference each thread
    // captures stays valid. All lanes exist before the first thread starts.
    explicit Workers(std::size_t count) : lanes_(count) {
        for (auto& lane : lanes_) lane.thread = std::thread([&lane] { run(lane); });
    }
    // Lanes are stopped one after another, and the join returns only once the lane's queue is
    // empty, so jobs still queued are run rather than discarded.
    ~Workers() {
        for (auto& lane : lanes_) {
            {
                std::lock_guard lock(lane.mutex);
                lane.stop = true;
            }
            lane.cv.notify_all();
            lane.thread.join();
        }
    }
    // The index wraps around the lane count: with three lanes, index 7 lands on lane 1. Jobs
    // posted under the same index therefore share one thread and keep their order.
    void post(std::size_t lane_index, std::function<void()> job) {
        Lane& lane = lanes_[lane_index % lanes_.size()];
        {
            std::lock_guard lock(lane.mutex);
            lane.jobs.push_back(std::move(job));
        }
        lane.cv.notify_one();
    }

private:
    struct Lane {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> jobs;
        bool stop = false;
        std::thread thread;
    };
    static void run(Lane& lane) {
        std::unique_lock lock(lane.mutex);
        while (true) {
            // The predicate is checked under the lock before sleeping, so a job or stop set before
            // this wait began is not missed.
            lane.cv.wait(lock, [&] { return lane.stop || !lane.jobs.empty(); });
            if (lane.jobs.empty()) return;  // stopping, everything run
            auto job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
            // The job runs unlocked, because it may post to its own lane, which takes this same
            // mutex.
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::vector<Lane> lanes_;
};

// Polls the future, and once more after its wake when it was not ready;
// still not ready (no wake in time, or a wake with nothing to take) is a
// fault the caller counts.
auto poll_woken(ResponseFuture& future, const std::shared_ptr<testing::CountingTarget>& target) {
    // The outer result is empty while the exchange is pending; once filled, it holds either a
    // response or an error.
    auto result = future.poll(vesk_async::Waker(target));
    if (!result && target->wait_for(1)) result = future.poll(vesk_async::Waker(target));
    return result;
}

// A scripted transfer that sends a head, then a fixed number of 1024-byte chunks at one credit per
// chunk, then Complete. Events are delivered only from jobs on its lane, which keeps them in
// sequence, while credits and cancels may arrive from other threads. An empty sink_ marks the
// transfer as ended.
class ThreadedTransfer final : public ExchangeHandle, public std::enable_shared_from_this<ThreadedTransfer> {
public:
    ThreadedTransfer(Workers& workers, std::size_t lane, ExchangeSink sink, int chunks)
        : workers_(workers), lane_(lane), sink_(std::move(sink)), remaining_(chunks) {}

    void begin() {
        // The job holds a strong reference, so the transfer lives until the job has run. This is
        // also why begin() is separate from the constructor: shared_from_this() needs an owning
        // shared_ptr to exist already.
        workers_.post(lane_, [self = shared_from_this()] {
            self->deliver(ResponseHead{std::nullopt, {}, "https://example.com/", 200});
            self->pump();
        });
    }
    void grant_credits(std::uint32_t count) override {
        {
            std::lock_guard lock(mutex_);
            credits_ += count;
        }
        // Pumping is queued instead of done here, so a grant made from inside a sink call does not
        // nest a new delivery within the current one.
        workers_.post(lane_, [self = shared_from_this()] { self->pump(); });
    }
    // This transfer never issues a challenge, so there is nothing to answer.
    void answer_challenge(std::uint64_t, ChallengeResponse) override {}
    // The cancel waits its turn behind jobs already on the lane. If one of those completes the
    // transfer, finish() finds no sink and the cancel has no effect.
    void cancel() override {
        workers_.post(lane_, [self = shared_from_this()] { self->finish(Failed{HttpError::cancelled()}); });
    }

    // True once a final event went out and the sink was dropped.
    bool finished() {
        std::lock_guard lock(mutex_);
        return !sink_;
    }

private:
    // Sends chunks until credits or chunks run out. With two chunks left and one credit, it sends
    // one and returns; the next grant of one sends the second, and the loop then falls through to
    // Complete.
    void pump() {
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (!sink_) return;
                // Tested before the credits, so that completion needs no credit of its own. A
                // transfer of zero chunks completes right after its head.
                if (remaining_ == 0) break;
                if (credits_ == 0) return;
                --credits_;
                --remaining_;
            }
            // Delivered with the mutex released, since the sink may call grant_credits(), which
            // locks it again.
            deliver(BodyChunk{Bytes(1024, 7)});
        }
        finish(Complete{});
    }
    void deliver(ExchangeEvent event) {
        ExchangeSink sink;
        {
            std::lock_guard lock(mutex_);
            // A copy is called outside the lock, so the sink may call back into this transfer
            // without deadlock.
            sink = sink_;
        }
        if (sink) (*sink)(std::move(event));
    }
    void finish(ExchangeEvent event) {
        ExchangeSink sink;
        {
            std::lock_guard lock(mutex_);
            // Taking the sink out under the lock lets only one caller send a final event; a later
            // finish() or deliver() finds it empty. The reset makes the member test as empty
            // whatever state the move leaves behind.
            sink = std::move(sink_);
            sink_.reset();
        }
        if (sink) (*sink)(std::move(event));
    }

    Workers& workers_;
    const std::size_t lane_;
    std::mutex mutex_;
    ExchangeSink sink_;
    std::uint32_t credits_ = 0;
    int remaining_;
};

// A backend that starts a ThreadedTransfer for each request, whatever the request says, and keeps
// them all so the test can check afterwards that they ended.
class ThreadedBackend final : public HttpBackend {
public:
    NetworkStatus network_status() override { return {}; }
    BackendCapabilities capabilities() override { return testing::fake_capabilities(); }
    std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest, ExchangeSink sink) override {
        std::lock_guard lock(mutex_);
        // The running number picks both lane and length, so bodies have 0 to 8 chunks. Exchange 10
        // runs on lane 1 and sends one chunk of 1024 bytes.
        auto transfer = std::make_shared<ThreadedTransfer>(workers_, next_, std::move(sink), int(next_ % 9));
        ++next_;
        transfers_.push_back(transfer);
        transfer->begin();
        return transfer;
    }
    std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest, WebSocketSink) override { return nullptr; }

    // Returns a copy, so the caller can walk the list without holding the lock.
    std::vector<std::shared_ptr<ThreadedTransfer>> transfers() {
        std::lock_guard lock(mutex_);
        return transfers_;
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ThreadedTransfer>> transfers_;
    std::size_t next_ = 0;
    // Declared last and so destroyed first: the threads are joined while the mutex and the
    // transfer list still exist.
    Workers workers_{3};
};

// Action 2 races a deadline of up to half a millisecond against the
// transfer.
HttpRequest request_for(int action, std::uint32_t draw) {
    HttpRequest request("https://example.com/");
    // The range is 0 to 499 microseconds, so a deadline can already be due when the request is
    // sent. A draw of 1750 gives 250.
    if (action == 2) request.timeout = std::chrono::microseconds(draw % 500);
    return request;
}

// Four senders make 150 requests each. A request must end either as resolved or as dropped, so the
// two counters have to add up to 600.
TEST(HttpStress, EveryFutureResolvesOnceUnderRacingCancelsAndDeadlines) {
    auto backend = std::make_shared<ThreadedBackend>();
    auto timers = vesk_async::TimerService::create();
    std::weak_ptr<ThreadedBackend> weak_backend = backend;
    {
        ClientConfig config;
        config.backend = backend;
        config.timers = timers;
        HttpClient client = HttpClient::build(config);

        std::atomic<int> resolved{0};
        std::atomic<int> dropped{0};
        std::atomic<int> problems{0};
        std::vector<std::thread> senders;
        constexpr int kPerThread = 150;
        for (int s = 0; s < 4; ++s) {
            senders.emplace_back([&, s] {
                // Fixed seeds give each sender the same sequence of draws in every run; only the
                // interleaving of threads varies.
                std::mt19937 random(unsigned(s) * 7919u + 1u);
                for (int i = 0; i < kPerThread; ++i) {
                    const int action = int(random() % 4);
                    ResponseFuture future = client.send(request_for(action, random()));
                    if (action == 3) {
                        // Half of the drops give up the time slice first, which spreads the cancel
                        // over different stages of the transfer.
                        if (random() % 2) std::this_thread::yield();
                        ++dropped;
                        continue;  // dropped mid-flight: cancels
                    }
                    auto target = std::make_shared<testing::CountingTarget>();
                    auto first = poll_woken(future, target);
                    if (!first) {
                        // A stuck future is counted neither as resolved nor as dropped, so it also
                        // breaks the total checked below.
                        ++problems;
                        continue;
                    }
                    if (*first) {
                        // Chunks are 1024 bytes, so a remainder would mean a torn chunk. An empty
                        // body passes, because some transfers send no chunks.
                        if (first->value().status != 200 || first->value().body.size() % 1024 != 0) ++problems;
                    } else if (first->error().kind() != HttpError::Kind::TimedOut) {
                        ++problems;
                    }
                    ++resolved;
                    // No wake at all is fine, since the first poll may already have found the
                    // result.
                    if (target->wakes() > 1) ++problems;  // the slot woke twice
                }
            });
        }
        for (auto& sender : senders) sender.join();
        EXPECT_EQ(problems, 0);
        EXPECT_EQ(resolved + dropped, 4 * kPerThread);
    }
    timers->shutdown();
    // Every transfer ended and let go of its sink, so no exchange outlives
    // the test (the sanitizer run checks the memory itself).
    for (int spin = 0; spin < 1000; ++spin) {
        // Cancels are still travelling through the lanes at this point, so the check is repeated
        // for about five seconds at most.
        bool all = true;
        for (auto& transfer : backend->transfers()) all = all && transfer->finished();
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto& transfer : backend->transfers()) EXPECT_TRUE(transfer->finished());
}

TEST(HttpStress, EveryFutureResolvesWhileDelegatesAnswerLateTwiceOrNever) {
    // Redirects and challenges with bodies over the simulated network on
    // real time, their delegates answering at once, from other threads,
    // twice from two threads, never, by throwing, or by declining; decision
    // time limits, the network's idle time-out of the unread held body and
    // request deadlines race the answers, and some futures are dropped.
    auto simulation = Simulation::create(std::make_shared<TimerSimClock>());
    // The route accepts any request and chooses by URL ending. A followed redirect asks for /ok
    // and reaches the plain 200 at the end, as does /private once it carries an authorization
    // header.
    simulation->add_route(make_http_route(
        [](std::string_view, std::string_view) { return true; },
        [](const PreparedRequest& request) -> RouteResult {
            const bool authorized = find_header(request.headers, "authorization") != nullptr;
            if (request.url.ends_with("/moved")) {
                return SimResponse{.headers = {{"Location", "/ok"}}, .body = {Bytes(10), Bytes(10), Bytes(10)}, .status = 302};
            }
            if (request.url.ends_with("/private") && !authorized) {
                return SimResponse{.headers = {{"WWW-Authenticate", "Basic realm=\"r\""}},
                                   .body = {Bytes(5), Bytes(5), Bytes(5), Bytes(5), Bytes(5)},
                                   .status = 401};
            }
            return SimResponse{.body = {Bytes(100), Bytes(100)}};
        }));
    auto environment = NetworkEnvironment::create();
    environment->install_simulation(simulation);
    // Observes the client's state without owning it, so that its release can be checked after the
    // block.
    std::weak_ptr<const ClientState> weak_state;
    {
        // Answers given away from the delegate's own call; the two answers
        // to one decision go on two lanes, so on two threads.
        Workers answering(3);
        std::atomic<int> turn{0};
        // Both delegates share the turn counter, so decisions rotate through the six behaviours:
        // the ninth decision has turn 8 and takes case 2. The responder is copied into the jobs
        // because they may answer after the delegate has returned.
        auto respond = [&](DecisionResponder responder, DecisionAnswer yes) {
            switch (turn++ % 6) {
            case 0: responder.answer(yes); break;
            case 1:
                answering.post(0, [responder, yes] {
                    // Lane 0 runs these one by one, so the delays add up: with five queued, the
                    // last answers after at least 5 ms, past the 3 ms decision limit.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    responder.answer(yes);
                });
                break;
            case 2:
                answering.post(1, [responder, yes] { responder.answer(yes); });
                // Lanes 1 and 2 race, so either the yes or the cancel may come first.
                answering.post(2, [responder] { responder.answer(DecisionAnswer::cancel()); });
                break;
            case 3: break;  // left to the time limit
            case 4: throw std::runtime_error("the delegate failed");
            case 5: answering.post(0, [responder] { responder.answer(DecisionAnswer::decline()); }); break;
            }
        };
        ClientConfig config;
        config.environment = environment;
        config.decision_timeout = std::chrono::milliseconds(3);
        config.connect_timeout = std::chrono::milliseconds(2);
        // The two delegates differ only in what a yes means: the default answer for a redirect, a
        // user and password for a challenge.
        config.redirect_delegate = std::make_shared<const std::function<void(RedirectInfo, DecisionResponder)>>(
            [&](RedirectInfo, DecisionResponder responder) { respond(responder, DecisionAnswer::default_answer()); });
        config.credentials_delegate = std::make_shared<const std::function<void(ChallengeInfo, DecisionResponder)>>(
            [&](ChallengeInfo, DecisionResponder responder) {
                respond(responder, DecisionAnswer::credentials("user", "password"));
            });
        HttpClient client = HttpClient::build(config);
        weak_state = client.state();

        std::atomic<int> resolved{0};
        std::atomic<int> dropped{0};
        std::atomic<int> problems{0};
        std::vector<std::thread> senders;
        constexpr int kPerThread = 200;
        for (int s = 0; s < 4; ++s) {
            senders.emplace_back([&, s] {
                std::mt19937 random(unsigned(s) * 31u + 7u);
                for (int i = 0; i < kPerThread; ++i) {
                    HttpRequest request(random() % 2 ? "https://sim.example/moved" : "https://sim.example/private");
                    // About one request in five gets a deadline, from 0 to 2999 microseconds, so
                    // it can expire before, during or after a decision.
                    if (random() % 5 == 0) request.timeout = std::chrono::microseconds(random() % 3000);
                    ResponseFuture future = client.send(request);
                    if (random() % 6 == 0) {
                        ++dropped;
                        continue;
                    }
                    auto target = std::make_shared<testing::CountingTarget>();
                    auto result = poll_woken(future, target);
                    if (!result) {
                        ++problems;
                        continue;
                    }
                    if (*result) {
                        const std::uint16_t status = result->value().status;
                        // 302 and 401 are the route's own first replies and are accepted beside
                        // 200, since a decision may not lead to a second request.
                        if (status != 200 && status != 302 && status != 401) ++problems;
                    } else {
                        const HttpError::Kind kind = result->error().kind();
                        // Cancelled is legitimate here, unlike in the test above, because one of
                        // the behaviours answers with a cancel.
                        if (kind != HttpError::Kind::TimedOut && kind != HttpError::Kind::Cancelled) ++problems;
                    }
                    ++resolved;
                }
            });
        }
        for (auto& sender : senders) sender.join();
        EXPECT_EQ(problems, 0);
        EXPECT_EQ(resolved + dropped, 4 * kPerThread);
    }
    // Tasks on the timer thread may still hold an exchange for a moment;
    // none holds one for good.
    for (int spin = 0; spin < 1000 && !weak_state.expired(); ++spin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(weak_state.expired()) << "an exchange outlived its future and its decisions";
}

}  // namespace
}  // namespace vesk_part_http
