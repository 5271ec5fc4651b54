// The task type and the test executor: the asynchronous model every
// awaitable of the framework relies on.
#include <sched.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "vesk/async/local_executor.h"
#include "vesk/async/spin_watch.h"
#include "vesk/async/task.h"
#include "vesk/process/fatal.h"

namespace vesk_async {
namespace {

using testing::CountingWaker;
using testing::ManualFuture;
using testing::ManualSlot;
using testing::Ready;

Task<int> add_later(std::shared_ptr<ManualSlot<int>> slot, int* progress) {
    ++*progress;
    int first = co_await ManualFuture<int>(slot);
    ++*progress;
    int second = co_await Ready<int>{10};
    co_return first + second;
}

TEST(Task, IsLazyAndResumesOnlyWhenItsFutureIsReady) {
    auto slot = std::make_shared<ManualSlot<int>>();
    int progress = 0;
    Task<int> task = add_later(slot, &progress);
    EXPECT_EQ(progress, 0);  // nothing runs before the first poll

    CountingWaker waker;
    EXPECT_EQ(task.poll(waker.waker), kPending);
    EXPECT_EQ(progress, 1);
    EXPECT_TRUE(slot->waker.will_wake(waker.waker));

    // A spurious poll re-polls the awaited future but does not resume the body.
    EXPECT_EQ(task.poll(waker.waker), kPending);
    EXPECT_EQ(slot->polls, 2);
    EXPECT_EQ(progress, 1);

    slot->complete(32);
    EXPECT_EQ(waker.wakes(), 1);
    EXPECT_EQ(task.poll(waker.waker), Poll<int>(42));
    EXPECT_EQ(progress, 2);
    EXPECT_TRUE(task.is_finished());
    EXPECT_THROW((void)task.poll(waker.waker), vesk_process::FatalError);
}

Task<int> inner(std::shared_ptr<ManualSlot<int>> slot) { co_return 2 * co_await ManualFuture<int>(slot); }

Task<std::string> outer(std::shared_ptr<ManualSlot<int>> slot) {
    int value = co_await inner(slot);
    co_return std::to_string(value);
}

TEST(Task, NestedTasksHandTheOuterWakerToTheInnermostFuture) {
    auto slot = std::make_shared<ManualSlot<int>>();
    Task<std::string> task = outer(slot);
    CountingWaker first;
    EXPECT_EQ(task.poll(first.waker), kPending);
    EXPECT_TRUE(slot->waker.will_wake(first.waker));

    // A later poll with another waker replaces the stored one.
    CountingWaker second;
    EXPECT_EQ(task.poll(second.waker), kPending);
    EXPECT_TRUE(slot->waker.will_wake(second.waker));

    slot->complete(21);
    EXPECT_EQ(first.wakes(), 0);
    EXPECT_EQ(second.wakes(), 1);
    EXPECT_EQ(task.poll(second.waker), Poll<std::string>("42"));
}

TEST(Task, AwaitsAnLvalueFutureInPlace) {
    auto slot = std::make_shared<ManualSlot<int>>();
    ManualFuture<int> future(slot);
    auto body = [](ManualFuture<int>& f) -> Task<int> { co_return co_await f; };
    Task<int> task = body(future);
    CountingWaker waker;
    EXPECT_EQ(task.poll(waker.waker), kPending);
    task = body(future);  // dropping the first task leaves the future alone
    EXPECT_TRUE(slot->future_alive);
    slot->complete(7);
    EXPECT_EQ(task.poll(waker.waker), Poll<int>(7));
}

TEST(Task, DestroyingASuspendedTaskDropsWhatItAwaits) {
    auto slot = std::make_shared<ManualSlot<int>>();
    int progress = 0;
    {
        Task<int> task = add_later(slot, &progress);
        CountingWaker waker;
        EXPECT_EQ(task.poll(waker.waker), kPending);
        EXPECT_TRUE(slot->has_waker());
    }
    EXPECT_FALSE(slot->future_alive);
    EXPECT_FALSE(slot->has_waker());  // a late completion wakes nothing
    slot->complete(1);
}

struct ThrowingFuture {
    using Output = int;
    int polls_before_throw;
    Poll<int> poll(const Waker&) {
        if (polls_before_throw-- == 0) throw std::runtime_error("poll failed");
        return kPending;
    }
};

TEST(Task, ExceptionsReachTheAwaitOrThePoller) {
    auto catching = [](int polls_before_throw) -> Task<std::string> {
        try {
            co_await ThrowingFuture{polls_before_throw};
        } catch (const std::runtime_error& e) {
            co_return std::string("caught ") + e.what();
        }
        co_return "not reached";
    };
    CountingWaker waker;
    // Thrown by the first poll, inside co_await, and by a later re-poll.
    for (int polls : {0, 2}) {
        Task<std::string> task = catching(polls);
        Poll<std::string> result;
        for (int i = 0; i < 5 && !result; ++i) result = task.poll(waker.waker);
        EXPECT_EQ(result, Poll<std::string>("caught poll failed"));
    }

    auto failing = []() -> Task<void> {
        co_await Ready<int>{1};
        throw std::logic_error("body failed");
    };
    Task<void> task = failing();
    EXPECT_THROW((void)task.poll(waker.waker), std::logic_error);
    EXPECT_THROW((void)task.poll(waker.waker), vesk_process::FatalError);
}

// A future that wakes its own waker while being polled, the way a future
// completed by another thread mid-poll does.
struct SelfWaking {
    using Output = Unit;
    int pending_polls;
    int* depth;
    int* max_depth;
    Poll<Unit> poll(const Waker& waker) {
        ++*depth;
        *max_depth = std::max(*max_depth, *depth);
        waker.wake();
        --*depth;
        if (pending_polls-- > 0) return kPending;
        return Unit{};
    }
};

// Awaits `*other` once `gate` (when given) has opened, and adds one.
Task<int> one_more_than(std::shared_ptr<ManualSlot<int>> gate, Task<int>** other) {
    if (gate) co_await ManualFuture<int>(gate);
    co_return co_await **other + 1;
}

TEST(Task, ATaskThatComesToAwaitItselfFailsAtThatAwait) {
    // Polling a task from inside its own poll would resume a coroutine that
    // is running; it fails instead, and the failure finishes every task of
    // the cycle, reaching whoever polls the outermost.
    const std::string expected =
        "vesk-async: a task was polled from inside its own poll (it awaits itself, directly or through "
        "other tasks)";
    for (const bool through_other : {false, true}) {
        for (const bool after_suspending : {false, true}) {
            SCOPED_TRACE(std::string(through_other ? "through another task" : "directly") +
                         (after_suspending ? ", after a suspension" : ", at once"));
            auto gate = after_suspending ? std::make_shared<ManualSlot<int>>() : nullptr;
            Task<int>* first_awaits = nullptr;
            Task<int>* second_awaits = nullptr;
            Task<int> first = one_more_than(gate, &first_awaits);
            Task<int> second = one_more_than(nullptr, &second_awaits);
            first_awaits = through_other ? &second : &first;
            second_awaits = &first;
            Task<int>& outermost = through_other ? second : first;
            CountingWaker w;
            std::string message;
            try {
                if (after_suspending) {
                    EXPECT_FALSE(outermost.poll(w.waker).has_value());
                    gate->complete(0);
                }
                (void)outermost.poll(w.waker);
            } catch (const vesk_process::FatalError& e) {
                message = e.what();
            }
            EXPECT_EQ(message, expected);
            EXPECT_TRUE(first.is_finished());
            EXPECT_TRUE(outermost.is_finished());
        }
    }
}

TEST(LocalExecutor, AWakeDuringAPollSchedulesAnotherPollInsteadOfNesting) {
    LocalExecutor executor;
    int depth = 0;
    int max_depth = 0;
    executor.spawn(SelfWaking{3, &depth, &max_depth});
    EXPECT_EQ(executor.run_until_idle(), 4u);
    EXPECT_EQ(max_depth, 1);
    EXPECT_EQ(executor.live_tasks(), 0u);
}

// Dropping finished tasks from the live list costs in proportion to the
// tasks run, whether they are spawned all at once or one at a time beside
// tasks that stay pending; a sweep per finished task looked at every live
// one each time, so many short tasks took quadratic time.
TEST(LocalExecutor, DroppingFinishedTasksCostsInProportionToThem) {
    constexpr std::size_t kShort = 4096;
    constexpr std::size_t kPending = 100;
    struct Case {
        const char* name;
        bool all_at_once;
        std::size_t pending;
    };
    const Case cases[] = {{"all spawned, then run", true, 0},
                          {"one at a time beside pending tasks", false, kPending}};
    for (const Case& c : cases) {
        LocalExecutor executor;
        std::vector<std::shared_ptr<ManualSlot<int>>> slots;
        for (std::size_t i = 0; i < c.pending; ++i) {
            slots.push_back(std::make_shared<ManualSlot<int>>());
            executor.spawn([](auto s) -> Task<void> { (void)co_await ManualFuture<int>(s); }(slots.back()));
        }
        executor.run_until_idle();
        std::size_t ran = 0;
        auto short_task = [](std::size_t* count) -> Task<void> {
            ++*count;
            co_return;
        };
        if (c.all_at_once) {
            for (std::size_t i = 0; i < kShort; ++i) executor.spawn(short_task(&ran));
            executor.run_until_idle();
        } else {
            for (std::size_t i = 0; i < kShort; ++i) {
                executor.spawn(short_task(&ran));
                executor.run_until_idle();
            }
        }
        EXPECT_EQ(ran, kShort) << c.name;
        EXPECT_EQ(executor.live_tasks(), c.pending) << c.name;
        EXPECT_LE(executor.swept_entries(), 4 * (kShort + c.pending)) << c.name;
        for (const auto& slot : slots) slot->complete(1);
        executor.run_until_idle();
        EXPECT_EQ(executor.live_tasks(), 0u) << c.name;
    }
}

TEST(LocalExecutor, CoalescesWakesAndPollsOnlyWokenTasks) {
    LocalExecutor executor;
    auto slot = std::make_shared<ManualSlot<int>>();
    int result = 0;
    executor.spawn([](auto s, int* out) -> Task<void> { *out = co_await ManualFuture<int>(s); }(
        slot, &result));
    EXPECT_EQ(executor.run_until_idle(), 1u);
    EXPECT_EQ(executor.run_until_idle(), 0u);  // not woken: not polled
    Waker stored = slot->waker;
    stored.wake();
    stored.wake();
    EXPECT_EQ(executor.run_until_idle(), 1u);
    slot->complete(5);
    EXPECT_EQ(executor.run_until_idle(), 1u);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(executor.live_tasks(), 0u);
}

TEST(LocalExecutor, BlockOnWaitsForAWakeFromAnotherThread) {
    LocalExecutor executor;
    auto slot = std::make_shared<ManualSlot<int>>();
    std::thread completer([slot] {
        testing::eventually([&] { return slot->has_waker(); });
        slot->complete(99);
    });
    EXPECT_EQ(executor.block_on(ManualFuture<int>(slot)), 99);
    completer.join();
}

// Before it sleeps, block_on watches for a wake for a while: a wake from
// another thread within the watch costs no sleep, and the watch ends when
// its while is over, so a later wake finds the thread asleep and still
// reaches it.
TEST(LocalExecutor, BlockOnSleepsOnlyForAWakeThatComesAfterItsWatch) {
    const bool watches = usable_processors() > 1;  // never on one processor
    struct Case {
        const char* name;
        std::chrono::nanoseconds watch;
        // The completer waits until the executor slept once before it
        // completes; otherwise it completes as soon as the future waits.
        bool complete_after_a_sleep;
        std::size_t sleeps;
    };
    const Case cases[] = {
        {"a wake within the watch", testing::kPatience, false, watches ? 0u : 1u},
        {"no watch", std::chrono::nanoseconds::zero(), true, 1},
        {"a wake after the watch ended", std::chrono::milliseconds(1), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalExecutor executor(c.watch);
        auto slot = std::make_shared<ManualSlot<int>>();
        std::thread completer([&] {
            testing::eventually([&] { return slot->has_waker(); });
            if (c.complete_after_a_sleep) testing::eventually([&] { return executor.sleeps() == 1; });
            slot->complete(7);
        });
        EXPECT_EQ(executor.block_on(ManualFuture<int>(slot)), 7);
        completer.join();
        EXPECT_EQ(executor.sleeps(), c.sleeps);
    }
}

// A process pinned to fewer processors than are online (taskset, a
// container's cpuset) must count only those: pinned to one, a watch would
// spin while the thread it waits for cannot run.
TEST(SpinWatch, UsableProcessorsFollowTheThreadsAffinity) {
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &own)) allowed.push_back(cpu);
    EXPECT_EQ(usable_processors(), allowed.size());

    for (std::size_t pinned : {std::size_t{1}, std::size_t{2}}) {
        if (pinned > allowed.size()) continue;
        SCOPED_TRACE(pinned);
        std::size_t seen = 0;
        // A thread of its own, so that the test program keeps its mask.
        std::thread probe([&] {
            cpu_set_t narrow;
            CPU_ZERO(&narrow);
            for (std::size_t i = 0; i < pinned; ++i) CPU_SET(allowed[i], &narrow);
            if (sched_setaffinity(0, sizeof narrow, &narrow) == 0) seen = usable_processors();
        });
        probe.join();
        EXPECT_EQ(seen, pinned);
    }
}

// Counts up from several threads; ready once the count reaches a target.
struct CountingFuture {
    using Output = Unit;
    struct Shared {
        std::atomic<int> count{0};
        std::mutex mutex;
        Waker waker;
    };
    std::shared_ptr<Shared> shared;
    int target;
    Poll<Unit> poll(const Waker& waker) {
        Waker replaced;
        std::lock_guard lock(shared->mutex);
        if (shared->count.load() >= target) return Unit{};
        replaced = std::exchange(shared->waker, waker);
        return kPending;
    }
};

TEST(LocalExecutor, LosesNoWakeFromConcurrentThreads) {
    LocalExecutor executor;
    auto shared = std::make_shared<CountingFuture::Shared>();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    bool done = false;
    executor.spawn([](CountingFuture future, bool* finished) -> Task<void> {
        co_await std::move(future);
        *finished = true;
    }(CountingFuture{shared, kThreads * kPerThread}, &done));
    executor.run_until_idle();  // pending, its waker stored, before the threads start
    ASSERT_FALSE(done);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([shared] {
            for (int i = 0; i < kPerThread; ++i) {
                shared->count.fetch_add(1);
                Waker waker;
                {
                    std::lock_guard lock(shared->mutex);
                    waker = shared->waker;
                }
                waker.wake();
            }
        });
    }
    // Ready when the task finished, or after the patience runs out (a lost
    // wake), so that a fault fails the test instead of hanging it.
    struct Done {
        using Output = Unit;
        bool* flag;
        std::chrono::steady_clock::time_point give_up;
        Poll<Unit> poll(const Waker& waker) {
            if (*flag || std::chrono::steady_clock::now() > give_up) return Unit{};
            // Re-polled whenever the executor has run something or is woken.
            waker.wake();
            return kPending;
        }
    };
    executor.block_on(Done{&done, std::chrono::steady_clock::now() + testing::kPatience});
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(executor.live_tasks(), 0u);
}

TEST(LocalExecutor, DestroyingItCancelsUnfinishedTasks) {
    auto slot = std::make_shared<ManualSlot<int>>();
    Waker stored;
    {
        LocalExecutor executor;
        executor.spawn([](auto s) -> Task<void> { co_await ManualFuture<int>(s); }(slot));
        executor.run_until_idle();
        stored = slot->waker;
        EXPECT_EQ(executor.live_tasks(), 1u);
    }
    EXPECT_FALSE(slot->future_alive);
    stored.wake();  // reaches a finished task: nothing happens
}

// Dropping a future may spawn more work on the same executor (a cleanup
// that hands off to a task of its own). When that happens while the
// executor is being destroyed, the late task must be dropped too, not left
// alive with nothing that will ever poll or free it.
struct SpawnsWhenDropped {
    using Output = Unit;
    LocalExecutor* executor;
    int more;  // how many further tasks to chain after this one
    std::shared_ptr<ManualSlot<int>> last;
    SpawnsWhenDropped(LocalExecutor* e, int m, std::shared_ptr<ManualSlot<int>> l)
        : executor(e), more(m), last(std::move(l)) {}
    SpawnsWhenDropped(SpawnsWhenDropped&& other) noexcept
        : executor(std::exchange(other.executor, nullptr)), more(other.more), last(std::move(other.last)) {}
    ~SpawnsWhenDropped() {
        if (executor == nullptr) return;
        if (more > 0) {
            executor->spawn(SpawnsWhenDropped(executor, more - 1, last));
        } else {
            executor->spawn([](auto s) -> Task<void> { co_await ManualFuture<int>(s); }(last));
        }
    }
    Poll<Unit> poll(const Waker&) { return kPending; }
};

TEST(LocalExecutor, TasksSpawnedWhileItIsDestroyedAreDroppedWithIt) {
    struct Case {
        const char* name;
        bool polled_first;  // the first task ran before the executor went
        int chained;        // tasks spawned in turn before the one that waits
    };
    for (const Case& c : {Case{"pending task", true, 0}, Case{"never polled", false, 0},
                          Case{"chain of spawns", true, 3}}) {
        SCOPED_TRACE(c.name);
        auto slot = std::make_shared<ManualSlot<int>>();
        {
            LocalExecutor executor;
            executor.spawn(SpawnsWhenDropped(&executor, c.chained, slot));
            if (c.polled_first) executor.run_until_idle();
        }
        // The last task holds the slot until it is freed.
        EXPECT_EQ(slot.use_count(), 1);
    }
}

TEST(LocalExecutor, ATaskThatThrowsIsFinishedAndOthersStillRun) {
    LocalExecutor executor;
    bool other_ran = false;
    executor.spawn([]() -> Task<void> {
        throw std::runtime_error("task failed");
        co_return;
    }());
    executor.spawn([](bool* ran) -> Task<void> {
        *ran = true;
        co_return;
    }(&other_ran));
    EXPECT_THROW(executor.run_until_idle(), std::runtime_error);
    executor.run_until_idle();
    EXPECT_TRUE(other_ran);
    EXPECT_EQ(executor.live_tasks(), 0u);
}

}  // namespace
}  // namespace vesk_async
