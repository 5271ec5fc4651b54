#include "vesk/core/logger.h"
#include "vesk/process/utf8.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vesk_core {

using vesk_process::Level;

namespace {

std::atomic<bool> g_level_configured{false};

const char* colour_code(Level level) {
    switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    case Level::Off: break;
    }
    return "";
}

constexpr std::string_view kReset = "\x1b[0m";

const char* env(const char* name) { return std::getenv(name); }

// Read afresh for every record: tests and users may change the environment
// or redirect standard error while the program runs.
bool wants_colour() {
    if (const char* v = env("NO_COLOR"); v != nullptr && *v != '\0') return false;
    if (const char* v = env("CLICOLOR_FORCE"); v != nullptr && std::strcmp(v, "0") != 0) return true;
    if (::isatty(STDERR_FILENO) != 1) return false;
    const char* clicolor = env("CLICOLOR");
    if (clicolor != nullptr && std::strcmp(clicolor, "0") == 0) return false;
    if (const char* term = env("TERM"); term != nullptr) return std::strcmp(term, "dumb") != 0;
    return clicolor != nullptr;
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void write_all(std::string_view bytes) {
    // One lock around one write keeps lines from different threads whole.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    while (!bytes.empty()) {
        ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed write is dropped; logging never fails its caller
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::optional<Level> parse_log_level(std::string_view text) {
    if (!vesk_process::is_valid_utf8(text)) return std::nullopt;
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    struct Named { std::string_view word; Level level; };
    static constexpr Named kLevels[] = {{"off", Level::Off},     {"error", Level::Error},
                                        {"warn", Level::Warn},   {"info", Level::Info},
                                        {"debug", Level::Debug}, {"trace", Level::Trace}};
    for (const Named& n : kLevels)
        if (lower == n.word) return n.level;
    return std::nullopt;
}

std::string format_log_line(Level level, std::string_view target, std::string_view message) {
    std::string line(vesk_process::level_name(level));
    line.resize(5, ' ');
    line += ' ';
    line += target;
    line += ": ";
    line += message;
    return line;
}

bool StderrLogger::enabled(Level level, std::string_view) const { return vesk_process::log_enabled(level); }

void StderrLogger::log(Level level, std::string_view target, std::string_view message) {
    if (!vesk_process::log_enabled(level)) return;
    std::string text = format_log_line(level, target, message);
    std::string out;
    if (!wants_colour()) {
        out = std::move(text);
    } else {
        out = colour_code(level);
        if (text.size() >= 5 && (text.size() == 5 || !is_utf8_continuation(text[5]))) {
            out.append(text, 0, 5);
            out += kReset;
            out.append(text, 5);
        } else {
            out += kReset;
            out += text;
        }
    }
    out += '\n';
    write_all(out);
}

void install_logger() {
    const char* value = std::getenv("VESK_LOG");
    std::optional<Level> chosen = value != nullptr ? parse_log_level(value) : std::nullopt;
    if (chosen) {
        vesk_process::set_max_level(*chosen);
        g_level_configured.store(true);
    } else if (!g_level_configured.exchange(true)) {
        vesk_process::set_max_level(Level::Info);
    }
    static StderrLogger logger;
    (void)vesk_process::set_logger(&logger);
}

}  // namespace vesk_core
