#pragma once
// Task<T>: a C++20 coroutine that is itself a future.
//
//     Task<Tile> load_tile(TileKey key) {
//         auto bytes = co_await spawn_blocking([key] { return read_tile(key); });
//         if (!bytes) co_return Tile::missing(key);
//         co_return decode(*bytes);
//     }
//
// A Task is lazy: its body starts at its first poll. Polling resumes the body
// until it suspends on a future that is not ready or finishes. Whoever polls
// the task (an executor, or an enclosing task that awaits it) supplies the
// waker, and that waker is handed to the future the body is waiting on.
//
// Inside a Task body `co_await` accepts any `Future` (future.h), including
// other Tasks, and nothing else. An lvalue future is polled in place (it
// must outlive the co_await); an rvalue future is moved into the coroutine
// frame for the duration of the await. Each co_await polls its future at
// once; when the future is pending the body stays suspended, and later polls
// of the Task poll that same future again, resuming the body only once it is
// ready. A spurious wake therefore costs one poll of the innermost future.
//
// Ownership and cancellation: the Task object owns the coroutine frame.
// Destroying a Task (finished or not) destroys the frame and, with it, every
// future the body is waiting on, each of which clears its waker and cancels
// what it waits for where that future's contract says so.
//
// Exceptions: an exception escaping the body is rethrown from the poll that
// finishes the task; an exception thrown by an awaited future's poll is
// rethrown at the co_await inside the body.
//
// Tasks are lazy, so their parameters are what they keep: take them by value.
// A reference parameter, or a capture of a coroutine lambda (the closure is
// usually a temporary gone before the first poll), dangles by the time the
// body runs. Write coroutine lambdas without captures and pass what they
// need as parameters.
//
// Rule for bodies: nothing stays borrowed across a co_await. Do not keep
// references into the element tree, the reactive runtime or other per-thread
// state over a suspension; fetch them again after it.
//
// Polling a Task after it returned its output, or after it rethrew, is a
// fatal error. So is polling it from inside its own poll, which a task that
// awaits itself (directly or through a cycle of tasks) does: the fatal is
// raised at that co_await and finishes every task of the cycle.

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "vesk/async/future.h"
#include "vesk/process/fatal.h"

namespace vesk_async {

template <typename T = void>
class Task;

namespace detail {

// The co_await that a task body is suspended on; polled again by Task::poll.
class PendingAwait {
public:
    // Polls the awaited future once more; true when the body may resume.
    virtual bool repoll(const Waker& waker) = 0;

protected:
    ~PendingAwait() = default;
};

struct TaskPromiseBase {
    const Waker* waker = nullptr;      // the waker of the poll in progress
    PendingAwait* pending = nullptr;   // what the suspended body waits on
    bool polling = false;              // a poll of this task is under way
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

// F is `X&` for an lvalue future (polled in place) or `X` for an rvalue one
// (owned by this awaiter, which lives in the coroutine frame).
template <typename F>
class FutureAwaiter final : public PendingAwait {
public:
    using Output = FutureOutput<F>;

    explicit FutureAwaiter(F&& future) : future_(std::forward<F>(future)) {}
    FutureAwaiter(const FutureAwaiter&) = delete;
    FutureAwaiter& operator=(const FutureAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }

    // Polls with the current poll's waker; an exception from this first poll
    // propagates into the body at the co_await by the language's rules.
    template <typename Promise>
        requires std::is_base_of_v<TaskPromiseBase, Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        TaskPromiseBase& promise = handle.promise();
        if (poll_once(*promise.waker)) return false;
        promise.pending = this;
        return true;
    }

    bool repoll(const Waker& waker) override {
        // A failing later poll resumes the body, which rethrows at its
        // co_await; this transports the exception, it does not contain it.
        try {
            return poll_once(waker);
        } catch (...) {
            error_ = std::current_exception();
            return true;
        }
    }

    Output await_resume() {
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return std::move(*result_);
    }

private:
    bool poll_once(const Waker& waker) {
        Poll<Output> polled = future_.poll(waker);
        if (!polled) return false;
        result_.emplace(std::move(*polled));
        return true;
    }

    F future_;
    std::optional<Output> result_;
    std::exception_ptr error_;
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    template <typename U>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
    template <Future F>
    FutureAwaiter<F> await_transform(F&& future) {
        return FutureAwaiter<F>(std::forward<F>(future));
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    template <Future F>
    FutureAwaiter<F> await_transform(F&& future) {
        return FutureAwaiter<F>(std::forward<F>(future));
    }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Output = std::conditional_t<std::is_void_v<T>, Unit, T>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // Runs the body until it waits on a pending future or finishes.
    Poll<Output> poll(const Waker& waker) {
        if (!handle_ || handle_.done())
            vesk_process::fatal("vesk-async: a task was polled after it finished");
        promise_type& promise = handle_.promise();
        // Resuming a coroutine from inside its own resumption runs on in a
        // frame that is mid-await.
        if (promise.polling)
            vesk_process::fatal(
                "vesk-async: a task was polled from inside its own poll (it awaits itself, directly or "
                "through other tasks)");
        struct Polling {
            bool& flag;
            explicit Polling(bool& f) : flag(f) { flag = true; }
            ~Polling() { flag = false; }
        };
        {
            Polling polling(promise.polling);
            if (promise.pending != nullptr) {
                if (!promise.pending->repoll(waker)) return kPending;
                promise.pending = nullptr;
            }
            promise.waker = &waker;
            handle_.resume();
            promise.waker = nullptr;
        }
        if (!handle_.done()) return kPending;
        if (promise.exception) std::rethrow_exception(std::exchange(promise.exception, nullptr));
        if constexpr (std::is_void_v<T>) {
            return Unit{};
        } else {
            return std::move(*promise.value);
        }
    }

    bool is_finished() const { return handle_ && handle_.done(); }

private:
    friend promise_type;
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    void reset() {
        if (handle_) std::exchange(handle_, {}).destroy();
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace vesk_async
