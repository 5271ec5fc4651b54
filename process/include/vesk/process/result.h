#pragma once
// Result<T, E>: the return type of every operation that can fail in an
// expected way (a malformed file, a refused request). C++20 has no
// std::expected; this is the small subset the project needs.
//
//   Result<Style, LoadError> parse_style(std::string_view text);
//   auto style = parse_style(text);
//   if (!style) return Err(style.error());
//   use(*style);
//
// Reading value() of a failed result is a bug and raises a fatal error; it is
// checked in every build, not only with assertions on.

#include <type_traits>
#include <utility>
#include <variant>

#include "vesk/process/fatal.h"

namespace vesk_process {

template <typename E>
struct Err {
    E error;
};
template <typename E>
Err(E) -> Err<E>;

struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
    Result(Err<G> err) : state_(std::in_place_index<1>, std::move(err.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { check(); return std::get<0>(state_); }
    const T& value() const& { check(); return std::get<0>(state_); }
    T&& value() && { check(); return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& {
        if (ok()) fatal("vesk: error() called on a successful result");
        return std::get<1>(state_);
    }
    E&& error() && {
        if (ok()) fatal("vesk: error() called on a successful result");
        return std::get<1>(std::move(state_));
    }

    template <typename U>
    T value_or(U&& fallback) const& {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

    friend bool operator==(const Result&, const Result&) = default;

private:
    void check() const {
        if (!ok()) fatal("vesk: value() called on a failed result");
    }
    std::variant<T, E> state_;
};

// A result with no value, for operations that only succeed or fail.
template <typename E>
using Status = Result<Unit, E>;

}  // namespace vesk_process
