/*
 * Reads a memory size, given as text or as a JSON value, into an exact count of bytes. The text is
 * trimmed and cut into a number and a unit, and the number is computed as an integer over a power
 * of ten in 128 bits, so no rounding occurs. Overflow, a fractional byte or a result beyond 64
 * bits ends in nullopt, which the two outer functions turn into an error text.
 */
#include "vesk/script_protocol/memory/memory_size.h"

#include <array>
#include <string>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vesk_script_protocol {

using vesk_process::Err;

namespace {

using U128 = unsigned __int128;

// Unicode white space trimmed from both ends; an ill-formed byte counts as
// no white space.
std::string_view trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto begin = 0;
    auto end = static_cast<std::int32_t>(text.size());
    while (begin < end) {
        auto next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    while (end > begin) {
        // U8_PREV steps back from end but not before begin, so a character is removed whole or not
        // at all.
        auto prev = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The whole unit must match after ASCII letters are lowered. The empty name makes a bare number
// count bytes; "KB" gives 1000 and "KiB" 1024.
std::optional<std::uint64_t> unit_factor(std::string_view unit) {
    std::string lower(unit);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 14> kUnits{{
        {"", 1},
        {"b", 1},
        {"k", 1'000},
        {"kb", 1'000},
        {"m", 1'000'000},
        {"mb", 1'000'000},
        {"g", 1'000'000'000},
        {"gb", 1'000'000'000},
        {"t", 1'000'000'000'000},
        {"tb", 1'000'000'000'000},
        {"kib", 1ULL << 10},
        {"mib", 1ULL << 20},
        {"gib", 1ULL << 30},
        {"tib", 1ULL << 40},
    }};
    for (const auto& [name, factor] : kUnits) {
        if (name == lower) return factor;
    }
    return std::nullopt;
}

constexpr U128 kU128Max = ~U128{0};

bool checked_mul(U128 a, U128 b, U128& out) {
    // Tests by division before multiplying, since an unsigned product would wrap silently. The
    // check for zero keeps the division defined.
    if (a != 0 && b > kU128Max / a) return false;
    out = a * b;
    return true;
}

bool checked_add(U128 a, U128 b, U128& out) {
    if (b > kU128Max - a) return false;
    out = a + b;
    return true;
}

// A run of decimal digits as an exact 128-bit number.
std::optional<U128> read_digits(std::string_view digits) {
    // An empty run reads as 0, which lets the caller pass the missing fraction of "12" without a
    // special case.
    U128 value = 0;
    for (char c : digits) {
        // A second dot is refused here: "1.2.3" splits at the first dot and leaves "2.3" as the
        // fraction.
        if (c < '0' || c > '9') return std::nullopt;
        // Passing value as both input and output works because the inputs are taken by value.
        if (!checked_mul(value, 10, value) || !checked_add(value, static_cast<U128>(c - '0'), value))
            return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> parse_memory_size(std::string_view text) {
    text = trim_white_space(text);
    std::size_t number_end = 0;
    while (number_end < text.size() &&
           ((text[number_end] >= '0' && text[number_end] <= '9') || text[number_end] == '.'))
        ++number_end;
    const std::string_view number = text.substr(0, number_end);
    const auto factor = unit_factor(trim_white_space(text.substr(number_end)));
    if (!factor) return std::nullopt;

    const std::size_t dot = number.find('.');
    const std::string_view whole_text = number.substr(0, dot);
    const std::string_view fraction_text =
        dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
    if (whole_text.empty()) return std::nullopt;
    if (dot != std::string_view::npos && fraction_text.empty()) return std::nullopt;

    const auto whole = read_digits(whole_text);
    const auto fraction = read_digits(fraction_text);
    if (!whole || !fraction) return std::nullopt;
    // Ten to the number of fraction digits. With 39 digits it no longer fits 128 bits and the text
    // is refused, even if those digits are zeros.
    U128 scale = 1;
    for (std::size_t i = 0; i < fraction_text.size(); ++i) {
        if (!checked_mul(scale, 10, scale)) return std::nullopt;
    }
    U128 scaled = 0;
    U128 product = 0;
    // For "1.5KB" the scale is 10, scaled is 1 * 10 + 5 = 15 and product is 15 * 1000 = 15000;
    // dividing by the scale below gives 1500.
    if (!checked_mul(*whole, scale, scaled) || !checked_add(scaled, *fraction, scaled) ||
        !checked_mul(scaled, *factor, product))
        return std::nullopt;
    // A remainder means a fraction of a byte: "1.5B" gives 15 % 10 = 5 and is refused, not
    // rounded.
    if (product % scale != 0) return std::nullopt;
    const U128 bytes = product / scale;
    if (bytes > UINT64_MAX) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

vesk_process::Result<std::uint64_t, std::string> memory_size_from_text(std::string_view text) {
    // Tests the optional and not the number, so "0" is a valid size.
    if (auto bytes = parse_memory_size(text)) return *bytes;
    return Err(std::string(kMemorySizeTextError));
}

vesk_process::Result<std::uint64_t, std::string> memory_size_from_json(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // A JSON value built from a signed integer is not held as unsigned, so it is taken here when
    // it is not negative. A negative one falls through to the kind error.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    if (value.is_string()) return memory_size_from_text(value.get_ref<const std::string&>());
    return Err(std::string(kMemorySizeKindError));
}

}  // namespace vesk_script_protocol
