#pragma once
// UTF-8 checks and encoding shared by every reader of outside text.

#include <string>
#include <string_view>

namespace vesk_process {

// Well-formed UTF-8: no stray continuation bytes, no truncated sequences, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Appends one code point; a surrogate or a value above U+10FFFF is written
// as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The bytes read as UTF-8, each ill-formed sequence (a maximal subpart of a
// well-formed one, or a single stray byte) replaced by one U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace vesk_process
