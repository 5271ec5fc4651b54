#pragma once
// Posters: how any thread hands work to the user-interface thread.
//
// Two process-wide, set-once slots, filled by the core at launch: the main
// poster runs a job as soon as the main loop is idle; the delayed poster
// calls a DelayedTaskHandle after a delay. The first installation wins for
// the life of the process; a later one is dropped. Posting before the slot
// is filled is a fatal error and drops the work.
//
// Delayed tasks wait in one process-wide registry. When a handle is called
// (on the user-interface thread) it runs its own task and, on the same pass,
// every other task registered from the calling thread whose deadline has
// passed, earliest deadline first, equal deadlines in registration order.
// Every task runs exactly once. Tasks always run with the registry unlocked,
// so a task may post further tasks.
//
// All functions here may be called from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "vesk/reactive/unique_function.h"

namespace vesk_reactive {

using Job = UniqueFunction<void()>;

// Called once, on the user-interface thread, by the delayed poster's timer.
// Calling it runs run_due_delayed_tasks; dropping it uncalled leaves the task
// registered (a later handle of its thread may still run it).
class DelayedTaskHandle {
public:
    DelayedTaskHandle(std::uint64_t id, std::chrono::steady_clock::time_point deadline)
        : id_(id), deadline_(deadline) {}
    DelayedTaskHandle(DelayedTaskHandle&& other) noexcept
        : id_(other.id_), deadline_(other.deadline_), armed_(std::exchange(other.armed_, false)) {}
    DelayedTaskHandle& operator=(DelayedTaskHandle&& other) noexcept {
        id_ = other.id_;
        deadline_ = other.deadline_;
        armed_ = std::exchange(other.armed_, false);
        return *this;
    }

    std::uint64_t id() const { return id_; }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

    // One-shot: a second call does nothing.
    void operator()();

private:
    std::uint64_t id_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = true;
};

// Takes a job and arranges for it to run once on the user-interface thread.
using MainPoster = std::function<void(Job)>;
// Takes a delay in milliseconds and a handle, and arranges for the handle to
// be called once on the user-interface thread after the delay.
using DelayedPoster = std::function<void(std::uint32_t, DelayedTaskHandle)>;

// Whether the slot was empty (the poster is now installed).
bool install_main_poster(MainPoster poster);
bool install_delayed_poster(DelayedPoster poster);
bool main_poster_installed();

// Fatal "vesk-reactive: no main poster installed (backend not started)" when
// none is installed. Returns without waiting for the job.
void post_main(Job job);

// Registers `task` and hands its handle to the delayed poster; fatal "vesk-
// reactive: no delayed poster installed (backend not started)" when none is
// installed.
void post_delayed(std::uint32_t delay_ms, Job task);

DelayedTaskHandle register_delayed_task(std::uint32_t delay_ms, Job task);

namespace detail {
// register_delayed_task with the deadline given: lets tests make deadlines
// equal.
DelayedTaskHandle register_delayed_task_at(std::chrono::steady_clock::time_point deadline, Job task);
}  // namespace detail

// Runs the task `id` (when still registered) and the due tasks of the
// calling thread: those whose deadline is at or before the later of now and
// `deadline`.
void run_due_delayed_tasks(std::uint64_t id, std::chrono::steady_clock::time_point deadline);

}  // namespace vesk_reactive
