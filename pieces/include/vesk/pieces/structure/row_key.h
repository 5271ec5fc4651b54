#pragma once
// Row keys: the 64-bit identity lists, tree lists, the element tree and the
// backend know a row by. SipHash-1-3 with an all-zero 128-bit key over the
// key value's bytes: a text's UTF-8 bytes followed by one byte 0xFF (so no
// text collides with a shorter prefix of another), or a 64-bit integer's
// eight bytes in little-endian order. Bit-exact: keys cross the seam and
// appear in recorded sessions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk_pieces {

// SipHash-1-3 of `bytes` under the zero key.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

std::uint64_t row_key(std::string_view text);
std::uint64_t row_key(std::uint64_t value);
inline std::uint64_t row_key(const std::string& text) { return row_key(std::string_view(text)); }

}  // namespace vesk_pieces
