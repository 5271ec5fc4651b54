#pragma once
// Runnable: one spawned future and its scheduling state, the building block
// of every executor (the test executor in local_executor.h, the
// user-interface task executor of the core).
//
// An executor implements `Scheduler`, creates a Runnable per spawned future
// and keeps it in its set of live tasks. A Runnable is its own wake target:
// waking it posts it to its scheduler at most once until it runs, and a wake
// that arrives while it runs makes it post itself again when that poll ends
// (never a nested poll). The executor calls `run()` for each posted Runnable
// on its own thread.
//
// States: idle -> scheduled (woken) -> running -> idle, or scheduled again
// when woken while running, or finished. `cancel()` finishes it without
// polling. Finishing drops the future at once, on the executor's thread,
// which breaks the reference cycle future -> stored waker -> Runnable.
// Wakes of a finished Runnable do nothing.
//
// Executors must cancel their live Runnables when they are destroyed, so a
// task that waits forever does not leak its future.
//
// An executor over a main loop, in outline (the core's user-interface
// executor has this shape):
//
//     class MainLoopScheduler final : public Scheduler {
//         void schedule(std::shared_ptr<Runnable> runnable) override {
//             post_main([runnable] { vesk_process::ffi_guard([&] { runnable->run(); }); });
//         }
//     };
//     auto runnable = Runnable::create(scheduler, std::move(task));
//     live_tasks.push_back(runnable);   // cancelled when the executor goes
//     runnable->schedule_first_poll();

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "vesk/async/future.h"

namespace vesk_async {

class Runnable;

// Where a woken Runnable is posted. `schedule` is called from any thread,
// possibly from inside a poll of another task of the same executor; it must
// only queue the Runnable, never run it inline.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void schedule(std::shared_ptr<Runnable> runnable) = 0;
};

class Runnable final : public WakeTarget, public std::enable_shared_from_this<Runnable> {
    struct Key {};

public:
    // A spawned future has no result to hand back: its Output is Unit.
    template <Future F>
        requires std::is_same_v<FutureOutput<F>, Unit>
    static std::shared_ptr<Runnable> create(std::shared_ptr<Scheduler> scheduler, F future) {
        return std::make_shared<Runnable>(
            Key{}, std::move(scheduler),
            std::make_unique<ErasedFuture<std::remove_cvref_t<F>>>(std::move(future)));
    }

    // Posts the Runnable for its first poll.
    void schedule_first_poll() { wake(); }

    // Polls the future once, on the executor's thread. The Runnable must have
    // been posted; a finished one is skipped. When the poll throws, the
    // Runnable is finished (its future dropped) and the exception propagates
    // to the executor, which is the containment point.
    void run();

    // Finishes the Runnable without polling, dropping its future. Executor
    // thread only, never during `run()`.
    void cancel();

    bool is_finished() const { return state_.load(std::memory_order_acquire) == kFinished; }

    // Thread-safe; see the class comment.
    void wake() override;

    // Implementation detail of `create` (make_shared needs it public).
    struct ErasedBase {
        virtual ~ErasedBase() = default;
        virtual bool poll(const Waker& waker) = 0;
    };
    Runnable(Key, std::shared_ptr<Scheduler> scheduler, std::unique_ptr<ErasedBase> future)
        : scheduler_(std::move(scheduler)), future_(std::move(future)) {}

private:
    template <typename F>
    struct ErasedFuture final : ErasedBase {
        explicit ErasedFuture(F f) : future(std::move(f)) {}
        bool poll(const Waker& waker) override { return future.poll(waker).has_value(); }
        F future;
    };

    enum : std::uint8_t { kIdle, kScheduled, kRunning, kRunningWoken, kFinished };

    void finish();

    std::atomic<std::uint8_t> state_{kIdle};
    std::shared_ptr<Scheduler> scheduler_;
    std::unique_ptr<ErasedBase> future_;  // touched only on the executor's thread
};

}  // namespace vesk_async
