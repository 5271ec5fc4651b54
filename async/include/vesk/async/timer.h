#pragma once
// The timer thread: callbacks that run once after a delay.
//
//     TimerId id = schedule_timer(std::chrono::seconds(30), [weak] {
//         if (auto exchange = weak.lock()) exchange->time_out();
//     });
//     cancel_timer(id);
//
// Every callback of the process-wide service runs on one thread,
// "vesk-timers", started by the first `schedule_timer` and never stopped.
// Callbacks run one after another, outside the service's lock, so a callback
// may schedule or cancel timers; a slow callback delays every later one.
// Timers due at the same instant fire in the order they were scheduled.
//
// A callback that throws is logged at error level under
// "vesk_async::timers" and the thread goes on with the next timer.
//
// Cancelling drops the callback on the cancelling thread, after the
// service's lock is released, so its captured state may itself schedule or
// cancel timers when it is destroyed. A cancelled timer's queue entry stays
// until its deadline and is then discarded (the thread is not woken early).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vesk/async/once_function.h"
#include "vesk/async/thread.h"

namespace vesk_async {

// A timer's identifier: handed out in increasing order from 1, never reused.
using TimerId = std::uint64_t;

struct TimerServiceOptions {
    // The monotonic clock the deadlines are read from; tests freeze it.
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    ThreadStarter start_thread = start_named_thread;
};

class TimerService : public std::enable_shared_from_this<TimerService> {
    struct Key {};

public:
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<TimerService> create(TimerServiceOptions options = {});

    // The process-wide service; never destroyed.
    static TimerService& global();

    // Schedules `callback` to run once on the timer thread after `delay` (a
    // negative delay counts as zero). A deadline past the clock's range is a
    // fatal error, "overflow when adding duration to instant". When the
    // timer thread cannot be started the callback stays queued and the next
    // `schedule` tries again.
    TimerId schedule(std::chrono::nanoseconds delay, OnceFunction<void()> callback);

    // Drops the timer's callback unless it has run. Unknown, fired and
    // already cancelled identifiers are accepted and change nothing.
    void cancel(TimerId id);

    // Ends the timer thread after its current callback and drops every
    // pending callback; waits until the thread has left its loop. Called
    // from a callback, it cannot wait for its own thread: it returns, and
    // the thread leaves its loop when that callback returns. For services
    // that tests create; the process-wide one is never shut down.
    void shutdown();

    TimerService(Key, TimerServiceOptions options) : options_(std::move(options)) {}

private:
    struct Entry {
        Clock::time_point deadline;
        TimerId id;
        // The heap is a max-heap: "greater" entries come out last.
        bool operator<(const Entry& other) const {
            if (deadline != other.deadline) return deadline > other.deadline;
            return id > other.id;
        }
    };

    void timer_thread_main();

    const TimerServiceOptions options_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable stopped_cv_;
    std::priority_queue<Entry> queue_;
    std::unordered_map<TimerId, OnceFunction<void()>> callbacks_;
    std::thread::id timer_thread_;  // set when the thread enters its loop
    TimerId last_id_ = 0;
    bool started_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
};

// The longest delay a caller whose durations may mean "no limit" hands to
// `schedule`: a century, far inside the clock's range, so that such a
// delay never reaches the overflow above.
inline constexpr std::chrono::nanoseconds kLongestTimerDelay = std::chrono::hours(24 * 365 * 100);

// The process-wide service's `schedule` and `cancel`.
TimerId schedule_timer(std::chrono::nanoseconds delay, OnceFunction<void()> callback);
void cancel_timer(TimerId id);

}  // namespace vesk_async
