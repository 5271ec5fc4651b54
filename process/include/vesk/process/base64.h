#pragma once
// Base64 text (RFC 4648, standard alphabet, "=" padding, no line breaks),
// for Basic authentication and binary data carried inside JSON.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk_process {

std::string base64_encode(std::span<const std::uint8_t> data);
std::string base64_encode(std::string_view bytes);

}  // namespace vesk_process
