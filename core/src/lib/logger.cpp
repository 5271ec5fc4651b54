#include "vesk/core/logger.h"
#include "vesk/process/broken_pipe.h"
#include "vesk/process/utf8.h"

#include <fcntl.h>
#include <poll.h>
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
    // A reader that went away costs the line, not the program.
    const vesk_process::BrokenPipeHeld held;
    while (!bytes.empty()) {
        ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard error is non-blocking (a flag of the open file, which
            // the program may share with its parent) and full: wait until the
            // reader makes room, as a blocking write would, rather than lose
            // the rest of the line.
            pollfd ready{STDERR_FILENO, POLLOUT, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            break;
        }
        if (n <= 0) break;  // a failed write is dropped; logging never fails its caller
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// How many bytes the well-formed UTF-8 sequence at the start of `text`
// takes, or 0 when none starts there.
std::size_t sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || length > text.size()) return 0;
    return vesk_process::is_valid_utf8(text.substr(0, length)) ? length : 0;
}

void append_hex_digits(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// Messages carry URLs, file names, bus names, error texts and the texts of
// remote documents. Control characters (C0, DEL, C1) and bytes that are not
// UTF-8 are written as escapes, so that such text can neither start a line
// of its own nor send commands to the terminal showing the log.
void append_printable(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            std::size_t end = i + 1;
            while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
                   static_cast<unsigned char>(text[end]) < 0x7F)
                ++end;
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        const std::size_t length = c < 0x80 ? 0 : sequence_length(text.substr(i));
        if (length == 0) {
            out += "\\x";
            append_hex_digits(out, c);
            ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (c == 0xC2 && second <= 0x9F) {
            out += "\\u{00";
            append_hex_digits(out, second);
            out += '}';
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
}

}  // namespace

void write_standard_error(std::string_view bytes) { write_all(bytes); }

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
    append_printable(line, target);
    line += ": ";
    line.reserve(line.size() + message.size());
    append_printable(line, message);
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

namespace {

// A program started with descriptor 2 closed would get it back from its next
// open (a settings file, the display's or the bus's socket) and write its
// records into that. Standard error is then the null device instead, so that
// the records are dropped and descriptor 2 stays taken.
void keep_standard_error_taken() {
    if (::fcntl(STDERR_FILENO, F_GETFD) != -1 || errno != EBADF) return;
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd < 0 || null_fd == STDERR_FILENO) return;
    // Descriptors 0 or 1, closed too, would have been given first: leave
    // them as they were.
    (void)::dup2(null_fd, STDERR_FILENO);
    ::close(null_fd);
}

}  // namespace

void install_logger() {
    keep_standard_error_taken();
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
