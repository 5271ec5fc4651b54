/*
 * Validates, encodes and repairs UTF-8 without keeping state between calls. The strict check and
 * the lossy decoder accept the same sequences by different routes: the check assembles the code
 * point and then tests its value, while the decoder narrows the range of the second byte and never
 * computes the code point. Encoder and decoder both write U+FFFD in place of what has no valid
 * encoding.
 */
#include "vesk/process/utf8.h"

#include <cstdint>

namespace vesk_process {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        std::size_t length;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) { length = 2; code = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { length = 3; code = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { length = 4; code = c & 0x07; }
        else return false;
        // Must come before the loop below, which reads up to text[i + length - 1]; a sequence cut
        // off by the end is invalid.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<std::uint8_t>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (cc & 0x3F);
        }
        const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                              (length == 4 && code < 0x10000);
        // The lead masks above let through C0, C1 and F5 to F7, so the value has to catch them: C0
        // 80 gives 0, which is overlong, and F5 80 80 80 gives 0x140000, past the last code point.
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF become U+FFFD, which then takes the three-byte branch,
    // so the appended bytes are well-formed for any cp.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    while (i < n) {
        const std::uint8_t c = at(i);
        if (c < 0x80) {
            // A run of ASCII goes in at once: header lines, URLs and error
            // texts are mostly nothing else, and a byte at a time costs more
            // than the check.
            std::size_t end = i + 1;
            while (end < n && at(end) < 0x80) ++end;
            out.append(bytes.data() + i, end - i);
            i = end;
            continue;
        }
        // The well-formed ranges: the lead byte fixes the length and narrows
        // the second byte's range (no overlong forms, no surrogates, nothing
        // past U+10FFFF); later bytes are plain continuation bytes.
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c == 0xE0) { length = 3; low = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) length = 3;
        else if (c == 0xED) { length = 3; high = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) length = 3;
        else if (c == 0xF0) { length = 4; low = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) length = 4;
        else if (c == 0xF4) { length = 4; high = 0x8F; }
        // Stray continuation bytes, C0, C1 and F5 to FF start nothing, so each costs one byte and
        // yields one U+FFFD.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t taken = 1;
        while (taken < length && i + taken < n) {
            const std::uint8_t cc = at(i + taken);
            const std::uint8_t lo = taken == 1 ? low : 0x80;
            const std::uint8_t hi = taken == 1 ? high : 0xBF;
            // The offending byte is not consumed: in E2 82 41 the first two bytes become one
            // U+FFFD and 41 is then read as "A".
            if (cc < lo || cc > hi) break;
            ++taken;
        }
        if (taken == length) out.append(bytes.substr(i, length));
        else out += "\xEF\xBF\xBD";
        // At least 1, so the loop advances even when the second byte is refused.
        i += taken;
    }
    return out;
}

}  // namespace vesk_process
