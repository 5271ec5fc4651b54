#pragma once
// The logging facade every module writes through.
//
// A record has a level and a target (a module path such as
// "vesk_core::lifecycle"). The facade only filters and forwards: the logger
// behind it is installed by the core at launch. Until then the maximum level
// is Off, so records logged early are discarded rather than queued.
//
// Use the macros: they test the level first (one relaxed load and one
// comparison) and only then format the message.
//
//   VESK_WARN("vesk_core::nav", "launch deep link {} did not match a route", url);

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vesk_process {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The upper-case name of a level ("ERROR" ... "TRACE", "OFF").
std::string_view level_name(Level level);

class Logger {
public:
    virtual ~Logger() = default;
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void log(Level level, std::string_view target, std::string_view message) = 0;
    virtual void flush() = 0;
};

namespace detail {
inline std::atomic<std::uint8_t> g_max_level{0};
}

inline bool log_enabled(Level level) {
    return static_cast<std::uint8_t>(level) <= detail::g_max_level.load(std::memory_order_relaxed)
        && level != Level::Off;
}

Level max_level();
void set_max_level(Level level);

// Registers the process's logger. The first registration wins; later ones
// are refused (false) and the logger passed in is left untouched. The logger
// must live until the process ends.
bool set_logger(Logger* logger);

// Hands an admitted record to the registered logger, if any. Callable from
// any thread.
void log_record(Level level, std::string_view target, std::string_view message);

// The most of one outside text (a remote document's name, a URL, a peer's
// error text) that a record quotes: a longer one is shown by its first and
// its last bytes.
inline constexpr std::size_t kLogExcerptBytes = 1024;
inline constexpr std::size_t kLogExcerptHeadBytes = 768;
inline constexpr std::size_t kLogExcerptTailBytes = 256;

// `text` as a record quotes it: whole when it has at most kLogExcerptBytes
// bytes; else its first kLogExcerptHeadBytes, "… (N bytes) …" with
// its whole length, and its last kLogExcerptTailBytes (an error text ends
// with what happened), each cut before a character. A style may name one
// huge text from many places, and a tile's record repeats its source's
// name and address for every tile: quoted whole, such a text would make
// each record, and the log, as large as the text times the places it is
// quoted from.
std::string log_excerpt(std::string_view text);

}  // namespace vesk_process

#define VESK_LOG_AT(level, target, ...)                                              \
    do {                                                                             \
        if (::vesk_process::log_enabled(level))                                      \
            ::vesk_process::log_record(level, target, ::fmt::format(__VA_ARGS__));   \
    } while (0)

#define VESK_ERROR(target, ...) VESK_LOG_AT(::vesk_process::Level::Error, target, __VA_ARGS__)
#define VESK_WARN(target, ...) VESK_LOG_AT(::vesk_process::Level::Warn, target, __VA_ARGS__)
#define VESK_INFO(target, ...) VESK_LOG_AT(::vesk_process::Level::Info, target, __VA_ARGS__)
#define VESK_DEBUG(target, ...) VESK_LOG_AT(::vesk_process::Level::Debug, target, __VA_ARGS__)
#define VESK_TRACE(target, ...) VESK_LOG_AT(::vesk_process::Level::Trace, target, __VA_ARGS__)
