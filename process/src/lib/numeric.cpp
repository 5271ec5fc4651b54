#include "vesk/process/numeric.h"

#include <array>
#include <cstdint>

namespace vesk_process {

std::string format_shortest(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 32> buffer{};
    auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc{}) return "NaN";  // cannot happen: 32 bytes hold any double
    return std::string(buffer.data(), ptr);
}

std::optional<double> parse_double(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double out = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::general);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return out;
}

std::string format_plain(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation of the largest double takes 309 digits and a sign; the
    // smallest subnormal 1076 characters.
    std::array<char, 1100> buffer{};
    auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc{}) return "nan";  // cannot happen: the buffer holds any double
    return std::string(buffer.data(), ptr);
}

namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a well-formed text that from_chars found out of range: whether its
// magnitude is above one (overflow) rather than below (underflow).
bool magnitude_above_one(std::string_view body) {
    std::int64_t position = 0;  // decimal exponent of the first significant digit, plus one
    bool seen_significant = false;
    bool after_point = false;
    std::size_t i = 0;
    for (; i < body.size() && (is_digit(body[i]) || body[i] == '.'); ++i) {
        if (body[i] == '.') {
            after_point = true;
            continue;
        }
        if (!seen_significant && body[i] == '0') {
            if (after_point) --position;
            continue;
        }
        if (!seen_significant) seen_significant = true;
        if (!after_point) ++position;
    }
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
        std::int64_t exponent = 0;
        for (; i < body.size() && is_digit(body[i]); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
        }
        position += negative ? -exponent : exponent;
    }
    return position > 0;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(body, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    // from_chars takes its own words ("nan(...)") and hexadecimal forms:
    // only digits and a point may begin the number here.
    if (!is_digit(body.front()) && body.front() != '.') return std::nullopt;
    double out = 0;
    const char* end = body.data() + body.size();
    auto [ptr, ec] = std::from_chars(body.data(), end, out, std::chars_format::general);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        out = magnitude_above_one(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return sign * out;
}

}  // namespace vesk_process
