/*
 * Checks the order, cancellation, shutdown and failure handling of timer callbacks by letting them
 * write to a shared log or open a gate, which the test thread then waits on. Tests about exact
 * deadlines pass in a clock that stands still until advanced, so a batch of timers can share one
 * deadline; the others use the service's default clock. Fixture tests create their service through
 * make(), and TearDown shuts it down while the log that the callbacks write to still exists.
 */
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "vesk/async/timer.h"
#include "vesk/process/fatal.h"

namespace vesk_async {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;

// The order in which callbacks ran, filled from the timer thread.
struct Log {
    void add(int value) {
        std::lock_guard lock(mutex);
        values.push_back(value);
    }
    // Returns a copy made under the lock, so a test can compare it while the timer thread goes on
    // adding.
    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return values;
    }
    std::mutex mutex;
    std::vector<int> values;
};

// A monotonic clock that moves only when told to.
struct FrozenClock {
    std::shared_ptr<std::atomic<std::chrono::steady_clock::rep>> ticks =
        std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(1'000'000'000);
    // The returned function shares ownership of the counter instead of pointing at this object. A
    // test's local clock is destroyed before TearDown shuts the service down, so the service may
    // still read the time after that.
    std::function<std::chrono::steady_clock::time_point()> now() const {
        return [ticks = ticks] {
            return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks->load()));
        };
    }
    // Adds the nanosecond count directly to the clock's ticks, which relies on steady_clock
    // counting in nanoseconds: 50ms adds 50,000,000.
    void advance(std::chrono::nanoseconds by) { ticks->fetch_add(by.count()); }
};

// Sets a flag when destroyed: shows when a callback is released.
struct ReleaseProbe {
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    struct Capture {
        std::shared_ptr<std::atomic<bool>> flag;
        Capture(std::shared_ptr<std::atomic<bool>> f) : flag(std::move(f)) {}
        // Moving empties the source's flag, so temporaries passed along the way do not report a
        // release; only the last holder does. Declaring this constructor also removes copying,
        // which makes a callback that captures a probe move-only.
        Capture(Capture&& other) noexcept : flag(std::move(other.flag)) {}
        ~Capture() {
            if (flag) flag->store(true);
        }
    };
    Capture capture() const { return Capture(released); }
};

class TimerServiceTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, the log before the service. Shutting down here comes
    // ahead of both, since callbacks hold a pointer to the fixture.
    void TearDown() override {
        if (service) service->shutdown();
    }
    // Remembers only the newest service, so a second call in one test would leave the first
    // without a shutdown from TearDown.
    std::shared_ptr<TimerService> make(TimerServiceOptions options = {}) {
        service = TimerService::create(std::move(options));
        return service;
    }
    std::shared_ptr<TimerService> service;
    Log log;
};

TEST_F(TimerServiceTest, EqualDeadlinesFireInIdentifierOrder) {
    FrozenClock clock;
    auto timers = make({.now = clock.now()});
    for (int i = 0; i < 5; ++i) timers->schedule(50ms, [this, i] { log.add(i); });
    // Scheduled last but due first: deadline order comes before identifier order, so -1 leads the
    // expected list.
    timers->schedule(40ms, [this] { log.add(-1); });
    clock.advance(50ms);
    ASSERT_TRUE(eventually([&] { return log.snapshot().size() == 6; }));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{-1, 0, 1, 2, 3, 4}));
}

TEST_F(TimerServiceTest, IdentifiersStartAtOneAndKeepIncreasing) {
    FrozenClock clock;
    auto timers = make({.now = clock.now()});
    EXPECT_EQ(timers->schedule(1h, [] {}), 1u);
    TimerId second = timers->schedule(0ms, [this] { log.add(2); });
    EXPECT_EQ(second, 2u);
    // Cancelling 1 does not free its number: the next timer below gets 3.
    timers->cancel(1);
    ASSERT_TRUE(eventually([&] { return log.snapshot().size() == 1; }));
    EXPECT_EQ(timers->schedule(0ms, [] {}), 3u);
}

TEST_F(TimerServiceTest, AnEarlierTimerFiresWhileALaterOneIsAwaited) {
    auto timers = make();
    // If scheduling the shorter timer did not cut this wait short, the log would stay empty and
    // eventually() would give up after its 20 seconds.
    timers->schedule(1h, [this] { log.add(1); });
    std::this_thread::sleep_for(5ms);  // let the thread start waiting for the hour
    timers->schedule(1ms, [this] { log.add(2); });
    ASSERT_TRUE(eventually([&] { return !log.snapshot().empty(); }));
    EXPECT_EQ(log.snapshot(), std::vector<int>{2});
}

TEST_F(TimerServiceTest, CallbacksRunOnTheTimerThreadAndMayScheduleMore) {
    auto timers = make();
    Gate done;
    auto caller = std::this_thread::get_id();
    // Starts as true so that the check below fails unless the callback really stored a result.
    std::atomic<bool> on_caller{true};
    std::string name;
    timers->schedule(0ms, [&] {
        on_caller = std::this_thread::get_id() == caller;
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        // A plain string is enough here: it is written before the gate opens and read after wait()
        // returns, and the gate's mutex orders the two.
        name = buffer;
        log.add(1);
        timers->schedule(0ms, [&] {
            log.add(2);
            done.open();
        });
        // Logged before 2, because the nested timer waits for this callback to return even with a
        // zero delay.
        log.add(3);
    });
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(on_caller);
    EXPECT_EQ(name, "vesk-timers");
    EXPECT_EQ(log.snapshot(), (std::vector<int>{1, 3, 2}));
}

TEST_F(TimerServiceTest, ACallbackMayShutItsServiceDown) {
    auto timers = make();
    Gate returned;
    timers->schedule(0ms, [&] {
        log.add(1);
        timers->schedule(0ms, [this] { log.add(2); });
        timers->shutdown();
        log.add(3);
        returned.open();
    });
    ASSERT_TRUE(returned.wait());
    // The thread leaves its loop after this callback: the timer it queued
    // was dropped with the rest, and a later shutdown finds it stopped.
    timers->shutdown();
    EXPECT_EQ(log.snapshot(), (std::vector<int>{1, 3}));
}

TEST_F(TimerServiceTest, CancellingReleasesTheCallbackAtOnce) {
    FrozenClock clock;
    auto timers = make({.now = clock.now()});
    ReleaseProbe probe;
    TimerId id = timers->schedule(10ms, [this, c = probe.capture()] { log.add(1); });
    EXPECT_FALSE(probe.released->load());
    timers->cancel(id);
    // Checked directly, without eventually(): the callback must be gone by the time cancel()
    // returns.
    EXPECT_TRUE(probe.released->load());
    timers->cancel(id);     // twice
    timers->cancel(12345);  // never handed out
    // Has the same deadline as the cancelled timer but a higher identifier, so a callback that
    // survived the cancel would log 1 ahead of this 2.
    timers->schedule(10ms, [this] { log.add(2); });
    clock.advance(10ms);
    ASSERT_TRUE(eventually([&] { return !log.snapshot().empty(); }));
    EXPECT_EQ(log.snapshot(), std::vector<int>{2});

    // Cancelling after the callback ran changes nothing.
    TimerId fired = timers->schedule(0ms, [this] { log.add(3); });
    ASSERT_TRUE(eventually([&] { return log.snapshot().size() == 2; }));
    timers->cancel(fired);
}

TEST_F(TimerServiceTest, ACallbackWhoseDestructorUsesTimersCanBeCancelled) {
    // Regression: the callback used to be destroyed under the timer lock,
    // so a destructor that schedules or cancels a timer deadlocked. The
    // fixture's service is not used: its shutdown would wait on that lock too.
    std::shared_ptr<TimerService> timers = TimerService::create({});
    struct UsesTimersWhenDropped {
        std::shared_ptr<TimerService> timers;
        UsesTimersWhenDropped(std::shared_ptr<TimerService> t) : timers(std::move(t)) {}
        // Leaves the source empty, so moved-from temporaries skip the destructor's work and use up
        // no identifiers.
        UsesTimersWhenDropped(UsesTimersWhenDropped&& other) noexcept : timers(std::move(other.timers)) {}
        ~UsesTimersWhenDropped() {
            if (!timers) return;
            timers->cancel(timers->schedule(1h, [] {}));
        }
        void operator()() {}
    };
    TimerId id = timers->schedule(1h, UsesTimersWhenDropped(timers));
    // A deadlock must fail this test, not hang the program: the cancel runs on
    // its own thread and the test waits a bounded time for its answer. A
    // thread stuck on the lock is left behind with the service it holds.
    std::promise<TimerId> answer;
    // Taken before the promise is moved into the thread, after which this scope can no longer ask
    // it for a future.
    std::future<TimerId> next = answer.get_future();
    // Owns all it uses through its captures, because the detached thread may outlive the test
    // body.
    std::thread([timers, id, answer = std::move(answer)]() mutable {
        try {
            timers->cancel(id);
            answer.set_value(timers->schedule(0ms, [] {}));
        } catch (...) {
            // Passed on through the future, so next.get() rethrows it in the test instead of the
            // exception ending the program on a detached thread.
            answer.set_exception(std::current_exception());
        }
    }).detach();
    ASSERT_EQ(next.wait_for(30s), std::future_status::ready)
        << "cancel did not return: the dropped callback's destructor deadlocked on the timer lock";
    // The dropped callback's destructor takes id + 1 for its own timer, so the one scheduled after
    // the cancel gets id + 2. This also proves that the destructor ran inside cancel().
    EXPECT_EQ(next.get(), id + 2);
    timers->shutdown();
}

TEST_F(TimerServiceTest, AThrowingCallbackDoesNotStopLaterTimers) {
    FrozenClock clock;
    auto timers = make({.now = clock.now()});
    timers->schedule(1ms, [] { throw std::runtime_error("timer failed"); });
    // Not derived from std::exception, so the service has to catch any thrown type. All three
    // timers share a deadline and run in identifier order, so the log entry comes after both
    // throws.
    timers->schedule(1ms, [] { throw 17; });
    timers->schedule(1ms, [this] { log.add(1); });
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return !log.snapshot().empty(); }));
    EXPECT_EQ(log.snapshot(), std::vector<int>{1});
}

TEST_F(TimerServiceTest, AFailedThreadStartKeepsCallbacksForTheNextAttempt) {
    auto attempts = std::make_shared<std::atomic<int>>(0);
    auto timers = make({.start_thread = [attempts](const std::string& name, OnceFunction<void()> body) {
        // Refuses the first start only. The second schedule() tries again, and the thread it gets
        // runs both callbacks in order, hence exactly two attempts.
        if (attempts->fetch_add(1) == 0) return false;
        return start_named_thread(name, std::move(body));
    }});
    timers->schedule(0ms, [this] { log.add(1); });
    timers->schedule(0ms, [this] { log.add(2); });
    ASSERT_TRUE(eventually([&] { return log.snapshot().size() == 2; }));
    EXPECT_EQ(log.snapshot(), (std::vector<int>{1, 2}));
    EXPECT_EQ(attempts->load(), 2);
}

TEST_F(TimerServiceTest, ADeadlinePastTheClockRangeIsFatal) {
    auto timers = make();
    try {
        // The largest delay added to the current time exceeds what the clock can represent. The
        // error arrives as an exception, and the timer scheduled afterwards shows that the service
        // still works.
        timers->schedule(std::chrono::nanoseconds::max(), [] {});
        FAIL() << "no fatal error";
    } catch (const vesk_process::FatalError& e) {
        EXPECT_STREQ(e.what(), "overflow when adding duration to instant");
    }
    // A negative delay counts as zero.
    timers->schedule(-5s, [this] { log.add(1); });
    ASSERT_TRUE(eventually([&] { return !log.snapshot().empty(); }));
}

TEST(ProcessTimers, RunOnTheSharedTimerThread) {
    Gate fired;
    TimerId cancelled = schedule_timer(1h, [] {});
    TimerId id = schedule_timer(0ms, [&] { fired.open(); });
    // Compares order rather than exact numbers, since the process-wide service may have handed out
    // identifiers before this test.
    EXPECT_GT(id, cancelled);
    cancel_timer(cancelled);
    EXPECT_TRUE(fired.wait());
}

}  // namespace
}  // namespace vesk_async
