#pragma once
// Small synchronisation and future helpers shared by the async tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "vesk/async/future.h"
#include "vesk/async/waker.h"

namespace vesk_async::testing {

// Generous bound for waits on other threads: reaching it means the behaviour
// under test is broken (a lost wake-up, a deadlock), not that it was slow.
inline constexpr std::chrono::seconds kPatience{20};

// A one-way gate threads can wait on.
class Gate {
public:
    // Notifies under the lock: a waiter may destroy the gate as soon as it
    // sees it open.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kPatience, [&] { return open_; });
    }
    bool is_open() {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Polls `condition` until it holds or the patience runs out.
template <typename Condition>
bool eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A wake target that counts its wakes.
class CountingTarget final : public WakeTarget {
public:
    void wake() override { wakes.fetch_add(1); }
    std::atomic<int> wakes{0};
};

struct CountingWaker {
    std::shared_ptr<CountingTarget> target = std::make_shared<CountingTarget>();
    Waker waker{target};
    int wakes() const { return target->wakes.load(); }
};

// A value that some other party provides later, and the future that waits
// for it. The future stores the latest waker, clears it when destroyed and
// counts its polls.
template <typename T>
struct ManualSlot {
    std::mutex mutex;
    std::optional<T> value;
    Waker waker;
    int polls = 0;
    bool future_alive = true;

    void complete(T v) {
        Waker to_wake;
        {
            std::lock_guard lock(mutex);
            value.emplace(std::move(v));
            to_wake = std::exchange(waker, Waker());
        }
        to_wake.wake();
    }
    bool has_waker() {
        std::lock_guard lock(mutex);
        return !waker.is_empty();
    }
};

template <typename T>
class ManualFuture {
public:
    using Output = T;
    explicit ManualFuture(std::shared_ptr<ManualSlot<T>> slot) : slot_(std::move(slot)) {}
    ManualFuture(ManualFuture&&) = default;
    ~ManualFuture() {
        if (!slot_) return;
        Waker dropped;
        std::lock_guard lock(slot_->mutex);
        dropped = std::exchange(slot_->waker, Waker());
        slot_->future_alive = false;
    }
    Poll<T> poll(const Waker& waker) {
        Waker replaced;
        std::lock_guard lock(slot_->mutex);
        ++slot_->polls;
        if (slot_->value) return std::move(*slot_->value);
        replaced = std::exchange(slot_->waker, waker);
        return kPending;
    }

private:
    std::shared_ptr<ManualSlot<T>> slot_;
};

// A future that is ready at once.
template <typename T>
struct Ready {
    using Output = T;
    T value;
    Poll<T> poll(const Waker&) { return std::move(value); }
};

}  // namespace vesk_async::testing
