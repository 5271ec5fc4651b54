#pragma once
// The user-interface task executor: futures polled on the user-interface
// thread, addressed by an id so that a waker carries nothing but the id and
// cancelling is removing the id.
//
// A task is polled once when it is spawned and again each time its waker
// fires. A waker may fire on any thread; all it does is post a job through
// the main poster that polls the task (fatal when no main poster is
// installed). Polls are never re-entered: a wake while the task is being
// polled is recorded, and the outer poll runs again before it returns.
//
// A future that wants to release what it holds in a way that may fail gives
// itself a member `void cleanup()`; the executor calls it before dropping
// the future, so a failure there never escapes a destructor.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "vesk/async/future.h"
#include "vesk/core/present/present_state.h"
#include "vesk/process/ffi_guard.h"

namespace vesk_core {

namespace detail {

// Logs the failure of a task's cleanup under "vesk_core::present" and puts
// the reactive runtime and the application back into a usable state.
void contain_task_cleanup_failure() noexcept;

template <vesk_async::Future F>
class FutureTask final : public UiTask {
public:
    explicit FutureTask(F future) : future_(std::move(future)) {}
    ~FutureTask() override {
        if (!future_) return;
        try {
            cleanup();
        } catch (...) {
            contain_task_cleanup_failure();
        }
    }

    bool poll(const vesk_async::Waker& waker) override { return future_->poll(waker).has_value(); }

    void cleanup() override {
        if (!future_) return;
        std::optional<F> future = std::exchange(future_, std::nullopt);
        if constexpr (requires(F& f) { f.cleanup(); }) future->cleanup();
    }

private:
    std::optional<F> future_;
};

}  // namespace detail

// Spawns a boxed task: 0 (and the task dropped unpolled) when the thread's
// core record is gone or the executor is shut down; otherwise the new id,
// after one poll.
std::uint64_t spawn_ui_task(BoxedUiTask task);

template <vesk_async::Future F>
std::uint64_t spawn_ui_task(F future) {
    return spawn_ui_task(BoxedUiTask(std::make_unique<detail::FutureTask<F>>(std::move(future))));
}

// Polls the task once (again while it was woken during its poll).
void present_task(std::uint64_t id);
// Cancels the task; an unknown id is ignored. A task being polled is dropped
// when its poll ends.
void forget_presentation(std::uint64_t id);
// Stops the executor for good and drops every task, containing failures of
// their cleanups.
void shutdown_ui_tasks();
// Tasks in the table, those being polled included.
std::size_t pending_task_count();

}  // namespace vesk_core
