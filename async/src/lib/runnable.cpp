#include "vesk/async/runnable.h"

namespace vesk_async {

void Runnable::wake() {
    std::uint8_t state = state_.load(std::memory_order_acquire);
    for (;;) {
        if (state == kIdle) {
            if (state_.compare_exchange_weak(state, kScheduled, std::memory_order_acq_rel)) {
                scheduler_->schedule(shared_from_this());
                return;
            }
        } else if (state == kRunning) {
            if (state_.compare_exchange_weak(state, kRunningWoken, std::memory_order_acq_rel))
                return;
        } else {
            return;  // already scheduled, already woken while running, or finished
        }
    }
}

void Runnable::run() {
    std::uint8_t expected = kScheduled;
    if (!state_.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) return;

    // Finishes the Runnable if the poll throws; dismissed on a normal return.
    struct FinishOnThrow {
        Runnable* self;
        ~FinishOnThrow() {
            if (self) self->finish();
        }
    } guard{this};
    bool ready = future_->poll(Waker(shared_from_this()));
    guard.self = nullptr;

    if (ready) {
        finish();
        return;
    }
    expected = kRunning;
    if (state_.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) return;
    // Woken during the poll: poll again, but from the scheduler, not inline.
    state_.store(kScheduled, std::memory_order_release);
    scheduler_->schedule(shared_from_this());
}

void Runnable::cancel() { finish(); }

void Runnable::finish() {
    state_.store(kFinished, std::memory_order_release);
    // Dropping the future may drop wakers of other tasks and run arbitrary
    // destructors; the Runnable itself is kept alive by the caller.
    std::unique_ptr<ErasedBase> future = std::move(future_);
}

}  // namespace vesk_async
