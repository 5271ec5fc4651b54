/*
 * Makes text fit to appear inside error messages. Quoting escapes control characters and the quote
 * in use, keeps valid UTF-8 and writes stray bytes as hex; a long text can also be cut to a
 * prefix. Nothing here fails on malformed input.
 */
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

// The length of the UTF-8 sequence that starts at `at`, or 0 when none
// does.
std::size_t utf8_sequence_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte only suggests a length; the validity check below has the last word.
    // Continuation bytes, 0x80 to 0xBF, give 0.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || text.size() - at < length) return 0;
    return is_valid_utf8(text.substr(at, length)) ? length : 0;
}

}  // namespace

std::string quote_literal(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            append_escaped(out, text[i], '"');
            ++i;
        } else if (const std::size_t length = utf8_sequence_at(text, i); length != 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // The error text itself travels in replies, which must be UTF-8.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
            // Moves one byte only, so a valid character right after a bad byte is still found.
            ++i;
        }
    }
    out.push_back('"');
    return out;
}

// The limit counts bytes of the original text; a shortened result can be three bytes longer
// because of the ellipsis.
std::string text_prefix(std::string_view text) {
    if (text.size() <= kTextPrefixBytes) return std::string(text);
    std::size_t cut = kTextPrefixBytes;
    // Back over continuation bytes to the start of the character cut in two.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string out(text.substr(0, cut));
    out += "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
    return out;
}

std::string quote_char(char c) {
    std::string out = "'";
    const auto byte = static_cast<unsigned char>(c);
    // A lone byte from 0x80 up is never valid UTF-8, so it is written as hex.
    if (byte >= 0x80) {
        out += fmt::format("\\x{:02x}", byte);
    } else {
        append_escaped(out, c, '\'');
    }
    out.push_back('\'');
    return out;
}

}  // namespace vesk_platform_linux::detail
