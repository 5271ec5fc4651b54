/*
 * Hands log records to one process-wide logger, filtered first by the global level and then by the
 * logger itself, and shortens long text for logging.
 */
#include "vesk/process/log.h"

#include <fmt/format.h>

namespace vesk_process {

namespace {
std::atomic<Logger*> g_logger{nullptr};
}

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    return "OFF";
}

Level max_level() {
    return static_cast<Level>(detail::g_max_level.load(std::memory_order_relaxed));
}

void set_max_level(Level level) {
    detail::g_max_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}

bool set_logger(Logger* logger) {
    Logger* expected = nullptr;
    // The first logger wins; later calls return false. The release half pairs with the acquire
    // load in log_record, so a thread that sees the pointer also sees the logger's construction.
    return g_logger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel);
}

void log_record(Level level, std::string_view target, std::string_view message) {
    if (!log_enabled(level)) return;
    Logger* logger = g_logger.load(std::memory_order_acquire);
    if (logger != nullptr && logger->enabled(level, target)) logger->log(level, target, message);
}

std::string log_excerpt(std::string_view text) {
    if (text.size() <= kLogExcerptBytes) return std::string(text);
    // Cuts fall before a character, so that none is split; bytes that are
    // no UTF-8 at all are the logger's to escape.
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    std::size_t head = kLogExcerptHeadBytes;
    // A UTF-8 character has at most three continuation bytes, so three steps back reach its start,
    // and malformed text cannot drag the cut further.
    for (int back = 0; back < 3 && head > 0 && continues(head); ++back) --head;
    std::size_t tail = text.size() - kLogExcerptTailBytes;
    // The tail moves forward instead, dropping a partly cut character rather than growing the
    // excerpt.
    for (int on = 0; on < 3 && tail < text.size() && continues(tail); ++on) ++tail;
    return fmt::format("{}\u2026 ({} bytes) \u2026{}", text.substr(0, head), text.size(), text.substr(tail));
}

}  // namespace vesk_process
