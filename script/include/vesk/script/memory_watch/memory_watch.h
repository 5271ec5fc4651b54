#pragma once
// The memory watch: unsolicited sample lines of the resident set on one
// automation connection, at a fixed interval, from a thread of its own.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "vesk/script/script_stream.h"

namespace vesk_script {

namespace detail {
// The stop channel: one message (or its sender gone) means stop.
struct WatchStop {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
};
}  // namespace detail

class MemoryWatchHandle {
public:
    MemoryWatchHandle(std::shared_ptr<detail::WatchStop> stop, std::thread thread)
        : stop_(std::move(stop)), thread_(std::move(thread)) {}
    MemoryWatchHandle(MemoryWatchHandle&&) noexcept = default;
    MemoryWatchHandle& operator=(MemoryWatchHandle&&) = delete;
    // A handle dropped unstopped stops its watch as stop_memory_watch would.
    ~MemoryWatchHandle();

private:
    friend void stop_memory_watch(MemoryWatchHandle handle);
    void stop_and_join();

    std::shared_ptr<detail::WatchStop> stop_;
    std::thread thread_;
};

// The valid intervals of a memory_watch step: 0 (stop) or 100 to 60000 ms.
bool is_valid_watch_interval(std::uint64_t interval_ms);
inline constexpr const char* kWatchIntervalRefusal = "memory_watch interval must be 0 or 100..60000 ms";

// Writes the first sample at once on the calling thread, then starts the
// watch thread: a sample every `interval_ms` until stopped, one final
// sample on stop, and an end of its own when a write fails. A thread that
// cannot be started is fatal "failed to spawn thread: ...".
MemoryWatchHandle start_memory_watch(std::shared_ptr<ScriptStream> stream, std::uint32_t interval_ms);

// Sends the stop and returns once the watch thread (and its final sample)
// has ended.
void stop_memory_watch(MemoryWatchHandle handle);

// One reading written as one sample line; whether the write succeeded.
bool memory_watch_sample(ScriptStream& stream);

}  // namespace vesk_script
