/*
 * Builds Key values from textual names or packed 64-bit codes. Names are tried as named keys,
 * "Space", function keys and at last a single UTF-8 character; codes split into a kind and a
 * 32-bit value. Input that fits nothing yields a default Key.
 */
#include "vesk/core/tree/key.h"

#include <array>
#include <charconv>

namespace vesk_core {

namespace {

// Position matters: from_name turns index i into Kind i + 1, so "ArrowLeft" is 1 and "Insert" is
// 14.
constexpr std::array<std::string_view, 14> kNamedKeys = {
    "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Enter",    "Tab",      "Escape",
    "Backspace", "Delete",     "Home",    "End",       "PageUp",   "PageDown", "Insert",
};

// The scalar of `text` when it is exactly one well-formed UTF-8 character.
bool single_character(std::string_view text, char32_t& out) {
    if (text.empty()) return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return false;
    }
    if (text.size() != length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) return false;
        value = (value << 6) | (byte & 0x3F);
    }
    // Smallest value allowed for each length, which rejects overlong forms: C0 80 decodes to 0,
    // below the two-byte minimum of 0x80.
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    out = value;
    return true;
}

}  // namespace

Key Key::from_name(std::string_view name) {
    if (name.empty()) return {};
    for (std::size_t i = 0; i < kNamedKeys.size(); ++i)
        if (name == kNamedKeys[i]) return named(static_cast<Kind>(i + 1));
    if (name == "Space") return character(U' ');
    if (name.size() > 1 && name[0] == 'F') {
        std::string_view digits = name.substr(1);
        // from_chars takes no plus sign, so it is removed here and "F+5" equals "F5".
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        std::uint8_t number = 0;
        const char* end = digits.data() + digits.size();
        auto [ptr, ec] = std::from_chars(digits.data(), end, number);
        // "F13" fails the range and "F300" overflows the byte; both then fail as single characters
        // too.
        if (!digits.empty() && ec == std::errc() && ptr == end && number >= 1 && number <= 12)
            return function(number);
    }
    char32_t c = 0;
    if (single_character(name, c)) return character(c);
    return {};
}

Key Key::from_code(std::uint64_t code) {
    const auto kind = static_cast<std::uint8_t>(code >> 32);
    if (kind > static_cast<std::uint8_t>(Kind::None)) return {};
    return {static_cast<Kind>(kind), static_cast<std::uint32_t>(code & 0xFFFFFFFFu)};
}

}  // namespace vesk_core
