/*
 * Gives the simulation its time, either from a counter moved by hand or from the steady clock and
 * real timers. On the manual clock, scheduling only stores a task, and nothing runs until a caller
 * advances time; due tasks then run on that caller's thread. Its lock guards the time, queue and
 * task slots, and is released around each task.
 */
#include "vesk/part_http/simulation/sim_clock.h"

#include <limits>

#include "vesk/async/timer.h"

namespace vesk_part_http {

SimDuration saturating_add(SimDuration a, SimDuration b) {
    using Rep = SimDuration::rep;
    Rep sum;
    // Two values can only overflow when their signs agree, so the sign of `b` alone tells which
    // limit was passed.
    if (__builtin_add_overflow(a.count(), b.count(), &sum))
        return SimDuration(b.count() > 0 ? std::numeric_limits<Rep>::max() : std::numeric_limits<Rep>::min());
    return SimDuration(sum);
}

SimDuration ManualSimClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualSimClock::schedule(SimDuration delay, vesk_async::OnceFunction<void()> task) {
    std::lock_guard lock(mutex_);
    if (delay < SimDuration::zero()) delay = SimDuration::zero();
    std::size_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
        tasks_[slot] = std::move(task);
    } else {
        slot = tasks_.size();
        tasks_.push_back(std::move(task));
    }
    queue_.push(Entry{saturating_add(now_, delay), next_order_++, slot});
}

void ManualSimClock::advance(SimDuration by) {
    SimDuration target;
    {
        std::lock_guard lock(mutex_);
        // Fixed once, before any task runs. From 0, advancing by 10 runs a task due at 4; if that
        // one schedules another with delay 5, it is due at 9 and runs in the same call, while
        // delay 7 gives 11 and stays queued.
        target = saturating_add(now_, by < SimDuration::zero() ? SimDuration::zero() : by);
    }
    while (true) {
        vesk_async::OnceFunction<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || queue_.top().deadline > target) {
                // A task may have advanced the clock past `target` itself.
                if (target > now_) now_ = target;
                return;
            }
            const Entry entry = queue_.top();
            queue_.pop();
            if (entry.deadline > now_) now_ = entry.deadline;
            task = std::move(tasks_[entry.slot]);
            free_slots_.push_back(entry.slot);
        }
        // Run without the lock: a task schedules more.
        if (task) std::move(task)();
    }
}

std::size_t ManualSimClock::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

TimerSimClock::TimerSimClock() : origin_(std::chrono::steady_clock::now()) {}

SimDuration TimerSimClock::now() {
    return std::chrono::duration_cast<SimDuration>(std::chrono::steady_clock::now() - origin_);
}

void TimerSimClock::schedule(SimDuration delay, vesk_async::OnceFunction<void()> task) {
    // Clamped so the deadline cannot leave the timer's range.
    const SimDuration limit = vesk_async::kLongestTimerDelay;
    vesk_async::schedule_timer(delay > limit ? limit : delay, std::move(task));
}

}  // namespace vesk_part_http
