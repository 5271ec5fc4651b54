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

// Decodes UTF-8 leniently: valid sequences are copied, and each maximal
// subpart of an ill-formed sequence (the longest prefix that could still
// have begun a valid one, or a single byte) becomes one U+FFFD, the
// replacement practice of the Unicode standard and of web browsers.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace vesk_process
