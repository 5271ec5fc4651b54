#pragma once
// A logger for tests: installed once per test program, it keeps the records
// it is given so a test can assert on its warnings.

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "vesk/process/log.h"

namespace vesk_spec::testing {

struct LogLine {
    vesk_process::Level level;
    std::string target;
    std::string message;
};

class CapturingLogger final : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        if (throw_next_.exchange(false)) throw std::runtime_error("logger failed");
        std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(target), std::string(message)});
    }
    void flush() override {}

    // Makes the next record throw, as a logger that fails mid-write would.
    void throw_on_next_record() { throw_next_ = true; }

    std::vector<LogLine> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::atomic<bool> throw_next_{false};
    std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// The program's logger, registered on first use, at the given maximum level.
inline CapturingLogger& capture_log(vesk_process::Level level = vesk_process::Level::Trace) {
    static CapturingLogger logger;
    static const bool registered = vesk_process::set_logger(&logger);
    (void)registered;
    vesk_process::set_max_level(level);
    logger.take();
    return logger;
}

}  // namespace vesk_spec::testing
