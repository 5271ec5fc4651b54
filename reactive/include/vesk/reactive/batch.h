#pragma once
// Batches, untracked reads and deferral to the end of a round.
//
// batch: writes inside it mark and queue as always but request no turn; the
// outermost batch ends with one synchronous turn when anything is queued
// (effects or turn-end callbacks). Inner batches, and batches opened while a
// turn drains, end without one. A batch whose closure unwinds restores the
// depth and runs no turn; its writes stand, so when it was the outermost it
// asks the turn scheduler for a later turn for what they queued, as writes
// outside a batch would have.
//
// untrack: reads inside it subscribe nothing, even with an effect or memo
// running further down the stack.
//
// run_or_defer_to_turn_end: when a batch is open or a turn is draining the
// work waits for the end of the current round (it runs among the turn-end
// callbacks); otherwise it is handed back to be run at once.

#include <optional>
#include <type_traits>
#include <utility>

#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/runtime.h"

namespace vesk_reactive {

namespace detail {
void begin_batch();
// Lowers the batch depth, not below 0 (recovery may have reset it).
void end_batch();
// Whether the batch that just ended must run a turn.
bool batch_end_needs_turn();
// After a batch unwound: requests a later turn when that batch was the
// outermost and something is queued, unless one is requested already.
void request_turn_after_unwound_batch();
bool turn_end_deferral_active();
void add_turn_end_callback(CleanupFn callback);

// The unwind guard of batch.
class BatchGuard {
public:
    BatchGuard() { begin_batch(); }
    ~BatchGuard() { end_batch(); }
    BatchGuard(const BatchGuard&) = delete;
    BatchGuard& operator=(const BatchGuard&) = delete;
};
}  // namespace detail

template <typename F>
std::invoke_result_t<F&&> batch(F&& f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&&>>) {
        try {
            detail::BatchGuard guard;
            std::forward<F>(f)();
        } catch (...) {
            detail::request_turn_after_unwound_batch();
            throw;
        }
        if (detail::batch_end_needs_turn()) Runtime::run_turn();
    } else {
        std::optional<std::invoke_result_t<F&&>> result;
        try {
            detail::BatchGuard guard;
            result.emplace(std::forward<F>(f)());
        } catch (...) {
            detail::request_turn_after_unwound_batch();
            throw;
        }
        if (detail::batch_end_needs_turn()) Runtime::run_turn();
        return std::move(*result);
    }
}

template <typename F>
decltype(auto) untrack(F&& f) {
    detail::ObserverFrame untracked(ReactiveKey::none());
    return std::forward<F>(f)();
}

// Gives `work` back when the caller is to run it now; otherwise keeps it as
// a turn-end callback and answers nothing.
template <typename F>
std::optional<std::decay_t<F>> run_or_defer_to_turn_end(F&& work) {
    if (!detail::turn_end_deferral_active()) return std::optional<std::decay_t<F>>(std::forward<F>(work));
    detail::add_turn_end_callback(CleanupFn(std::forward<F>(work)));
    return std::nullopt;
}

}  // namespace vesk_reactive
