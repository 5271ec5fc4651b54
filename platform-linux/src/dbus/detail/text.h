#pragma once
// Text helpers of the D-Bus layer's error messages and checks.

#include <string>
#include <string_view>

#include "vesk/process/utf8.h"

namespace vesk_platform_linux::detail {

// The text as a double-quoted string literal: quotes, backslashes and control
// characters escaped (\" \\ \n \r \t \0, others as \u{..}), and each byte
// that begins no UTF-8 character as \x and two hexadecimal digits, so an error
// message shows exactly what was rejected and is itself UTF-8.
std::string quote_literal(std::string_view text);

// One byte between single quotes, escaped like quote_literal ('h', '\'').
std::string quote_char(char c);

// Names a peer sent, as error texts quote them: at most kTextPrefixBytes
// bytes, cut at a character boundary and followed by "…" when cut, so an
// error never echoes a peer's megabytes back.
inline constexpr std::size_t kTextPrefixBytes = 64;
std::string text_prefix(std::string_view text);

using vesk_process::is_valid_utf8;

}  // namespace vesk_platform_linux::detail
