/*
 * Ends misuse of a Signal in a fatal error whose message tells the caller how to correct the code,
 * and looks up a signal's stored cell behind the same check.
 */
#include "vesk/reactive/signal.h"

#include <fmt/format.h>

#include "vesk/process/fatal.h"

namespace vesk_reactive::detail {

void fail_disposed_signal(const std::source_location& created_at) {
    vesk_process::fatal(fmt::format(
        "vesk-reactive: read of disposed Signal created at {} (use try_with in closures that can "
        "outlive their scope)",
        format_location(created_at)));
}

void fail_write_while_read() {
    vesk_process::fatal(
        "vesk-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight "
        "\u2014 the write would be lost. Finish the read closure first (copy the value out with "
        "get()) and write after it returns.");
}

ValueCell* read_signal_cell(ReactiveKey key, const std::source_location& created_at) {
    ValueCell* cell = read_value_cell(key);
    // Callers can use the returned pointer without a null test, because a missing cell goes to the
    // fatal path here.
    if (cell == nullptr) fail_disposed_signal(created_at);
    return cell;
}

}  // namespace vesk_reactive::detail
