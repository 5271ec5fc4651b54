/*
 * Turns caught exceptions into text, logs those contained at an FFI boundary and runs one
 * process-wide recovery hook.
 */
#include "vesk/process/ffi_guard.h"

#include <atomic>
#include <string>

#include "vesk/process/log.h"

namespace vesk_process {

namespace {

std::atomic<PanicRecoveryHook> g_recovery_hook{nullptr};

}  // namespace

std::optional<std::string> panic_text(const std::exception_ptr& panic) {
    if (!panic) return std::nullopt;
    try {
        std::rethrow_exception(panic);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const char* text) {
        // A null pointer falls through to the nullopt below, as does a thrown value of an unlisted
        // type.
        if (text != nullptr) return text;
    } catch (const std::string& text) {
        return text;
    } catch (...) {
    }
    return std::nullopt;
}

void set_panic_recovery_hook(PanicRecoveryHook hook) {
    PanicRecoveryHook expected = nullptr;
    // The exchange succeeds only while no hook is set: the first one stays and later calls change
    // nothing.
    g_recovery_hook.compare_exchange_strong(expected, hook, std::memory_order_acq_rel);
}

void run_panic_recovery_hook() noexcept {
    if (PanicRecoveryHook hook = g_recovery_hook.load(std::memory_order_acquire)) hook();
}

namespace detail {

void report_contained_panic(std::exception_ptr panic) noexcept {
    if (log_enabled(Level::Error)) {
        VESK_ERROR("vesk_process::ffi_guard", "panic contained at an FFI boundary: {}",
                   panic_text(panic).value_or("<non-string panic>"));
    }
    // Runs even when error logging is off. This function is noexcept, so a hook that throws ends
    // the program.
    if (PanicRecoveryHook hook = g_recovery_hook.load(std::memory_order_acquire)) hook();
}

}  // namespace detail

}  // namespace vesk_process
