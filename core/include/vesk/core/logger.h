#pragma once
// The logger behind the logging facade: one line per record on standard
// error, "LEVEL target: message", with the level word coloured when the
// terminal wants colour.

#include <optional>
#include <string>
#include <string_view>

#include "vesk/process/log.h"

namespace vesk_core {

// Chooses the maximum level from VESK_LOG ("off", "error", "warn", "info",
// "debug", "trace" in any case; otherwise info, or the level an earlier call
// chose) and registers the logger with the facade. Calling it again is
// harmless: the first registered logger stays.
void install_logger();

// The level named by a VESK_LOG value, or nothing when it names none.
std::optional<vesk_process::Level> parse_log_level(std::string_view text);

// The line text of one record, without the newline: the level word padded to
// five characters, a blank, the target, ": ", the message. Control characters
// (C0, DEL, C1) in the target and the message become "\xNN" (C1: "\u{NNNN}")
// and so does each byte that is not well-formed UTF-8, so a record is always
// one line and never drives the terminal.
std::string format_log_line(vesk_process::Level level, std::string_view target,
                            std::string_view message);

// Writes `bytes` to standard error as the logger writes a record: whole,
// under the lock that keeps records from different threads apart, a failure
// ignored, and a reader that has gone costing the bytes without SIGPIPE.
// For the lines a program prints for its operator beside its records.
void write_standard_error(std::string_view bytes);

class StderrLogger final : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level level, std::string_view target) const override;
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override;
    void flush() override {}
};

}  // namespace vesk_core
