/*
 * Decodes, trims, lowers and parses pieces of markup text, with ICU for UTF-8 and character
 * properties. Trimming relies on the decoder for both ends of the text; the number parsers return
 * nothing for text they can't read.
 */
#include "styled_codec/detail/text_scan.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vesk/process/numeric.h"

namespace vesk_spec::detail {

DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(pos);
    UChar32 c = 0;
    // U8_NEXT moves `i` past the character and sets `c` below zero for ill-formed bytes. `pos`
    // must be less than the size, since a byte is read before the length is checked.
    U8_NEXT(bytes, i, length, c);
    const auto consumed = static_cast<std::size_t>(i) - pos;
    if (c < 0) return {U'\uFFFD', consumed};
    return {static_cast<char32_t>(c), consumed};
}

bool is_white_space(char32_t code_point) {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const DecodedChar c = decode_utf8(text, start);
        if (!is_white_space(c.code_point)) break;
        start += c.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last character.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        const DecodedChar c = decode_utf8(text, begin);
        // With stray continuation bytes at the end, the decoded length falls short of `end`, and
        // trimming stops there.
        if (begin + c.length != end || !is_white_space(c.code_point)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<double> parse_float(std::string_view text) {
    // The shared reader tells a number beyond a double's range that is too
    // small from one too large by its order of magnitude, which the
    // exponent's sign alone does not ("0.000...1", "1000...0e-10").
    std::optional<double> value = vesk_process::parse_number(text);
    // Gives one and the same NaN whatever sign the text had.
    if (value && std::isnan(*value)) return std::numeric_limits<double>::quiet_NaN();
    return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text, int base) {
    // from_chars takes no "+", so one is removed; a second one fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // Refuses trailing bytes, as in "12a", and values over 4294967295.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

}  // namespace vesk_spec::detail
