#pragma once
// The one way a plain text of the program's reaches a GTK text: a label's,
// a title's, an entry's, and through the markup escape a markup text's.

#include <string>
#include <string_view>

namespace vesk_toolkit_gtk::detail {

// `text` with each byte that is no UTF-8 as U+FFFD. Programs pass on texts
// they did not write (file names, server replies, user data); GTK and Pango
// take only UTF-8, and a byte that is none made Pango warn each time it
// laid the text out, a menu drop its entry, a toast or a window title show
// nothing. A NUL stays, so that the text ends there as it did.
std::string shown_text(std::string_view text);

}  // namespace vesk_toolkit_gtk::detail
