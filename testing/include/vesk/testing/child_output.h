#pragma once
// What the child programs of the display tests and benchmarks share: each
// reports on standard output one flushed line at a time, so the parent
// reading the pipe sees a line as soon as it is written.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "vesk/process/log.h"

namespace vesk_testing {

inline void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Every log record as a line "LOG <level> <target> <message>".
class PrintingLogger final : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        print("LOG " + std::string(vesk_process::level_name(level)) + " " + std::string(target) + " " +
              std::string(message));
    }
    void flush() override {}
};

// The process's resident set in KiB, -1 when /proc does not say.
inline long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace vesk_testing
