#pragma once
// The blocking pool: running blocking work off the user-interface thread.
//
//     BlockingHandle<Tile> handle = spawn_blocking([bytes] { return decode_tile(bytes); });
//     Result<Tile, BlockingError> tile = co_await handle;
//
// `spawn_blocking` queues a job on the process-wide pool of "vesk-blocking"
// threads and returns a `BlockingHandle`, a future that yields the job's
// value or a `BlockingError`. The pool starts a worker whenever the queued
// jobs outnumber the idle workers, up to a bound of the machine's
// parallelism clamped to 4..32; a worker that has waited 2 seconds without
// work ends, so an idle application keeps no pool threads. Jobs start in the
// order they were queued.
//
// An exception escaping the function (a fatal error included) is contained
// by the job and yields `Panicked`; the worker goes on. When no worker can be
// started and none is alive, the job is dropped unrun and the handle yields
// `NeverRan`.
//
// Dropping a handle before its job started cancels the job (the function is
// never called); dropping it later only discards the result. A handle
// yields its result once: polled again after that it yields `NeverRan`.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "vesk/async/future.h"
#include "vesk/async/once_function.h"
#include "vesk/async/thread.h"
#include "vesk/process/result.h"

namespace vesk_async {

enum class BlockingError {
    Panicked,  // "the blocking job panicked"
    NeverRan,  // "the blocking job never ran: no pool thread could start"
};

std::string_view to_string(BlockingError error);

namespace detail {

// The result slot shared by a job and its handle.
template <typename T>
struct Oneshot {
    std::mutex mutex;
    std::optional<vesk_process::Result<T, BlockingError>> slot;
    Waker waker;
    bool closed = false;

    // Stores the result (or only closes, with nothing) and wakes the waiting
    // task after unlocking.
    void finish(std::optional<vesk_process::Result<T, BlockingError>> result) {
        Waker to_wake;
        std::optional<vesk_process::Result<T, BlockingError>> replaced;
        {
            std::lock_guard lock(mutex);
            if (result) {
                replaced = std::move(slot);
                slot = std::move(result);
            }
            closed = true;
            to_wake = std::move(waker);
            waker = Waker();
        }
        to_wake.wake();
    }
};

// The job's side of a one-shot result. Dropped without sending, it closes the
// slot so the waiting handle sees `NeverRan`.
template <typename T>
class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<Oneshot<T>> state) : state_(std::move(state)) {}
    OneshotSender(OneshotSender&& other) noexcept
        : state_(std::move(other.state_)), completed_(other.completed_) {}
    OneshotSender& operator=(OneshotSender&&) = delete;
    ~OneshotSender() {
        if (state_ && !completed_) state_->finish(std::nullopt);
    }

    void send(vesk_process::Result<T, BlockingError> result) {
        state_->finish(std::move(result));
        completed_ = true;
    }

private:
    std::shared_ptr<Oneshot<T>> state_;
    bool completed_ = false;
};

template <typename F>
using BlockingValue =
    std::conditional_t<std::is_void_v<std::invoke_result_t<F&&>>, Unit, std::invoke_result_t<F&&>>;

}  // namespace detail

template <typename T>
class [[nodiscard]] BlockingHandle {
public:
    using Output = vesk_process::Result<T, BlockingError>;

    BlockingHandle(std::shared_ptr<detail::Oneshot<T>> state,
                   std::shared_ptr<std::atomic<bool>> cancelled)
        : state_(std::move(state)), cancelled_(std::move(cancelled)) {}
    BlockingHandle(BlockingHandle&& other) noexcept = default;
    BlockingHandle& operator=(BlockingHandle&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
            cancelled_ = std::move(other.cancelled_);
        }
        return *this;
    }
    BlockingHandle(const BlockingHandle&) = delete;
    BlockingHandle& operator=(const BlockingHandle&) = delete;
    ~BlockingHandle() { release(); }

    Poll<Output> poll(const Waker& waker) {
        if (!state_) return Output(vesk_process::Err(BlockingError::NeverRan));  // moved from
        Waker replaced;  // released after the lock
        std::lock_guard lock(state_->mutex);
        if (state_->slot) {
            Output result = std::move(*state_->slot);
            state_->slot.reset();
            return result;
        }
        if (!state_->closed) {
            replaced = std::exchange(state_->waker, waker);
            return kPending;
        }
        return Output(vesk_process::Err(BlockingError::NeverRan));
    }

private:
    void release() {
        if (!state_) return;
        cancelled_->store(true, std::memory_order_relaxed);
        Waker stored;
        {
            std::lock_guard lock(state_->mutex);
            stored = std::exchange(state_->waker, Waker());
        }
        state_.reset();
        cancelled_.reset();
    }

    std::shared_ptr<detail::Oneshot<T>> state_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

struct BlockingPoolOptions {
    std::size_t max_threads = 4;
    std::chrono::milliseconds idle_timeout{2000};
    ThreadStarter start_thread = start_named_thread;
};

// A pool of worker threads. The process uses one, `BlockingPool::global()`;
// tests create their own to control its bound, idle time-out and thread
// creation. A pool lives as long as its workers or its last owner.
class BlockingPool : public std::enable_shared_from_this<BlockingPool> {
    struct Key {};

public:
    struct Stats {
        std::size_t running = 0;  // live workers
        std::size_t idle = 0;     // workers waiting for work
        std::size_t queued = 0;   // jobs not yet started
    };

    static std::shared_ptr<BlockingPool> create(BlockingPoolOptions options);

    // The process-wide pool, created by its first use with
    // `max_threads_for(std::thread::hardware_concurrency())`; never destroyed.
    static BlockingPool& global();

    // The reported parallelism clamped to 4..32; 0 (unknown) gives 4.
    static std::size_t max_threads_for(unsigned reported_parallelism);

    // Queues `job`, starting a worker when the queued jobs outnumber the idle
    // workers and the bound allows. A job must not throw.
    void submit(OnceFunction<void()> job);

    template <typename F>
    BlockingHandle<detail::BlockingValue<F>> spawn(F function);

    Stats stats() const;

    BlockingPool(Key, BlockingPoolOptions options) : options_(std::move(options)) {}

private:
    void blocking_worker_main();

    const BlockingPoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<OnceFunction<void()>> queue_;
    std::size_t running_ = 0;
    std::size_t idle_ = 0;
};

// Submits `job` to the process-wide pool.
void blocking_pool_submit(OnceFunction<void()> job);

template <typename F>
BlockingHandle<detail::BlockingValue<F>> BlockingPool::spawn(F function) {
    using T = detail::BlockingValue<F>;
    auto state = std::make_shared<detail::Oneshot<T>>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    submit([function = std::move(function), sender = detail::OneshotSender<T>(state),
            cancelled]() mutable {
        if (cancelled->load(std::memory_order_relaxed)) return;  // drops the function unrun
        std::optional<vesk_process::Result<T, BlockingError>> result;
        // The job is the containment point for everything the function
        // throws, fatal errors included: the worker must go on.
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&&>>) {
                std::move(function)();
                result.emplace(Unit{});
            } else {
                result.emplace(std::move(function)());
            }
        } catch (...) {
            result.emplace(vesk_process::Err(BlockingError::Panicked));
        }
        sender.send(std::move(*result));
    });
    return BlockingHandle<T>(std::move(state), std::move(cancelled));
}

// Runs `function` on the process-wide blocking pool.
template <typename F>
BlockingHandle<detail::BlockingValue<F>> spawn_blocking(F function) {
    return BlockingPool::global().spawn(std::move(function));
}

}  // namespace vesk_async

template <>
struct fmt::formatter<vesk_async::BlockingError> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(vesk_async::BlockingError error, Context& context) const {
        return fmt::formatter<std::string_view>::format(vesk_async::to_string(error), context);
    }
};
