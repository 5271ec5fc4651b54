#pragma once
// Wakers: how a future tells whoever drives it that polling again is worth it.
//
// A Waker is a cheap, copyable, thread-safe reference to a WakeTarget
// (normally a spawned task, see runnable.h). Its contract is the core of
// the asynchronous model:
//
//  1. `wake()` only schedules a poll: it posts the task to its executor and
//     returns. It never resumes anything inline, so it may be called from any
//     thread, from inside a callback, or while the woken task is running.
//  2. Never call `wake()` while holding a lock: take the stored waker out
//     under the lock, release the lock, then wake (a wake may take the
//     executor's lock, and a woken executor may call straight back into you).
//  3. A future that stored a waker clears it when it is destroyed, so a late
//     wake reaches nothing that has been freed. (The target itself stays
//     alive while any Waker refers to it; clearing is about releasing it.)
//
// Waking a task that has finished or was cancelled does nothing. Waking an
// empty Waker does nothing.

#include <memory>
#include <utility>

namespace vesk_async {

// What a Waker wakes. Implementations must make `wake()` thread-safe and
// non-blocking apart from short lock-protected bookkeeping.
class WakeTarget {
public:
    virtual ~WakeTarget() = default;
    virtual void wake() = 0;
};

class Waker {
public:
    Waker() = default;
    explicit Waker(std::shared_ptr<WakeTarget> target) : target_(std::move(target)) {}

    // Schedules a poll of the target; does nothing on an empty Waker.
    void wake() const {
        if (target_) target_->wake();
    }

    bool is_empty() const { return target_ == nullptr; }

    // Whether both wake the same target, so storing `other` in place of this
    // one would change nothing.
    bool will_wake(const Waker& other) const { return target_ == other.target_; }

private:
    std::shared_ptr<WakeTarget> target_;
};

}  // namespace vesk_async
