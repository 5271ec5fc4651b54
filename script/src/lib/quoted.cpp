/*
 * Turns text into double-quoted literals, singly or as a bracketed list, with control characters
 * and ill-formed UTF-8 shown as visible escapes.
 */
#include "vesk/script/quoted.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vesk/process/utf8.h"

namespace vesk_script {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past the whole sequence, so each continue below still makes progress; c comes
        // back negative when the bytes are ill-formed.
        U8_NEXT(bytes, i, length, c);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        if (c < 0) {
            out += "\\u{fffd}";
        } else if (!u_isprint(c) || c == 0x2028 || c == 0x2029) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    out.push_back('"');
    return out;
}

// No texts give [], while one empty text gives [""], so the two stay distinct.
std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += vesk_script::quoted(texts[i]);
    }
    return out + "]";
}

}  // namespace vesk_script
