#pragma once
// Sleep: a future that is ready a number of milliseconds after its first
// poll.
//
//     co_await vesk_reactive::sleep(150);
//
// Nothing is scheduled before the first poll; that poll posts exactly one
// delayed task (post_delayed: the delayed poster must be installed), and
// later polls only replace the stored waker. The task runs on the
// user-interface thread: it marks the sleep fired, takes the stored waker
// out under the lock and wakes it after unlocking. A Sleep destroyed before
// it fires clears its stored waker, so the firing wakes nothing; the task
// itself still runs once and only releases the shared state.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "vesk/async/future.h"
#include "vesk/async/waker.h"

namespace vesk_reactive {

namespace detail {
struct SleepShared {
    std::mutex mutex;
    vesk_async::Waker waker;  // guarded by mutex
    std::atomic<bool> fired{false};
};
}  // namespace detail

class [[nodiscard]] Sleep {
public:
    using Output = vesk_async::Unit;

    explicit Sleep(std::uint32_t delay_ms);
    ~Sleep();
    Sleep(Sleep&& other) noexcept = default;
    Sleep& operator=(Sleep&& other) noexcept;
    Sleep(const Sleep&) = delete;
    Sleep& operator=(const Sleep&) = delete;

    vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker& waker);

    std::uint32_t delay_ms() const { return delay_ms_; }

private:
    void clear_waker();

    std::shared_ptr<detail::SleepShared> shared_;
    std::uint32_t delay_ms_;
    bool armed_ = false;
};

inline Sleep sleep(std::uint32_t delay_ms) { return Sleep(delay_ms); }

}  // namespace vesk_reactive
