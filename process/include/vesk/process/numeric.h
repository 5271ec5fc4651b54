#pragma once
// Number conversions that are defined for every input.
//
// A plain static_cast of NaN or of a double outside the target's range is
// undefined behaviour in C++; every float-to-integer conversion of data goes
// through saturating_cast. Text forms of numbers never depend on the C locale
// (GTK sets it from the environment): they use std::to_chars/from_chars.

#include <charconv>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_process {

// Truncates toward zero and clamps to the range of Int; NaN gives 0.
template <std::integral Int, std::floating_point F>
constexpr Int saturating_cast(F value) {
    if (std::isnan(value)) return 0;
    constexpr F lo = static_cast<F>(std::numeric_limits<Int>::min());
    constexpr F hi = static_cast<F>(std::numeric_limits<Int>::max());
    if (value <= lo) return std::numeric_limits<Int>::min();
    // hi may round up to 2^N, which is already out of range.
    if (value >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// The shortest decimal text that reads back as exactly `value`
// ("0.1", "1e+300", "-0"); "NaN", "inf" and "-inf" for the non-finite values.
std::string format_shortest(double value);

// Parses the whole of `text` as a decimal number in the C locale's form;
// nothing but the number may stand in the text.
std::optional<double> parse_double(std::string_view text);

// The shortest decimal text that reads back as exactly `value`, never with an
// exponent ("1040", "20.5", "-8", "0.001"); "inf", "-inf" and "nan" for the
// non-finite values. For files people may read and edit.
std::string format_plain(double value);

// Reads the whole of `text` as a number written by people: an optional sign
// ("+" included), digits with an optional fraction and exponent, or "inf",
// "infinity" and "nan" in any letter case. No spaces around it. A value
// beyond the double range reads as an infinity (or zero, when too small),
// so "1e999" is a number and the caller decides what to do with it.
std::optional<double> parse_number(std::string_view text);

template <std::integral Int>
std::optional<Int> parse_integer(std::string_view text, int base = 10) {
    Int out{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
    return out;
}

}  // namespace vesk_process
