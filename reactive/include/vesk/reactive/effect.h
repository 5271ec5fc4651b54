#pragma once
// Effects: how reactive state reaches the outside world.
//
// An effect's body runs once when it is created (at once, also inside a batch
// or a running turn) and again in a later turn each time something it read
// has changed. It runs with the effect's owner as the current owner: what a
// body creates belongs to that owner and lives until it is disposed. An
// effect has no stop operation of its own; it ends with its owner.
//
// Priority orders one take of the queue: every priority-0 effect runs before
// every priority-1 effect.
//   property_effect, property_effect_from   0: node properties first
//   Effect::create, watch_effect            1
//
// The wrappers:
//   property_effect(compute, apply): applies compute's value only when it
//     differs (T's ==) from the value applied last; the first run applies.
//   property_effect_from(start, compute, apply): the same, with `start` (what
//     the build already gave the node) counting as applied last, so the first
//     run only subscribes unless the value changed meanwhile.
//   watch_effect(compute, handler): the first run records the value without
//     acting; every later run calls the handler, equal value or not.
//   reacting_effect(priority, compute, apply): keeps no last-applied value
//     and applies on every run.
// apply and handler run untracked: the effect's sources are exactly what
// compute read. A NaN is unequal to itself and is applied on every run; 0.0
// and -0.0 are equal. property_effect and property_effect_from also take a
// leading EffectPriority: rows of tree lists keep their cells at 1, after
// the node properties of their surroundings.

#include <cstdint>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "vesk/process/fatal.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/runtime.h"

namespace vesk_reactive {

inline constexpr std::uint8_t kPropertyPriority = 0;
inline constexpr std::uint8_t kNormalPriority = 1;

// The queue priority of a binding effect (0 or 1).
struct EffectPriority {
    std::uint8_t value = kPropertyPriority;
};

class Effect {
public:
    Effect() = delete;

    // A normal-priority effect running `body`; returns its key.
    template <typename F>
    static ReactiveKey create(F body, std::source_location location = std::source_location::current()) {
        return create_effect(make_shared_fn<void>(std::move(body)), kNormalPriority, location);
    }
};

namespace detail {

// The previous-value cell of a wrapper: borrowed only for the comparison and
// the store, never while apply runs, so a nested run finds it free.
template <typename T>
class PreviousValue {
public:
    explicit PreviousValue(std::optional<T> start) : value_(std::move(start)) {}

    bool equals(const T& v) {
        Borrow borrow(*this);
        return value_.has_value() && *value_ == v;
    }
    void store(T v) {
        Borrow borrow(*this);
        value_ = std::move(v);
    }
    std::optional<T> exchange(const T& v) {
        Borrow borrow(*this);
        return std::exchange(value_, std::optional<T>(v));
    }

private:
    struct Borrow {
        PreviousValue& cell;
        explicit Borrow(PreviousValue& c) : cell(c) {
            if (cell.borrowed_) vesk_process::fatal("vesk-reactive: already borrowed");
            cell.borrowed_ = true;
        }
        ~Borrow() { cell.borrowed_ = false; }
    };
    std::optional<T> value_;
    bool borrowed_ = false;
};

template <typename T, typename Compute, typename Apply>
ReactiveKey make_property_effect(EffectPriority priority, std::optional<T> start, Compute compute, Apply apply,
                                 std::source_location location) {
    return create_effect(
        make_shared_fn<void>([compute = std::move(compute), apply = std::move(apply),
                              previous = PreviousValue<T>(std::move(start))]() mutable {
            T value = compute();
            if (previous.equals(value)) return;
            {
                ObserverFrame untracked(ReactiveKey::none());
                apply(std::as_const(value));
            }
            previous.store(std::move(value));
        }),
        priority.value, location);
}

}  // namespace detail

template <typename Compute, typename Apply>
ReactiveKey property_effect(Compute compute, Apply apply,
                            std::source_location location = std::source_location::current()) {
    using T = std::decay_t<std::invoke_result_t<Compute&>>;
    return detail::make_property_effect<T>(EffectPriority{}, std::nullopt, std::move(compute), std::move(apply),
                                           location);
}

template <typename Compute, typename Apply>
ReactiveKey property_effect(EffectPriority priority, Compute compute, Apply apply,
                            std::source_location location = std::source_location::current()) {
    using T = std::decay_t<std::invoke_result_t<Compute&>>;
    return detail::make_property_effect<T>(priority, std::nullopt, std::move(compute), std::move(apply), location);
}

template <typename T, typename Compute, typename Apply>
ReactiveKey property_effect_from(T start, Compute compute, Apply apply,
                                 std::source_location location = std::source_location::current()) {
    static_assert(std::is_convertible_v<std::invoke_result_t<Compute&>, T>,
                  "compute must yield the starting value's type");
    return detail::make_property_effect<T>(EffectPriority{}, std::optional<T>(std::move(start)), std::move(compute),
                                           std::move(apply), location);
}

template <typename T, typename Compute, typename Apply>
ReactiveKey property_effect_from(EffectPriority priority, T start, Compute compute, Apply apply,
                                 std::source_location location = std::source_location::current()) {
    static_assert(std::is_convertible_v<std::invoke_result_t<Compute&>, T>,
                  "compute must yield the starting value's type");
    return detail::make_property_effect<T>(priority, std::optional<T>(std::move(start)), std::move(compute),
                                           std::move(apply), location);
}

template <typename Compute, typename Apply>
ReactiveKey reacting_effect(EffectPriority priority, Compute compute, Apply apply,
                            std::source_location location = std::source_location::current()) {
    return create_effect(make_shared_fn<void>([compute = std::move(compute), apply = std::move(apply)]() mutable {
                             auto value = compute();
                             detail::ObserverFrame untracked(ReactiveKey::none());
                             apply(std::as_const(value));
                         }),
                         priority.value, location);
}

template <typename Compute, typename Handler>
ReactiveKey watch_effect(Compute compute, Handler handler,
                         std::source_location location = std::source_location::current()) {
    using T = std::decay_t<std::invoke_result_t<Compute&>>;
    return create_effect(
        make_shared_fn<void>([compute = std::move(compute), handler = std::move(handler),
                              previous = detail::PreviousValue<T>(std::nullopt)]() mutable {
            T value = compute();
            std::optional<T> old = previous.exchange(value);
            if (!old) return;  // the first run records and subscribes only
            detail::ObserverFrame untracked(ReactiveKey::none());
            handler(std::as_const(value));
        }),
        kNormalPriority, location);
}

}  // namespace vesk_reactive
