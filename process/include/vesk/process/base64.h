#pragma once
// Base64 text (RFC 4648, standard alphabet, "=" padding, no line breaks),
// for Basic authentication and binary data carried inside JSON.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk_process {

std::string base64_encode(std::span<const std::uint8_t> data);
std::string base64_encode(std::string_view bytes);

// The bytes of a Base64 text in the same alphabet, or nothing when it is not
// valid. Tabs, line feeds, carriage returns and spaces are skipped wherever
// they stand. "=" may only close the text: at most two, no data after one,
// and data plus padding then a multiple of four. Without padding a data
// count leaving remainder 1 modulo 4 is invalid; remainders 2 and 3 decode,
// their left-over bits dropped unchecked (as many encoders leave them).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vesk_process
