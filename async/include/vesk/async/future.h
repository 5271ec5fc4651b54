#pragma once
// Futures: values that are polled until they are ready.
//
// A future is any type with an `Output` member type and a member
//
//     Poll<Output> poll(const Waker& waker);
//
// `poll` either returns the output (ready) or returns `kPending` after
// arranging for `waker` (a copy of it) to be woken when polling again may
// make progress. Only the latest waker needs to be kept: store a copy,
// dropping the one stored before. A future must tolerate being polled when
// nothing changed (a spurious wake) and must release any stored waker in its
// destructor (see waker.h).
//
// Futures are polled by a task (task.h: `co_await future` in a Task body) or
// directly by an executor (runnable.h, local_executor.h). What a future's
// second poll after it returned its output gives is the future's own
// contract (a `BlockingHandle` gives `NeverRan`; a `Task` is a fatal error).
//
// Futures without a meaningful result use `vesk_process::Unit` as Output.

#include <concepts>
#include <optional>
#include <type_traits>

#include "vesk/async/waker.h"
#include "vesk/process/result.h"

namespace vesk_async {

using vesk_process::Unit;

// The result of one poll: the output, or nothing yet.
template <typename T>
using Poll = std::optional<T>;

inline constexpr std::nullopt_t kPending = std::nullopt;

template <typename F>
concept Future = requires(std::remove_cvref_t<F>& future, const Waker& waker) {
    typename std::remove_cvref_t<F>::Output;
    { future.poll(waker) } -> std::same_as<Poll<typename std::remove_cvref_t<F>::Output>>;
};

template <Future F>
using FutureOutput = typename std::remove_cvref_t<F>::Output;

}  // namespace vesk_async
