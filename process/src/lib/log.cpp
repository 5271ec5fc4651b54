#include "vesk/process/log.h"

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
    return g_logger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel);
}

void log_record(Level level, std::string_view target, std::string_view message) {
    if (!log_enabled(level)) return;
    Logger* logger = g_logger.load(std::memory_order_acquire);
    if (logger != nullptr && logger->enabled(level, target)) logger->log(level, target, message);
}

}  // namespace vesk_process
