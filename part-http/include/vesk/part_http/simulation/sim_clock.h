#pragma once
// The clock a simulated network runs on.
//
// `ManualSimClock` is for tests: time stands still until `advance`, which
// runs the due tasks on the caller's thread in deadline order (ties in the
// order they were scheduled), including tasks scheduled meanwhile that fall
// due within the advance. `TimerSimClock` follows the monotonic clock and
// runs tasks on the timer thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "vesk/async/once_function.h"

namespace vesk_part_http {

// Durations and instants of a simulation; sums saturate at the maximum.
using SimDuration = std::chrono::nanoseconds;

SimDuration saturating_add(SimDuration a, SimDuration b);

class SimClock {
public:
    virtual ~SimClock() = default;
    // A monotonic instant since the clock's own origin.
    virtual SimDuration now() = 0;
    // Runs `task` once, on a thread of the clock's choosing, after `delay`.
    virtual void schedule(SimDuration delay, vesk_async::OnceFunction<void()> task) = 0;
};

class ManualSimClock final : public SimClock {
public:
    SimDuration now() override;
    void schedule(SimDuration delay, vesk_async::OnceFunction<void()> task) override;

    // Moves time forward by `by`, running every task due by then.
    void advance(SimDuration by);
    // Tasks not yet run.
    std::size_t pending() const;

private:
    struct Entry {
        SimDuration deadline;
        std::uint64_t order;
        // Kept in a side vector: priority_queue elements are const.
        std::size_t slot;
        bool operator>(const Entry& other) const {
            return deadline != other.deadline ? deadline > other.deadline : order > other.order;
        }
    };

    mutable std::mutex mutex_;
    SimDuration now_{0};
    std::uint64_t next_order_ = 0;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
    std::vector<vesk_async::OnceFunction<void()>> tasks_;
    std::vector<std::size_t> free_slots_;
};

class TimerSimClock final : public SimClock {
public:
    TimerSimClock();
    SimDuration now() override;
    void schedule(SimDuration delay, vesk_async::OnceFunction<void()> task) override;

private:
    const std::chrono::steady_clock::time_point origin_;
};

}  // namespace vesk_part_http
