// Label texts written as inline markdown, often from translations or the
// network: the parse must end in work linear in the input, with a text no
// longer than the source's (three times for bytes that are no UTF-8), and
// its runs must lie within the text, in order, on character boundaries of
// a valid UTF-8 source, with link targets taken from the source (less the
// isolation marks U+2068 and U+2069).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/process/utf8.h"
#include "vesk/spec/markdown/markdown.h"

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string without_isolates(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("\xE2\x81\xA8") || rest.starts_with("\xE2\x81\xA9")) {
            i += 3;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    vesk_spec::MarkdownParseStats stats;
    const vesk_spec::StyledText out =
        vesk_spec::parse_markdown(source, vesk_spec::Font::named(3), &stats);
    // The documented bound of the parser's own tests.
    if (stats.steps > 12 * (size + 1)) __builtin_trap();
    // Markers only go; a byte that is no UTF-8 may become U+FFFD (three).
    const bool valid = vesk_process::is_valid_utf8(source);
    if (out.text.size() > (valid ? size : 3 * size)) __builtin_trap();
    if (valid && !vesk_process::is_valid_utf8(out.text)) __builtin_trap();
    const std::string targets_from = without_isolates(source);
    std::size_t previous_start = 0;
    for (const vesk_spec::StyledRun& run : out.runs) {
        if (run.start >= run.end || run.end > out.text.size() || run.start < previous_start) __builtin_trap();
        previous_start = run.start;
        if (valid && (is_continuation(out.text[run.start]) ||
                      (run.end < out.text.size() && is_continuation(out.text[run.end]))))
            __builtin_trap();
        if (run.link && targets_from.find(*run.link) == std::string::npos) __builtin_trap();
    }
    return 0;
}
