/*
 * Walks UTF-8 text one decoding step at a time and builds on that step a copy with ill-formed
 * input replaced and a quoted, escaped form for messages. Both loops advance by the length the
 * step reports, so it must never be zero. Float formatting stands apart and only completes the
 * text of its helper.
 */
#include "lib/detail/text.h"

#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vesk/process/numeric.h"

namespace vesk_script_protocol::detail {

// Needs pos < text.size(), because U8_NEXT reads the byte at the index before it checks the end.
// The valid flag tells ill-formed input from a real U+FFFD in the text: the lone byte FF gives
// {0xFFFD, 1, false}.
Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto index = static_cast<std::int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(bytes, index, length, c);
    const auto consumed = static_cast<std::size_t>(index) - pos;
    if (c < 0) return {0xFFFD, consumed, false};
    return {static_cast<char32_t>(c), consumed, true};
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            out += text[pos++];
            continue;
        }
        // An ill-formed step may span several bytes and still yields a single U+FFFD.
        const Utf8Step step = decode_utf8(text, pos);
        if (step.valid) out.append(text.substr(pos, step.length));
        else append_utf8(out, 0xFFFD);
        pos += step.length;
    }
    return out;
}

namespace {

// Printable as a refusal message shows it: everything but controls, format
// characters, surrogates, private use, unassigned code points and the
// separators other than the plain blank.
bool is_printable(char32_t cp) {
    // Must come before the switch, since the plain blank is itself a U_SPACE_SEPARATOR.
    if (cp == U' ') return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

}  // namespace

std::string quote_debug(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Ill-formed bytes arrive here as U+FFFD, which is printable, so they show as that
        // character and not as an escape.
        const Utf8Step step = decode_utf8(text, pos);
        const char32_t cp = step.code_point;
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (is_printable(cp)) append_utf8(out, cp);
                else out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        }
        pos += step.length;
    }
    out += '"';
    return out;
}

std::string format_float(double value) {
    std::string text = vesk_process::format_shortest(value);
    // A finite whole number such as 3 becomes 3.0 and so still reads as a float; infinities and
    // NaN get no suffix.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace vesk_script_protocol::detail
