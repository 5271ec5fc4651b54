/*
 * Completes an async wait once a delayed callback has fired. The first poll posts the callback,
 * and later polls only replace the waker and look at the flag. Both sides share a heap state, so
 * the callback can outlive the Sleep.
 */
#include "vesk/reactive/sleep.h"

#include <utility>

#include "vesk/process/fatal.h"
#include "vesk/reactive/poster.h"

namespace vesk_reactive {

Sleep::Sleep(std::uint32_t delay_ms)
    : shared_(std::make_shared<detail::SleepShared>()), delay_ms_(delay_ms) {}

Sleep::~Sleep() { clear_waker(); }

Sleep& Sleep::operator=(Sleep&& other) noexcept {
    if (this != &other) {
        clear_waker();
        shared_ = std::move(other.shared_);
        delay_ms_ = other.delay_ms_;
        armed_ = other.armed_;
    }
    return *this;
}

void Sleep::clear_waker() {
    if (!shared_) return;
    vesk_async::Waker dropped;
    {
        std::lock_guard lock(shared_->mutex);
        // The old waker moves out under the lock and is destroyed after it is released, so its
        // destructor never runs with the mutex held.
        dropped = std::exchange(shared_->waker, vesk_async::Waker());
    }
}

vesk_async::Poll<vesk_async::Unit> Sleep::poll(const vesk_async::Waker& waker) {
    if (!shared_) vesk_process::fatal("vesk-reactive: polled a moved-from Sleep");
    if (shared_->fired.load(std::memory_order_acquire)) return vesk_async::Unit{};
    vesk_async::Waker replaced;
    {
        std::lock_guard lock(shared_->mutex);
        replaced = std::exchange(shared_->waker, waker);
    }
    if (!armed_) {
        armed_ = true;
        post_delayed(delay_ms_, [shared = shared_] {
            // The flag is set before the waker is taken, so a poll that stores its waker too late
            // finds the flag set.
            shared->fired.store(true, std::memory_order_release);
            vesk_async::Waker taken;
            {
                std::lock_guard lock(shared->mutex);
                taken = std::exchange(shared->waker, vesk_async::Waker());
            }
            taken.wake();
        });
    }
    // The task may have fired between the first check and the store, taking
    // no waker: seeing the flag now keeps that wake from being lost.
    if (shared_->fired.load(std::memory_order_acquire)) return vesk_async::Unit{};
    return vesk_async::kPending;
}

}  // namespace vesk_reactive
