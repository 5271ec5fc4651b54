#pragma once
// A timer service on a clock that moves only when the test says, for tests
// of deadlines and time-outs that must not wait in real time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "vesk/async/timer.h"

namespace vesk_testing {

class FrozenTimers {
public:
    FrozenTimers() : service(vesk_async::TimerService::create({.now = [this] { return now(); }})) {}
    ~FrozenTimers() { service->shutdown(); }
    FrozenTimers(const FrozenTimers&) = delete;
    FrozenTimers& operator=(const FrozenTimers&) = delete;

    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point(offset_.load());
    }
    // Moves time on and waits until the timer thread has run every callback
    // due by then.
    void advance(std::chrono::nanoseconds by) {
        offset_ = offset_.load() + by;
        std::mutex m;
        std::condition_variable cv;
        bool ran = false;
        service->schedule(std::chrono::nanoseconds(0), [&] {
            std::lock_guard lock(m);
            ran = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
    }

    std::shared_ptr<vesk_async::TimerService> service;

private:
    std::atomic<std::chrono::nanoseconds> offset_{std::chrono::hours(1)};
};

}  // namespace vesk_testing
