// Posters, delayed tasks and the sleep future. The posters are installed
// once for the whole program over a fake main loop that the tests pump by
// hand; the first test runs before that installation.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vesk/async/local_executor.h"
#include "vesk/async/task.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/sleep.h"

using namespace vesk_reactive;
using namespace std::chrono_literals;

namespace {

// Stands in for the GLib main loop: idle jobs and timers, run only when the
// test pumps it, on the test's thread.
class FakeMainLoop {
public:
    // Takes the lock because posts may come from another thread than the one pumping the loop, as
    // in JobsFromAnyThreadRunOnTheLoopsThread.
    void post(Job job) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(job));
    }
    void add_timer(std::uint32_t delay_ms, DelayedTaskHandle handle) {
        std::lock_guard lock(mutex_);
        // The due time is fixed here, when the timer is added. Timers stay in the order they were
        // added, whatever their delays, and the tests index the result of take_timers() by that
        // order.
        timers_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms),
                           std::move(handle)});
    }
    // Runs the idle jobs queued so far, one pass.
    int run_idle() {
        std::deque<Job> jobs;
        {
            std::lock_guard lock(mutex_);
            // Swapping the queue out lets the jobs run without the lock. A job that posts again
            // would otherwise lock the non-recursive mutex_ twice on one thread; this way its new
            // job waits for the next pass and is not in the returned count.
            jobs.swap(idle_);
        }
        int ran = 0;
        for (Job& job : jobs) {
            job();
            ++ran;
        }
        return ran;
    }
    // Takes the timers added so far, to call in an order the test chooses.
    std::vector<DelayedTaskHandle> take_timers() {
        std::lock_guard lock(mutex_);
        std::vector<DelayedTaskHandle> out;
        for (Timer& t : timers_) out.push_back(std::move(t.handle));
        timers_.clear();
        return out;
    }
    std::size_t timer_count() {
        std::lock_guard lock(mutex_);
        return timers_.size();
    }
    // Calls every timer whose delay has passed, earliest first, like a loop.
    void fire_due_timers() {
        // Due timers are moved out under the lock and called after it is released, so a handle
        // whose task posts another delayed task can reach add_timer() without deadlock. Timers not
        // yet due stay queued.
        std::vector<Timer> due;
        {
            std::lock_guard lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            for (auto it = timers_.begin(); it != timers_.end();) {
                if (it->at <= now) {
                    due.push_back(std::move(*it));
                    // erase() returns the element after the removed one, so only the other branch
                    // advances the iterator.
                    it = timers_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.at < b.at; });
        for (Timer& t : due) t.handle();
    }

private:
    struct Timer {
        std::chrono::steady_clock::time_point at;
        DelayedTaskHandle handle;
    };
    std::mutex mutex_;
    std::deque<Job> idle_;
    std::vector<Timer> timers_;
};

FakeMainLoop& loop() {
    // Never deleted, so the posters, which stay installed for the whole program, can still reach
    // the loop during static destruction.
    static FakeMainLoop* instance = new FakeMainLoop();
    return *instance;
}

void install_posters() {
    // The results are ignored: a repeated installation is refused and changes nothing, which lets
    // SetUp() call this before each test.
    install_main_poster([](Job job) { loop().post(std::move(job)); });
    install_delayed_poster(
        [](std::uint32_t ms, DelayedTaskHandle handle) { loop().add_timer(ms, std::move(handle)); });
}

class Posters : public ::testing::Test {
protected:
    void SetUp() override {
        install_posters();
        // Clears what an earlier test left in the shared loop, so that counts and handle indexes
        // start from zero. Leftover timers are dropped without being called, while leftover idle
        // jobs are run.
        loop().take_timers();
        loop().run_idle();
    }
};

std::string fatal_message_of(void (*f)()) {
    try {
        f();
    } catch (const vesk_process::FatalError& e) {
        return e.what();
    }
    // Differs from the expected messages, so a call that returns normally fails the comparison in
    // the test. Exceptions other than FatalError pass through.
    return "no fatal error";
}

// Must stay the first test of the program.
TEST(PostersBeforeLaunch, PostingBeforeInstallationIsFatalAndDropsTheWork) {
    ASSERT_FALSE(main_poster_installed()) << "run this program unfiltered, in order";
    EXPECT_EQ(fatal_message_of([] { post_main([] { ADD_FAILURE() << "ran"; }); }),
              "vesk-reactive: no main poster installed (backend not started)");
    EXPECT_EQ(fatal_message_of([] { post_delayed(5, [] { ADD_FAILURE() << "ran"; }); }),
              "vesk-reactive: no delayed poster installed (backend not started)");
    install_posters();
    EXPECT_TRUE(main_poster_installed());
}

TEST_F(Posters, ASecondInstallationHasNoEffect) {
    bool replacement_used = false;
    EXPECT_FALSE(install_main_poster([&](Job) { replacement_used = true; }));
    EXPECT_FALSE(install_delayed_poster([&](std::uint32_t, DelayedTaskHandle) { replacement_used = true; }));
    bool ran = false;
    // Posting after the refused installation shows that the first poster is still in use: the job
    // arrives in the fake loop and the pass below counts exactly one.
    post_main([&] { ran = true; });
    EXPECT_FALSE(replacement_used);
    EXPECT_EQ(loop().run_idle(), 1);
    EXPECT_TRUE(ran);
}

TEST_F(Posters, JobsFromAnyThreadRunOnTheLoopsThread) {
    std::thread::id ran_on;
    std::thread poster([&] { post_main([&] { ran_on = std::this_thread::get_id(); }); });
    // The join ensures that the job is queued before the loop is pumped, and the posting thread
    // has already ended when its job runs.
    poster.join();
    loop().run_idle();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(Posters, AFiringHandleRunsItsThreadsDueTasksInDeadlineOrder) {
    std::vector<int> order;
    post_delayed(50, [&] { order.push_back(50); });
    post_delayed(10, [&] { order.push_back(10); });
    post_delayed(30, [&] { order.push_back(30); });
    // 60 ms passes all three deadlines, so whichever handle is called first finds all the tasks
    // due.
    std::this_thread::sleep_for(60ms);  // the loop is busy
    std::vector<DelayedTaskHandle> handles = loop().take_timers();
    ASSERT_EQ(handles.size(), 3u);
    handles[0]();  // the 50 ms handle comes first
    EXPECT_EQ(order, (std::vector<int>{10, 30, 50}));
    // The first handle already ran these two tasks, so their own handles find nothing left to do
    // and the order stays 10, 30, 50.
    handles[1]();
    handles[2]();
    EXPECT_EQ(order, (std::vector<int>{10, 30, 50}));
}

TEST_F(Posters, AHandleRunsItsOwnTaskEvenIfItsTimerFiredEarly) {
    std::vector<std::string> order;
    post_delayed(60'000, [&] { order.push_back("own"); });
    post_delayed(50'000, [&] { order.push_back("other, not due"); });
    std::vector<DelayedTaskHandle> handles = loop().take_timers();
    handles[0]();  // the cutoff is the handle's deadline: the other is due by then
    EXPECT_EQ(order, (std::vector<std::string>{"other, not due", "own"}));
}

TEST_F(Posters, ADelayOfZeroRunsOnALaterPassNeverInline) {
    bool ran = false;
    post_delayed(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    loop().fire_due_timers();
    EXPECT_TRUE(ran);
}

TEST_F(Posters, EqualDeadlinesRunInRegistrationOrder) {
    // One time point is shared by all three tasks to make the deadlines exactly equal; separate
    // post_delayed() calls would each start from their own moment. The handles come straight back
    // from registration, so the fake loop takes no part.
    const auto deadline = std::chrono::steady_clock::now();
    std::vector<int> order;
    DelayedTaskHandle first = detail::register_delayed_task_at(deadline, [&] { order.push_back(1); });
    DelayedTaskHandle second = detail::register_delayed_task_at(deadline, [&] { order.push_back(2); });
    DelayedTaskHandle third = detail::register_delayed_task_at(deadline, [&] { order.push_back(3); });
    third();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    first();
    second();
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(Posters, ATaskOfAnotherThreadRunsOnlyThroughItsOwnHandle) {
    std::vector<std::string> order;
    std::thread other([&] { post_delayed(0, [&] { order.push_back("other thread's"); }); });
    // Joining before our own post fixes the order of the timers: handles[0] belongs to the other
    // thread and handles[1] to this one.
    other.join();
    post_delayed(0, [&] { order.push_back("ours"); });
    std::this_thread::sleep_for(2ms);
    std::vector<DelayedTaskHandle> handles = loop().take_timers();
    ASSERT_EQ(handles.size(), 2u);
    handles[1]();  // ours: the other thread's task is due but not of this thread
    EXPECT_EQ(order, std::vector<std::string>{"ours"});
    // Called on this thread, the handle still runs the task registered by the other one, which has
    // ended by now: the registering thread decides what a handle covers, not the calling one.
    handles[0]();
    EXPECT_EQ(order, (std::vector<std::string>{"ours", "other thread's"}));
}

TEST_F(Posters, AFailingTaskLeavesTheRegistryConsistent) {
    std::vector<int> order;
    post_delayed(0, [] { vesk_process::fatal("task failed"); });
    post_delayed(0, [&] { order.push_back(2); });
    std::this_thread::sleep_for(2ms);
    std::vector<DelayedTaskHandle> handles = loop().take_timers();
    EXPECT_THROW(handles[0](), vesk_process::FatalError);
    // Both tasks were due, but the exception ended the pass before the second. The next handle
    // runs that one alone; the failed task is not tried again, or it would throw here too.
    EXPECT_TRUE(order.empty());
    handles[1]();
    EXPECT_EQ(order, std::vector<int>{2});
}

// A waker target that counts its wakes.
class CountingTarget final : public vesk_async::WakeTarget {
public:
    void wake() override { wakes.fetch_add(1); }
    std::atomic<int> wakes{0};
};

TEST_F(Posters, SleepPostsOneTaskAndWakesTheLastStoredWaker) {
    Sleep nap = vesk_reactive::sleep(0);
    EXPECT_EQ(loop().timer_count(), 0u);  // nothing before the first poll
    std::vector<std::shared_ptr<CountingTarget>> targets;
    for (int i = 0; i < 3; ++i) {
        targets.push_back(std::make_shared<CountingTarget>());
        // Even with a delay of zero the sleep is pending, since its task runs only when the loop
        // is pumped. Each poll brings a new waker that replaces the one before, without adding a
        // second timer.
        EXPECT_FALSE(nap.poll(vesk_async::Waker(targets.back())).has_value());
    }
    EXPECT_EQ(loop().timer_count(), 1u);
    loop().fire_due_timers();
    EXPECT_EQ(targets[0]->wakes, 0);
    EXPECT_EQ(targets[1]->wakes, 0);
    EXPECT_EQ(targets[2]->wakes, 1);
    EXPECT_TRUE(nap.poll(vesk_async::Waker(targets[0])).has_value());
    EXPECT_TRUE(nap.poll(vesk_async::Waker(targets[0])).has_value());
    // Firing removed the only timer, so zero here shows that polling a finished sleep posts
    // nothing new.
    EXPECT_EQ(loop().timer_count(), 0u);
}

TEST_F(Posters, ASleepDroppedBeforeItFiresWakesNothing) {
    auto target = std::make_shared<CountingTarget>();
    {
        Sleep nap = vesk_reactive::sleep(0);
        EXPECT_FALSE(nap.poll(vesk_async::Waker(target)).has_value());
    }
    // Only the local pointer is left, so the task still waiting in the loop does not keep the
    // waker's target alive.
    EXPECT_EQ(target.use_count(), 1);  // the stored waker was released
    loop().fire_due_timers();           // the task still runs, once
    EXPECT_EQ(target->wakes, 0);
}

TEST_F(Posters, ATaskAwaitingSleepResumesAfterTheDelay) {
    vesk_async::LocalExecutor executor;
    std::vector<std::string> steps;
    // The log is a parameter because the coroutine frame keeps its parameters, whereas captures
    // stay in the closure object, which would then have to outlive the task.
    auto body = [](std::vector<std::string>& log) -> vesk_async::Task<> {
        log.push_back("before");
        co_await vesk_reactive::sleep(5);
        log.push_back("after");
    };
    executor.spawn(body(steps));
    // Runs the task up to its first poll of the sleep, which is what adds the timer; the loop
    // below would have nothing to fire without it.
    executor.run_until_idle();
    EXPECT_EQ(steps, std::vector<std::string>{"before"});
    // Bounds the wait, so a wake that never comes fails the last expectation instead of hanging
    // the program.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (steps.size() < 2 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
        // Firing comes first so that the woken task can resume in the same round.
        loop().fire_due_timers();
        executor.run_until_idle();
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"before", "after"}));
}

}  // namespace
