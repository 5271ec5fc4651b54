#pragma once
// The callback guard: code that the toolkit calls back (signal handlers,
// idle and timeout sources, drop targets, frame observers) runs inside
// `ffi_guard`, so that no exception ever unwinds into C code.
//
//     g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
//         vesk_process::ffi_guard([&] { static_cast<Handler*>(data)->clicked(); });
//     }), handler);
//
// When the function throws (a fatal error or any other exception) the guard
// is a containment point: it logs "panic contained at an FFI boundary: "
// and the exception's text at error level under "vesk_process::ffi_guard",
// calls the process-wide recovery hook if one is set, and returns the
// default value given at the call site. The text is `what()` of a
// std::exception, the string of a thrown `const char*` or std::string, and
// "<non-string panic>" for anything else.
//
// The recovery hook and the logger run outside the containment: they must
// not throw.

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vesk_process {

using PanicRecoveryHook = void (*)();

// Installs the hook run after every contained panic. The first hook wins;
// later calls change nothing. Safe from any thread.
void set_panic_recovery_hook(PanicRecoveryHook hook);
// Calls the stored hook, if any: for containment points of their own that
// log in their own words.
void run_panic_recovery_hook() noexcept;

// The text a caught exception carries: `what()` of a std::exception, the
// string of a thrown `const char*` or std::string; none for anything else.
// Every containment point reads a failure's text through this one rule.
std::optional<std::string> panic_text(const std::exception_ptr& panic);

namespace detail {
// Logs the exception being handled and runs the recovery hook.
void report_contained_panic(std::exception_ptr panic) noexcept;
}  // namespace detail

// Runs `function`; returns its value, or `default_value` when it threw.
template <typename R, typename F>
    requires std::is_invocable_r_v<R, F&&>
R ffi_guard(R default_value, F&& function) noexcept {
    try {
        return std::forward<F>(function)();
    } catch (...) {
        detail::report_contained_panic(std::current_exception());
    }
    return default_value;
}

// For callbacks without a result.
template <typename F>
    requires std::is_invocable_v<F&&>
void ffi_guard(F&& function) noexcept {
    try {
        std::forward<F>(function)();
    } catch (...) {
        detail::report_contained_panic(std::current_exception());
    }
}

}  // namespace vesk_process
