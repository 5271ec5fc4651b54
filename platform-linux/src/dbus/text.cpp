#include "detail/text.h"

#include <cstdint>

#include <fmt/format.h>

namespace vesk_platform_linux::detail {

namespace {

void append_escaped(std::string& out, char c, char quote) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    default: break;
    }
    if (c == quote) {
        out.push_back('\\');
        out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
        out += fmt::format("\\u{{{:x}}}", byte);
    } else {
        out.push_back(c);
    }
}

}  // namespace

std::string quote_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) append_escaped(out, c, '"');
    out.push_back('"');
    return out;
}

std::string quote_char(char c) {
    std::string out = "'";
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
        out += fmt::format("\\x{:02x}", byte);
    } else {
        append_escaped(out, c, '\'');
    }
    out.push_back('\'');
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<std::uint8_t>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
            (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace vesk_platform_linux::detail
