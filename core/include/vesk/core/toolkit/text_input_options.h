#pragma once
// How a text field takes input (a password field hides it). The tree only
// passes the record to the backend.

#include <any>
#include <cstdint>
#include <optional>
#include <utility>

namespace vesk_core {

// The longest text is in characters (code points); the content type says
// what text is expected (0 free form .. 10), which the backend maps to an
// input purpose and hints. `extra` is carried unchanged.
struct TextInputOptions {
    TextInputOptions() = default;
    TextInputOptions(bool secure, std::any details = {}) : secure(secure), details(std::move(details)) {}

    bool secure = false;
    std::any details;
    std::optional<std::uint32_t> max_length;
    bool read_only = false;
    std::uint8_t extra = 0;
    std::uint8_t content_type = 0;
};

}  // namespace vesk_core
