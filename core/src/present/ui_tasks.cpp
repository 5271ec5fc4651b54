/*
 * Runs asynchronous tasks on the user-interface thread, keyed by id in a table in the core state.
 * A spawned task is polled at once, and later wakes post another poll. While a task is polled its
 * table entry stays but is empty, which is how a nested wake, a cancellation and a shutdown
 * recognise a running task. Cleanup runs outside the table borrow, because it may come back into
 * these functions.
 */
#include "vesk/core/present/ui_tasks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/log.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core {
namespace {

constexpr const char* kTarget = "vesk_core::present";

// Carries only the id: waking posts the poll to the user-interface thread
// and never polls inline, whatever thread it fires on.
class TaskWake final : public vesk_async::WakeTarget {
public:
    explicit TaskWake(std::uint64_t id) : id_(id) {}
    void wake() override {
        // The job captures a copy of the id rather than this, so it stays valid if the wake target
        // is destroyed before the job runs.
        const std::uint64_t id = id_;
        vesk_reactive::post_main(vesk_reactive::Job([id] { present_task(id); }));
    }

private:
    std::uint64_t id_;
};

PresentState* live_executor() {
    CoreState* state = try_core_state();
    if (state == nullptr || state->present.shut_down) return nullptr;
    return &state->present;
}

// Removes every occurrence; answers whether there was one.
bool take_rewakes(PresentState& present, std::uint64_t id) {
    return std::erase(*present.rewake.borrow_mut(), id) != 0;
}

void finish(PresentState& present, std::uint64_t id) {
    present.tasks.borrow_mut()->erase(id);
    take_rewakes(present, id);
}

}  // namespace

void detail::contain_task_cleanup_failure() noexcept {
    if (vesk_process::log_enabled(vesk_process::Level::Warn)) {
        VESK_WARN(kTarget, "an async task panicked during shutdown; continuing task cleanup");
    }
    vesk_reactive::Runtime::recover_after_panic();
    vesk_process::run_panic_recovery_hook();
}

std::uint64_t spawn_ui_task(BoxedUiTask task) {
    PresentState* present = live_executor();
    if (present == nullptr || !task) return 0;
    const std::uint64_t id = present->next_task_id++;
    task->waker = vesk_async::Waker(std::make_shared<TaskWake>(id));
    BoxedUiTask older;
    {
        auto tasks = present->tasks.borrow_mut();
        older = std::exchange((*tasks)[id], std::move(task));
    }
    if (older) older->cleanup();
    // The first poll happens inside this call, so a task that is ready at once is already cleaned
    // up when its id is returned. An id of 0 means nothing was spawned.
    present_task(id);
    return id;
}

void present_task(std::uint64_t id) {
    PresentState* present = live_executor();
    if (present == nullptr) return;
    BoxedUiTask task;
    {
        auto tasks = present->tasks.borrow_mut();
        auto it = tasks->find(id);
        if (it == tasks->end()) return;
        task = std::move(it->second);
    }
    if (!task) {
        // Being polled further up the stack: that poll runs again.
        present->rewake.borrow_mut()->push_back(id);
        return;
    }
    // Wakes that arrive during a poll are folded together: if the id was pushed twice,
    // take_rewakes removes both and the task is polled once more, not twice.
    while (true) {
        bool ready = false;
        try {
            ready = task->poll(task->waker);
        } catch (...) {
            // The failure travels on to whoever called us, without leaving
            // an empty entry that later wakes would only pile up against.
            finish(*present, id);
            task.reset();
            throw;
        }
        if (ready) {
            finish(*present, id);
            task->cleanup();
            return;
        }
        if (!take_rewakes(*present, id)) break;
    }
    {
        // A missing entry means forget_presentation or shutdown_ui_tasks removed it during the
        // poll. Both leave cleanup of a running task to this function, which still owns it.
        auto tasks = present->tasks.borrow_mut();
        auto it = tasks->find(id);
        if (it != tasks->end()) {
            it->second = std::move(task);
            return;
        }
    }
    // Cancelled while it ran.
    task->cleanup();
}

void forget_presentation(std::uint64_t id) {
    CoreState* state = try_core_state();
    if (state == nullptr) return;
    BoxedUiTask task;
    {
        auto tasks = state->present.tasks.borrow_mut();
        auto it = tasks->find(id);
        if (it == tasks->end()) return;
        task = std::move(it->second);
        tasks->erase(it);
    }
    if (task) task->cleanup();
}

void shutdown_ui_tasks() {
    CoreState* state = try_core_state();
    if (state == nullptr || state->present.shut_down) return;
    // Set before any cleanup, so a spawn or wake coming from one is turned away by live_executor.
    state->present.shut_down = true;
    std::unordered_map<std::uint64_t, BoxedUiTask> taken;
    taken.swap(*state->present.tasks.borrow_mut());
    state->present.rewake.borrow_mut()->clear();
    for (auto& [id, task] : taken) {
        if (!task) continue;
        try {
            task->cleanup();
        } catch (...) {
            detail::contain_task_cleanup_failure();
        }
        task.reset();
    }
}

// Counts a task that is being polled too, since its empty entry stays in the table.
std::size_t pending_task_count() {
    CoreState* state = try_core_state();
    return state ? state->present.tasks.borrow()->size() : 0;
}

}  // namespace vesk_core
