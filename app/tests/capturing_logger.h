#pragma once
// The process's logger while the application's tests run: it keeps every
// record as "<level> <target>: <message>", so a test can say that a screen
// or a catalogue logged nothing.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/process/log.h"

namespace vesk_app::testing {

class CapturingLogger : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(vesk_process::level_name(level)) + " " + std::string(target) + ": " +
                         std::string(message));
    }
    void flush() override {}
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Installed on first use, at the most verbose level; lives until the
// process ends.
inline CapturingLogger& logger() {
    static CapturingLogger* instance = [] {
        auto* l = new CapturingLogger;
        vesk_process::set_logger(l);
        vesk_process::set_max_level(vesk_process::Level::Trace);
        return l;
    }();
    return *instance;
}

}  // namespace vesk_app::testing
