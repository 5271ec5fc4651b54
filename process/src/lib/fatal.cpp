/*
 * Raises fatal errors as exceptions and, when one goes uncaught, prints its message to stderr
 * before aborting.
 */
#include "vesk/process/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace vesk_process {

void fatal(std::string message) {
    // Installed before the throw, so that an error nobody catches still has its text printed.
    install_fatal_terminate_handler();
    throw FatalError(std::move(message));
}

namespace {
[[noreturn]] void terminate_with_message() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        } catch (...) {
            std::fputs("vesk: unknown exception\n", stderr);
        }
    }
    std::fflush(stderr);
    std::abort();
}
}  // namespace

void install_fatal_terminate_handler() {
    // Repeated calls to fatal set the handler once, leaving a handler set later in place.
    static std::once_flag once;
    std::call_once(once, [] { std::set_terminate(terminate_with_message); });
}

}  // namespace vesk_process
