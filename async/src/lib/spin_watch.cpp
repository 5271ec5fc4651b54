#include "vesk/async/spin_watch.h"

#include <thread>

namespace vesk_async {

bool watch_for_flag(const std::atomic<bool>& flag, std::chrono::nanoseconds length) {
    static const bool several_processors = std::thread::hardware_concurrency() > 1;
    if (!several_processors || length <= std::chrono::nanoseconds::zero()) return false;
    const auto until = std::chrono::steady_clock::now() + length;
    for (;;) {
        // The clock is read once per 64 looks: reading it is dearer than a look.
        for (int i = 0; i < 64; ++i) {
            if (flag.load(std::memory_order_acquire)) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}

}  // namespace vesk_async
