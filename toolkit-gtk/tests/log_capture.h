#pragma once
// The test program's one logger (a process installs one, first come): it
// keeps the warnings of every target until a test takes them, so that the
// tests that read what the backend logs share it, whatever their order.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/process/log.h"

namespace vesk_toolkit_gtk {

class LogCapture final : public vesk_process::Logger {
public:
    // Installed at the first call, with warnings on.
    static LogCapture& installed() {
        static LogCapture logger;
        static const bool registered = vesk_process::set_logger(&logger);
        (void)registered;
        vesk_process::set_max_level(vesk_process::Level::Warn);
        return logger;
    }
    // The same, having forgotten what was kept.
    static LogCapture& fresh() {
        LogCapture& logger = installed();
        logger.take();
        return logger;
    }
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        if (level == vesk_process::Level::Warn) lines_.push_back(std::string(target) + ": " + std::string(message));
    }
    void flush() override {}
    // "<target>: <message>" of each warning since the last call.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace vesk_toolkit_gtk
