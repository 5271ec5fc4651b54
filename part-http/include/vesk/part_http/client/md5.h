#pragma once
// MD5 (RFC 1321), kept only because HTTP Digest authentication still names
// it as its default algorithm; it protects nothing else.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk_part_http {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::span<const std::uint8_t> data);
Md5Digest md5(std::string_view text);

}  // namespace vesk_part_http
