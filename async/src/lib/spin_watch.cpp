#include "vesk/async/spin_watch.h"

#include <sched.h>

#include <thread>

namespace vesk_async {

std::size_t usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    // A mask wider than cpu_set_t (over 1,024 processors) or no answer:
    // the processors online are the best remaining guess.
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

bool watch_for_flag(const std::atomic<bool>& flag, std::chrono::nanoseconds length) {
    static const bool several_processors = usable_processors() > 1;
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
