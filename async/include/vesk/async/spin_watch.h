#pragma once
// A short busy watch for a flag another thread raises, for the places where
// that thread usually answers within microseconds and a sleep with its
// wake-up in the kernel would cost as much as the work awaited.

#include <atomic>
#include <chrono>

namespace vesk_async {

// Watches `flag` for up to `length`, easing the processor between looks,
// and answers whether it saw the flag raised. On one processor it answers
// false at once: the thread that would raise the flag cannot run while
// this one watches.
bool watch_for_flag(const std::atomic<bool>& flag, std::chrono::nanoseconds length);

}  // namespace vesk_async
