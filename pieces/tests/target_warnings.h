#pragma once
// The test program's one logger (a process installs one, first come): it
// keeps the warnings and errors logged under one target until a test takes
// them, so that a test can say what a piece told the developer.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/process/log.h"

namespace vesk_pieces::testing {

class TargetWarnings final : public vesk_process::Logger {
public:
    // Installed at the first call, keeping the records of `target`; the
    // target of the first call holds for the program.
    static TargetWarnings& installed(std::string_view target) {
        static TargetWarnings* log = [&] {
            auto* l = new TargetWarnings(std::string(target));  // lives until the process ends
            vesk_process::set_logger(l);
            vesk_process::set_max_level(vesk_process::Level::Warn);
            return l;
        }();
        return *log;
    }
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        if (level > vesk_process::Level::Warn || target != target_) return;
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
    }
    void flush() override {}
    // The messages kept since the last call.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    explicit TargetWarnings(std::string target) : target_(std::move(target)) {}

    const std::string target_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace vesk_pieces::testing
