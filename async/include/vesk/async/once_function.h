#pragma once
// OnceFunction<R(Args...)>: a move-only, type-erased callable that is called
// at most once. Jobs for the blocking pool and timer callbacks are
// OnceFunctions: they may own move-only state (a one-shot sender, a
// unique_ptr) that std::function cannot hold, and they may be moved to
// another thread before they run.
//
// Calling consumes it: `std::move(f)()` runs the callable and releases it
// (and whatever it captured) before returning, so captured state is freed on
// the thread that ran it.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "vesk/process/fatal.h"

namespace vesk_async {

template <typename Signature>
class OnceFunction;

template <typename R, typename... Args>
class OnceFunction<R(Args...)> {
public:
    OnceFunction() = default;
    OnceFunction(std::nullptr_t) {}

    template <typename F>
        requires(!std::same_as<std::remove_cvref_t<F>, OnceFunction>
                 && std::is_invocable_r_v<R, std::decay_t<F>&&, Args...>)
    OnceFunction(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

    OnceFunction(OnceFunction&&) noexcept = default;
    OnceFunction& operator=(OnceFunction&&) noexcept = default;

    explicit operator bool() const { return impl_ != nullptr; }

    // Runs the callable and releases it. Calling an empty OnceFunction is a
    // fatal error.
    R operator()(Args... args) && {
        if (!impl_) vesk_process::fatal("vesk-async: an empty OnceFunction was called");
        std::unique_ptr<Base> impl = std::move(impl_);
        return impl->call(std::forward<Args>(args)...);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(Args&&... args) = 0;
    };
    template <typename F>
    struct Impl final : Base {
        template <typename G>
        explicit Impl(G&& g) : f(std::forward<G>(g)) {}
        R call(Args&&... args) override {
            return std::invoke(std::move(f), std::forward<Args>(args)...);
        }
        F f;
    };

    std::unique_ptr<Base> impl_;
};

}  // namespace vesk_async
