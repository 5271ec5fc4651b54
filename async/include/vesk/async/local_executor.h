#pragma once
// LocalExecutor: a minimal single-thread executor. It runs spawned tasks on
// the thread that calls `run_until_idle` or `block_on`; tasks may be woken
// from any thread. Tests use it to drive tasks; a worker thread may use
// `block_on` to wait for a future.
//
//     LocalExecutor executor;
//     auto value = executor.block_on(spawn_blocking([] { return 6 * 7; }));
//
// Destroying the executor cancels the tasks that have not finished (their
// futures are dropped on the destroying thread); later wakes of them do
// nothing. An exception thrown by a task's poll finishes that task and
// propagates out of `run_until_idle` or `block_on`.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk/async/future.h"
#include "vesk/async/runnable.h"

namespace vesk_async {

namespace detail {

class LocalQueue final : public Scheduler {
public:
    explicit LocalQueue(std::chrono::nanoseconds watch) : watch_(watch) {}

    void schedule(std::shared_ptr<Runnable> runnable) override;

    // The root future of `block_on` is polled directly, not as a Runnable;
    // its waker sets this flag.
    void wake_root();

    // Takes the first posted Runnable, or nothing.
    std::shared_ptr<Runnable> take_ready();
    // Waits until a Runnable is posted or the root is woken; consumes the
    // root wake and returns whether there was one. It first watches for a
    // wake for a moment (not on one processor) and sleeps only after that.
    bool wait_for_work();
    // How many times `wait_for_work` slept.
    std::size_t sleeps();
    bool take_root_wake();

    // Keeps the Runnable for cancelling; false once the queue is closed.
    bool add_live(std::shared_ptr<Runnable> runnable);
    // Drops every finished Runnable from the live list.
    void forget_finished();
    // A Runnable finished: the live list is swept once as many have finished
    // as half its length, so a sweep's cost is shared by the tasks it drops
    // (a sweep per task made many short tasks quadratic). A finished
    // Runnable has dropped its future already; only its shell waits.
    void note_finished();
    std::size_t live_count();
    // Live-list entries the sweeps have looked at so far.
    std::size_t swept_entries();
    // Closes the queue and hands back every live Runnable for cancelling.
    std::vector<std::shared_ptr<Runnable>> close();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Runnable>> ready_;
    std::vector<std::shared_ptr<Runnable>> live_;
    bool root_woken_ = false;
    bool closed_ = false;
    std::size_t sleeps_ = 0;
    std::size_t finished_unswept_ = 0;
    std::size_t swept_entries_ = 0;
    // Raised by a wake after it let go of the lock, read without it: the
    // watch's signal to stop and take the lock.
    std::atomic<bool> woken_hint_{false};
    const std::chrono::nanoseconds watch_;
};

class RootWake final : public WakeTarget {
public:
    explicit RootWake(std::shared_ptr<LocalQueue> queue) : queue_(std::move(queue)) {}
    void wake() override { queue_->wake_root(); }

private:
    std::shared_ptr<LocalQueue> queue_;
};

}  // namespace detail

// How long `block_on` watches for a wake before it sleeps. A thread blocked
// on an answer another thread computes (an HTTP exchange on its worker, a
// blocking job) often gets it within this, and then neither side pays for
// a sleep and a wake-up in the kernel, which on a loopback request cost
// about as much as the request's own work. It covers a loopback exchange's
// whole round trip on a loaded machine (100 µs did not: the watching
// thread shares the processors with the worker and the server); a longer
// wait costs this much of one processor before the thread sleeps.
inline constexpr std::chrono::microseconds kBlockOnWatch{250};

class LocalExecutor {
public:
    LocalExecutor() : LocalExecutor(kBlockOnWatch) {}
    // With a watch of its own (zero: sleep at once).
    explicit LocalExecutor(std::chrono::nanoseconds watch) : queue_(std::make_shared<detail::LocalQueue>(watch)) {}
    LocalExecutor(const LocalExecutor&) = delete;
    LocalExecutor& operator=(const LocalExecutor&) = delete;
    ~LocalExecutor();

    // Adds a task; its first poll happens in the next `run_until_idle` or
    // `block_on` on this executor. A task spawned while the executor is
    // being destroyed (by a future dropped then) is dropped at once: nothing
    // would poll it, and it would keep itself alive through its own waker.
    template <Future F>
        requires std::is_same_v<FutureOutput<F>, Unit>
    void spawn(F future) {
        auto runnable = Runnable::create(queue_, std::move(future));
        if (!queue_->add_live(runnable)) {
            runnable->cancel();
            return;
        }
        runnable->schedule_first_poll();
    }

    // Polls posted tasks until none is posted; returns the number of polls.
    std::size_t run_until_idle();

    // Polls `future` on this thread until it is ready, running spawned tasks
    // in between and sleeping while nothing is posted or woken.
    template <Future F>
    FutureOutput<F> block_on(F future) {
        Waker waker(std::make_shared<detail::RootWake>(queue_));
        bool poll_root = true;
        for (;;) {
            if (poll_root || queue_->take_root_wake()) {
                if (auto output = future.poll(waker)) return std::move(*output);
            }
            run_until_idle();
            poll_root = queue_->wait_for_work();
        }
    }

    // Spawned tasks that have neither finished nor been cancelled.
    std::size_t live_tasks();
    // Entries of its live list looked at to drop finished tasks: the cost of
    // that bookkeeping, which stays in proportion to the tasks run.
    std::size_t swept_entries() { return queue_->swept_entries(); }

    // How many times `block_on` slept waiting for a wake.
    std::size_t sleeps() { return queue_->sleeps(); }

private:
    std::shared_ptr<detail::LocalQueue> queue_;
};

}  // namespace vesk_async
