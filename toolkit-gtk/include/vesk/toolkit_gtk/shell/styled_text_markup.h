#pragma once
// Pango markup of a styled text: plain stretches escaped, each run a link,
// a span with attributes and the simple tags around its escaped text.

#include <span>
#include <string>
#include <string_view>

#include "vesk/core/styled_run.h"

namespace vesk_toolkit_gtk {

// Appends `text` with &, <, >, " and ' escaped.
void escape_markup(std::string& out, std::string_view text);

// Runs that are inverted, reach past the text or cut a character are
// skipped (their text is written plain). `base_size` (points) sizes runs of
// a named style.
std::string styled_text_markup(std::string_view text, std::span<const vesk_core::StyledRun> runs, double base_size);

}  // namespace vesk_toolkit_gtk
