/*
 * Writes memory samples to a script stream from a background thread, at a fixed interval, until it
 * is stopped or a write fails. Starting writes the first sample on the caller's thread before the
 * loop takes over. The handle and the loop share a stop flag with its mutex and condition
 * variable, and stopping waits for the thread to end.
 */
#include "vesk/script/memory_watch/memory_watch.h"

#include <chrono>
#include <system_error>

#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/process/fatal.h"
#include "vesk/process/log.h"
#include "vesk/script/memory/memory_usage.h"
#include "vesk/script_protocol/response.h"

namespace vesk_script {

namespace {

void memory_watch_loop(std::shared_ptr<detail::WatchStop> stop, std::shared_ptr<ScriptStream> stream,
                       std::uint32_t interval_ms) {
    while (true) {
        bool stopped = false;
        {
            std::unique_lock lock(stop->mutex);
            // Returns the flag's value: true once stopped, false on a timeout. Spurious wakeups go
            // back to waiting.
            stopped = stop->changed.wait_for(lock, std::chrono::milliseconds(interval_ms), [&] { return stop->stop; });
        }
        // Runs after a stop too, which gives one closing sample. The lock is already released, so
        // a slow write does not hold up setting the flag.
        const bool written = memory_watch_sample(*stream);
        if (stopped || !written) return;
    }
}

}  // namespace

// Accepts 0 as well as 100 to 60000; 99 is refused.
bool is_valid_watch_interval(std::uint64_t interval_ms) {
    return interval_ms == 0 || (interval_ms >= 100 && interval_ms <= 60000);
}

bool memory_watch_sample(ScriptStream& stream) {
    vesk_script_protocol::Response sample = vesk_script_protocol::Response::success();
    sample.memory_sample = vesk_script_protocol::MemorySample{vesk_core::resident_memory_bytes(), kMemoryMetric};
    return stream.write_line(sample.to_line());
}

MemoryWatchHandle start_memory_watch(std::shared_ptr<ScriptStream> stream, std::uint32_t interval_ms) {
    auto stop = std::make_shared<detail::WatchStop>();
    (void)memory_watch_sample(*stream);
    std::thread thread;
    try {
        thread = std::thread([stop, stream = std::move(stream), interval_ms]() mutable {
            // An exception leaving the thread's function would end the program.
            try {
                memory_watch_loop(std::move(stop), std::move(stream), interval_ms);
            } catch (const std::exception& e) {
                VESK_ERROR("vesk_script", "vesk-script: memory watch ended: {}", e.what());
            }
        });
    } catch (const std::system_error& e) {
        vesk_process::fatal(std::string("failed to spawn thread: ") + e.what());
    }
    return MemoryWatchHandle(std::move(stop), std::move(thread));
}

void MemoryWatchHandle::stop_and_join() {
    // Empty after an earlier stop, so a second call does nothing.
    if (stop_) {
        {
            // Set under the mutex, so the loop cannot miss it between checking the flag and going
            // to sleep.
            std::lock_guard lock(stop_->mutex);
            stop_->stop = true;
        }
        stop_->changed.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    stop_.reset();
}

MemoryWatchHandle::~MemoryWatchHandle() { stop_and_join(); }

void stop_memory_watch(MemoryWatchHandle handle) { handle.stop_and_join(); }

}  // namespace vesk_script
