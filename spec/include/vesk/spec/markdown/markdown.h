#pragma once
// Inline markdown for labels: strong ("**", "__"), emphasis ("*", "_"),
// code (backquotes), strikethrough ("~~"), links ("[text](target)") and
// backslash escapes of ASCII punctuation. There are no block constructs:
// headings, lists and blank lines are ordinary text, and every newline stays.
//
// A construct that never closes is not a construct: its opening character
// is text. Only styled or linked text gets runs; touching runs of equal
// style are not joined.

#include <cstddef>
#include <string_view>

#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_spec {

// How much work one parse took, for tests and diagnostics.
struct MarkdownParseStats {
    // Decisions taken: one per (position, closing marker) while deciding
    // which constructs close, and one per character or construct boundary
    // while building the text. Linear in the input.
    std::size_t steps = 0;
};

// The styled text of `source`. Every run has `base` as its font and scale
// 1; link runs also carry the theme's link colour (palette role 7) and an
// underline. A target is the text between "(" and the first ")", trimmed,
// without the isolation marks U+2068 and U+2069 that translated texts put
// around placeables. Each run of a link's text holds its own copy of the
// target, drawn from a budget of eight bytes per input byte plus 64 KiB; a
// run past it keeps the link's look without the target.
StyledText parse_markdown(std::string_view source, Font base, MarkdownParseStats* stats = nullptr);

}  // namespace vesk_spec
