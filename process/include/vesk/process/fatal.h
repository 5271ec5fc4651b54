#pragma once
// Fatal errors: misuse and broken invariants.
//
// A fatal error "unwinds the thread": `fatal()` throws `FatalError` carrying
// the exact message. Containment points (the callback guard, posted tasks,
// lifecycle handlers) catch it, log it and recover. Anywhere else it must not
// be caught. An uncaught FatalError on a thread prints its message and aborts
// (see `install_fatal_terminate_handler`).
//
// Expected failures are never FatalError: they are returned as values
// (see result.h).

#include <stdexcept>
#include <string>

namespace vesk_process {

class FatalError : public std::runtime_error {
public:
    explicit FatalError(std::string message) : std::runtime_error(std::move(message)) {}
};

// Raises a fatal error with `message`, for example
// fatal("vesk: no tree installed on this thread").
[[noreturn]] void fatal(std::string message);

// Installs a std::terminate handler that writes the message of an uncaught
// FatalError (or other exception) to standard error before aborting.
// Idempotent.
void install_fatal_terminate_handler();

}  // namespace vesk_process
