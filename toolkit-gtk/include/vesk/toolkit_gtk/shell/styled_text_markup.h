#pragma once
// Pango markup of a styled text: plain stretches escaped, each run a link,
// a span with attributes and the simple tags around its escaped text.

#include <span>
#include <string>
#include <string_view>

#include "vesk/core/tree/text_style.h"

namespace vesk_toolkit_gtk {

// Appends `text` with &, <, >, " and ' escaped, NUL bytes left out and each
// byte that is no UTF-8 as U+FFFD (Pango refuses such markup whole).
void escape_markup(std::string& out, std::string_view text);

// Runs that are inverted, reach past the text or cut a character are
// skipped (their text is written plain). `base_size` (points) sizes runs of
// a named style; a run's size is held within [1, largest_size] points.
std::string styled_text_markup(std::string_view text, std::span<const vesk_core::StyledRun> runs, double base_size,
                               double largest_size);

}  // namespace vesk_toolkit_gtk
