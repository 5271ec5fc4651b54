/*
 * Checks the blocking pool from both ends: what a handle yields to its poller, and when the pool
 * starts, reuses or ends workers. `TestPool` replaces the thread starter to count starts or refuse
 * them, and a `Gate` holds jobs inside their workers so that queue lengths stay put while they are
 * examined. Results are collected through a `LocalExecutor`, or by polling a handle directly where
 * the test is about stored wakers. Worker state changes on other threads, so tests wait for it
 * with `eventually` before asserting.
 */
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.h"
#include "vesk/async/blocking.h"
#include "vesk/async/local_executor.h"
#include "vesk/async/task.h"
#include "vesk/process/fatal.h"

namespace vesk_async {
namespace {

using testing::CountingWaker;
using testing::eventually;
using testing::Gate;

// A pool whose thread starts are counted and can be made to fail.
struct TestPool {
    // The long default idle time keeps workers from ending in the middle of a test that counts
    // them.
    explicit TestPool(std::size_t max_threads,
                      std::chrono::milliseconds idle = std::chrono::seconds(20)) {
        BlockingPoolOptions options;
        options.max_threads = max_threads;
        options.idle_timeout = idle;
        // Captures `this`, so the `TestPool` must stay where it is for as long as jobs are
        // submitted. Refused starts return before the counter and are not included in `starts`.
        options.start_thread = [this](const std::string& name, OnceFunction<void()> body) {
            if (fail_starts->load()) return false;
            starts->fetch_add(1);
            return start_named_thread(name, std::move(body));
        };
        pool = BlockingPool::create(std::move(options));
    }
    std::shared_ptr<std::atomic<int>> starts = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> fail_starts = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<BlockingPool> pool;
};

TEST(BlockingError, DisplaysItsFixedTexts) {
    EXPECT_EQ(to_string(BlockingError::Panicked), "the blocking job panicked");
    EXPECT_EQ(fmt::format("{}", BlockingError::NeverRan),
              "the blocking job never ran: no pool thread could start");
}

TEST(BlockingPool, BoundsWorkersByParallelism) {
    struct Case {
        unsigned reported;
        std::size_t max_threads;
    };
    // Covers the unknown count 0, values below the lower bound of 4, both bounds themselves, one
    // value passed through, and one cut to 32.
    for (Case c : {Case{0, 4}, Case{1, 4}, Case{2, 4}, Case{4, 4}, Case{15, 15}, Case{32, 32},
                   Case{64, 32}}) {
        EXPECT_EQ(BlockingPool::max_threads_for(c.reported), c.max_threads) << c.reported;
    }
}

TEST(SpawnBlocking, YieldsTheValueToAnAwaitingTask) {
    LocalExecutor executor;
    std::string name = executor
                           .block_on(spawn_blocking([] {
                               // Sixteen bytes hold the longest thread name Linux allows, with its
                               // terminator.
                               char buffer[16] = {};
                               pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                               return std::string(buffer);
                           }))
                           .value();
    EXPECT_EQ(name, "vesk-blocking");
    auto body = []() -> Task<std::string> {
        // A job that returns a value yields it in the result; one that returns nothing yields a
        // `Unit`.
        vesk_process::Result<int, BlockingError> number = co_await spawn_blocking([] { return 6 * 7; });
        vesk_process::Result<Unit, BlockingError> nothing = co_await spawn_blocking([] {});
        co_return fmt::format("{} {}", number.value(), nothing.ok());
    };
    EXPECT_EQ(executor.block_on(body()), "42 true");
}

TEST(SpawnBlocking, ContainsExceptionsAndKeepsThePoolWorking) {
    TestPool test(1);
    LocalExecutor executor;
    auto thrown = executor.block_on(test.pool->spawn([]() -> int { throw std::runtime_error("x"); }));
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error(), BlockingError::Panicked);
    // `fatal` must surface like any other exception here: as an error for the awaiting side, with
    // the worker still able to run the next job.
    auto fatal = executor.block_on(test.pool->spawn([]() -> int { vesk_process::fatal("vesk: broken"); }));
    EXPECT_EQ(fatal.error(), BlockingError::Panicked);
    EXPECT_EQ(executor.block_on(test.pool->spawn([] { return 1; })).value(), 1);
    EXPECT_EQ(*test.starts, 1);  // the same worker carried on
}

TEST(BlockingHandle, GivesItsResultOnceThenNeverRan) {
    TestPool test(1);
    auto handle = test.pool->spawn([] { return 5; });
    LocalExecutor executor;
    EXPECT_EQ(executor.block_on(std::move(handle)).value(), 5);

    auto second = test.pool->spawn([] { return 6; });
    // An empty queue only shows that the job was taken; the worker being idle afterwards shows
    // that it also finished, so the poll below cannot find it pending.
    ASSERT_TRUE(eventually([&] { return test.pool->stats().queued == 0 && test.pool->stats().idle == 1; }));
    CountingWaker waker;
    Poll<vesk_process::Result<int, BlockingError>> first = second.poll(waker.waker);
    ASSERT_TRUE(first.has_value());  // already there: returned at once
    EXPECT_EQ(first->value(), 6);
    EXPECT_EQ(waker.target.use_count(), 2);  // no waker was stored
    // The first poll took the value out, so a further one reports an error instead of staying
    // pending forever.
    auto again = second.poll(waker.waker);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->error(), BlockingError::NeverRan);
}

TEST(BlockingHandle, DroppedBeforeItsJobStartsCancelsIt) {
    TestPool test(1);
    Gate release;
    // Occupies the only worker, so that the next job is certain to be still queued when its handle
    // is dropped.
    auto busy = test.pool->spawn([&] { return release.wait(); });
    auto ran = std::make_shared<std::atomic<bool>>(false);
    CountingWaker waker;
    {
        auto cancelled = test.pool->spawn([ran] { ran->store(true); });
        EXPECT_EQ(cancelled.poll(waker.waker), kPending);
        EXPECT_EQ(waker.target.use_count(), 3);  // stored in the one-shot state
    }
    EXPECT_EQ(waker.target.use_count(), 2);  // dropping the handle cleared it
    release.open();
    LocalExecutor executor;
    EXPECT_TRUE(executor.block_on(std::move(busy)).value());
    // The cancelled job keeps its place in the queue, so the worker must have taken it and gone
    // idle again before `ran` can prove that its body was skipped.
    ASSERT_TRUE(eventually([&] { return test.pool->stats().queued == 0 && test.pool->stats().idle == 1; }));
    EXPECT_FALSE(ran->load());
    EXPECT_EQ(waker.wakes(), 0);
}

TEST(BlockingPool, NeverRanWhenNoWorkerCanStart) {
    TestPool test(4);
    test.fail_starts->store(true);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto handle = test.pool->spawn([ran] { ran->store(true); });
    CountingWaker waker;
    // With no worker alive and none able to start, `submit` drops the job before it returns, so
    // the very first poll already has the error and no executor is needed.
    auto result = handle.poll(waker.waker);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error(), BlockingError::NeverRan);
    EXPECT_FALSE(ran->load());
    EXPECT_EQ(test.pool->stats().queued, 0u);
}

TEST(BlockingPool, AFailedStartLeavesTheJobToALiveWorker) {
    TestPool test(4);
    Gate release;
    auto busy = test.pool->spawn([&] { return release.wait(); });
    // Until the worker has taken the first job, that job would be counted in `queued` too, and the
    // check for 1 below could see 2.
    ASSERT_TRUE(eventually([&] { return test.pool->stats().queued == 0; }));
    test.fail_starts->store(true);
    // One job queued against no idle worker, with 1 of 4 running, makes the pool try a start. It
    // is refused, but a worker is alive, so the job stays queued.
    auto waiting = test.pool->spawn([] { return 2; });
    EXPECT_EQ(test.pool->stats().queued, 1u);
    release.open();
    LocalExecutor executor;
    EXPECT_EQ(executor.block_on(std::move(waiting)).value(), 2);
    EXPECT_EQ(*test.starts, 1);
}

TEST(BlockingPool, GrowsToItsBoundThenQueues) {
    TestPool test(4);
    Gate release;
    std::vector<BlockingHandle<bool>> handles;
    for (int i = 0; i < 6; ++i) {
        handles.push_back(test.pool->spawn([&] { return release.wait(); }));
        // Every worker is busy, so every submission up to the bound starts one.
        EXPECT_EQ(*test.starts, std::min(i + 1, 4));
    }
    // Of six jobs, four are held by the gate in their workers, which leaves two queued.
    ASSERT_TRUE(eventually([&] { return test.pool->stats().queued == 2; }));
    EXPECT_EQ(test.pool->stats().running, 4u);
    release.open();
    LocalExecutor executor;
    // Awaiting every handle also ensures that no job still uses `release`, which the jobs hold by
    // reference, when the test returns.
    for (auto& handle : handles) EXPECT_TRUE(executor.block_on(std::move(handle)).value());
    EXPECT_EQ(*test.starts, 4);
}

TEST(BlockingPool, IdleWorkersEndAndANewOneStartsLater) {
    TestPool test(4, std::chrono::milliseconds(30));
    LocalExecutor executor;
    EXPECT_EQ(executor.block_on(test.pool->spawn([] { return 1; })).value(), 1);
    // Waiting for the worker to leave forces the next job to need a new thread, which is the
    // second start counted at the end.
    ASSERT_TRUE(eventually([&] { return test.pool->stats().running == 0; }));
    EXPECT_EQ(test.pool->stats().idle, 0u);
    EXPECT_EQ(executor.block_on(test.pool->spawn([] { return 2; })).value(), 2);
    EXPECT_EQ(*test.starts, 2);
}

TEST(BlockingPool, JobsStartInQueueOrder) {
    TestPool test(1);
    // Needs no lock: the single worker is the only writer, and the vector is read after every
    // handle has given its result.
    auto order = std::make_shared<std::vector<int>>();
    std::vector<BlockingHandle<Unit>> handles;
    for (int i = 0; i < 20; ++i) handles.push_back(test.pool->spawn([order, i] { order->push_back(i); }));
    LocalExecutor executor;
    for (auto& handle : handles) EXPECT_TRUE(executor.block_on(std::move(handle)).ok());
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(*order, expected);
}

}  // namespace
}  // namespace vesk_async
