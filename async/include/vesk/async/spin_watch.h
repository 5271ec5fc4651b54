#pragma once
// A short busy watch for a flag another thread raises, for the places where
// that thread usually answers within microseconds and a sleep with its
// wake-up in the kernel would cost as much as the work awaited.

#include <atomic>
#include <chrono>
#include <cstddef>

namespace vesk_async {

// Watches `flag` for up to `length`, easing the processor between looks,
// and answers whether it saw the flag raised. When the process may run on
// one processor only it answers false at once: the thread that would raise
// the flag cannot run while this one watches. That is decided once, at the
// first watch, from the processors the calling thread may run on.
bool watch_for_flag(const std::atomic<bool>& flag, std::chrono::nanoseconds length);

// The processors the calling thread may run on: its affinity set, which a
// process started pinned (taskset, a container's cpuset) narrows below the
// processors online. At least 1.
std::size_t usable_processors();

}  // namespace vesk_async
