#pragma once
// Text forms shared by the readers and writers of the protocol.

#include <cstddef>
#include <string>
#include <string_view>

#include "vesk/process/utf8.h"

namespace vesk_script_protocol::detail {

// One UTF-8 sequence at `pos`: its code point and length, or, for an
// ill-formed sequence, valid false and the length of its maximal subpart
// (at least 1), which is replaced by one U+FFFD.
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};
Utf8Step decode_utf8(std::string_view text, std::size_t pos);

using vesk_process::append_utf8;

// The text with every ill-formed sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// The text in double quotes as refusal messages show it: \" \\ \t \r \n \0,
// other control and unprintable characters as \u{hex}.
std::string quote_debug(std::string_view text);

// The shortest decimal text that reads back as `value`, a whole number
// keeping ".0" ("2.0", "0.5", "1e+300"); "inf", "-inf", "NaN" otherwise.
std::string format_float(double value);

}  // namespace vesk_script_protocol::detail
