#pragma once
// Small text helpers shared by the rich-text readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/process/utf8.h"

namespace vesk_spec::detail {

// The code point starting at `pos` and its length in bytes; an ill-formed
// sequence reads as U+FFFD of length 1 (or the ill-formed prefix's length).
struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};
DecodedChar decode_utf8(std::string_view text, std::size_t pos);

using vesk_process::append_utf8;

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

std::string ascii_lower(std::string_view text);

// A 64-bit float in the usual decimal syntax: optional sign, digits with an
// optional fraction and exponent, or the words inf, infinity and nan in any
// case. Too large a magnitude reads as infinity, too small as zero.
std::optional<double> parse_float(std::string_view text);

// An unsigned 32-bit number in `base` with an optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text, int base);

}  // namespace vesk_spec::detail
