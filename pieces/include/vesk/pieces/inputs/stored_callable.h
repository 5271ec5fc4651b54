#pragma once
// Stored callables: how piece properties hold behaviour.
//
// A StoredCallable is a shared holder of one callable and its captures,
// made with one reference when a builder method stores it. Builds and
// handlers that need it later take further references; the captures live
// until the last holder goes. call_once is the one-time invocation: the body
// runs as for an ordinary call, then this holder's reference is dropped, so
// the captures go with it when no other holder remains.
//
// Builder methods follow one convention: take the piece by value, move the
// argument (a callable first into a new StoredCallable) into one property,
// release what the property held, and hand the piece back. They never call
// what they store, build anything or touch the element tree:
//
//   Button on_press(F action) && {
//       store_callable(press_, std::move(action));
//       return std::move(*this);
//   }
//
// Single-thread, like the pieces that hold them.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "vesk/process/fatal.h"

namespace vesk_pieces {

template <typename Signature>
class StoredCallable;

template <typename R, typename... Args>
class StoredCallable<R(Args...)> {
public:
    StoredCallable() = default;

    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, StoredCallable> &&
                 std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
    StoredCallable(F&& body)  // NOLINT: a callable converts
        : impl_(std::make_shared<Impl<std::decay_t<F>>>(std::forward<F>(body))) {}

    explicit operator bool() const { return impl_ != nullptr; }

    R operator()(Args... args) const {
        if (!impl_) vesk_process::fatal("vesk: called an empty stored callable");
        return impl_->call(std::forward<Args>(args)...);
    }

    // Runs the body once, then drops this holder (also when the body fails).
    R call_once(Args... args) && {
        StoredCallable held = std::move(*this);
        return held(std::forward<Args>(args)...);
    }

    // How many holders share the callable.
    long holders() const { return impl_.use_count(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(Args... args) = 0;
    };
    template <typename F>
    struct Impl final : Base {
        explicit Impl(F&& f) : body(std::move(f)) {}
        explicit Impl(const F& f) : body(f) {}
        R call(Args... args) override { return std::invoke(body, std::forward<Args>(args)...); }
        F body;
    };
    std::shared_ptr<Base> impl_;
};

// The builder-method step for an optional behaviour property: the new
// callable replaces (and releases) whatever the property held.
template <typename Signature, typename F>
void store_callable(std::optional<StoredCallable<Signature>>& property, F&& body) {
    property.emplace(StoredCallable<Signature>(std::forward<F>(body)));
}
template <typename Signature, typename F>
void store_callable(StoredCallable<Signature>& property, F&& body) {
    property = StoredCallable<Signature>(std::forward<F>(body));
}

}  // namespace vesk_pieces
