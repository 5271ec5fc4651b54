#include "vesk/async/local_executor.h"

#include <algorithm>

#include "vesk/async/spin_watch.h"

namespace vesk_async {

namespace detail {

void LocalQueue::schedule(std::shared_ptr<Runnable> runnable) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;  // the Runnable was cancelled with the executor
        ready_.push_back(std::move(runnable));
    }
    woken_hint_.store(true, std::memory_order_release);
    cv_.notify_one();
}

void LocalQueue::wake_root() {
    {
        std::lock_guard lock(mutex_);
        root_woken_ = true;
    }
    // After the lock is free, so that the watch, which takes it as soon as
    // it sees this, does not find it held.
    woken_hint_.store(true, std::memory_order_release);
    cv_.notify_one();
}

std::shared_ptr<Runnable> LocalQueue::take_ready() {
    std::lock_guard lock(mutex_);
    if (ready_.empty()) return nullptr;
    std::shared_ptr<Runnable> first = std::move(ready_.front());
    ready_.pop_front();
    return first;
}

bool LocalQueue::wait_for_work() {
    // A wake that comes within the watch costs no sleep and no wake-up.
    (void)watch_for_flag(woken_hint_, watch_);
    std::unique_lock lock(mutex_);
    // Only a hint: the state under the lock decides. A wake whose hint
    // comes after this store ends the next watch early, which then finds
    // the state as it is.
    woken_hint_.store(false, std::memory_order_relaxed);
    auto ready = [&] { return root_woken_ || !ready_.empty(); };
    if (!ready()) {
        ++sleeps_;
        cv_.wait(lock, ready);
    }
    return std::exchange(root_woken_, false);
}

std::size_t LocalQueue::sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

bool LocalQueue::take_root_wake() {
    std::lock_guard lock(mutex_);
    return std::exchange(root_woken_, false);
}

bool LocalQueue::add_live(std::shared_ptr<Runnable> runnable) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    live_.push_back(std::move(runnable));
    return true;
}

void LocalQueue::forget_finished() {
    std::vector<std::shared_ptr<Runnable>> finished;
    {
        std::lock_guard lock(mutex_);
        swept_entries_ += live_.size();
        finished_unswept_ = 0;
        auto split = std::stable_partition(live_.begin(), live_.end(),
                                           [](const auto& r) { return !r->is_finished(); });
        finished.assign(std::make_move_iterator(split), std::make_move_iterator(live_.end()));
        live_.erase(split, live_.end());
    }
    // Released outside the lock: a last reference may run destructors.
}

void LocalQueue::note_finished() {
    bool sweep = false;
    {
        std::lock_guard lock(mutex_);
        ++finished_unswept_;
        sweep = finished_unswept_ * 2 >= live_.size();
    }
    if (sweep) forget_finished();
}

std::size_t LocalQueue::swept_entries() {
    std::lock_guard lock(mutex_);
    return swept_entries_;
}

std::size_t LocalQueue::live_count() {
    std::lock_guard lock(mutex_);
    return live_.size();
}

std::vector<std::shared_ptr<Runnable>> LocalQueue::close() {
    std::deque<std::shared_ptr<Runnable>> ready;  // released after the lock
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready = std::exchange(ready_, {});
    return std::exchange(live_, {});
}

}  // namespace detail

LocalExecutor::~LocalExecutor() {
    // Cancelling drops futures, which may wake other tasks of this executor;
    // the closed queue ignores those wakes.
    for (const std::shared_ptr<Runnable>& runnable : queue_->close()) runnable->cancel();
}

std::size_t LocalExecutor::run_until_idle() {
    // One at a time, so that a throwing poll leaves the other posted tasks
    // in the queue.
    std::size_t polls = 0;
    while (std::shared_ptr<Runnable> runnable = queue_->take_ready()) {
        ++polls;
        runnable->run();
        if (runnable->is_finished()) queue_->note_finished();
    }
    return polls;
}

std::size_t LocalExecutor::live_tasks() {
    queue_->forget_finished();
    return queue_->live_count();
}

}  // namespace vesk_async
