#include "vesk/async/timer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "vesk/process/fatal.h"
#include "vesk/process/log.h"

namespace vesk_async {

namespace {
constexpr const char* kLogTarget = "vesk_async::timers";
constexpr std::chrono::steady_clock::duration kLongestWait = std::chrono::hours(1);
}

std::shared_ptr<TimerService> TimerService::create(TimerServiceOptions options) {
    if (!options.now) options.now = Clock::now;
    if (!options.start_thread) options.start_thread = start_named_thread;
    return std::make_shared<TimerService>(Key{}, std::move(options));
}

TimerService& TimerService::global() {
    // Deliberately never destroyed: the detached timer thread uses it until
    // the process ends.
    static std::shared_ptr<TimerService>* service = new std::shared_ptr<TimerService>(create());
    return **service;
}

TimerId TimerService::schedule(std::chrono::nanoseconds delay, OnceFunction<void()> callback) {
    if (delay < std::chrono::nanoseconds::zero()) delay = std::chrono::nanoseconds::zero();
    const Clock::time_point now = options_.now();
    if (delay > Clock::time_point::max() - now)
        vesk_process::fatal("overflow when adding duration to instant");
    const Clock::time_point deadline = now + std::chrono::duration_cast<Clock::duration>(delay);

    std::lock_guard lock(mutex_);
    const TimerId id = ++last_id_;
    queue_.push({deadline, id});
    callbacks_.emplace(id, std::move(callback));
    if (!started_ && !stopping_) {
        started_ = options_.start_thread(
            "vesk-timers", [self = shared_from_this()] { self->timer_thread_main(); });
    }
    cv_.notify_one();
    return id;
}

void TimerService::cancel(TimerId id) {
    OnceFunction<void()> callback;
    {
        std::lock_guard lock(mutex_);
        auto found = callbacks_.find(id);
        if (found == callbacks_.end()) return;
        callback = std::move(found->second);
        callbacks_.erase(found);
    }
    // `callback` is destroyed here, unlocked: its destructor may schedule or
    // cancel timers.
}

void TimerService::shutdown() {
    std::unordered_map<TimerId, OnceFunction<void()>> dropped;  // released unlocked
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped = std::exchange(callbacks_, {});
    cv_.notify_all();
    // On the timer thread itself (a callback shutting its service down)
    // waiting would never end: the loop exits once this callback returns.
    if (started_ && std::this_thread::get_id() != timer_thread_)
        stopped_cv_.wait(lock, [&] { return stopped_; });
}

void TimerService::timer_thread_main() {
    std::unique_lock lock(mutex_);
    timer_thread_ = std::this_thread::get_id();
    while (!stopping_) {
        if (queue_.empty()) {
            cv_.wait(lock);
            continue;
        }
        const Entry earliest = queue_.top();
        const Clock::time_point now = options_.now();
        if (now < earliest.deadline) {
            // Waits are capped so that a far deadline cannot overflow the
            // condition variable's own clock arithmetic; waking early only
            // leads back to the check.
            cv_.wait_for(lock, std::min<Clock::duration>(earliest.deadline - now, kLongestWait));
            continue;
        }
        queue_.pop();
        auto found = callbacks_.find(earliest.id);
        if (found == callbacks_.end()) continue;  // cancelled
        OnceFunction<void()> callback = std::move(found->second);
        callbacks_.erase(found);
        lock.unlock();
        // This thread must never end by unwinding, and a failing callback
        // must not keep later timers from running.
        try {
            std::move(callback)();
        } catch (const std::exception& e) {
            VESK_ERROR(kLogTarget, "timer {} callback failed: {}", earliest.id, e.what());
        } catch (...) {
            VESK_ERROR(kLogTarget, "timer {} callback failed with a non-standard exception",
                       earliest.id);
        }
        callback = nullptr;
        lock.lock();
    }
    stopped_ = true;
    stopped_cv_.notify_all();
}

TimerId schedule_timer(std::chrono::nanoseconds delay, OnceFunction<void()> callback) {
    return TimerService::global().schedule(delay, std::move(callback));
}

void cancel_timer(TimerId id) { TimerService::global().cancel(id); }

}  // namespace vesk_async
