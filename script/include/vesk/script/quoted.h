#pragma once
// How a text taken from a step is written inside a message: in double
// quotes with backslash escapes, so that an id holding a quote, a control
// character or an invisible separator reads unambiguously.

#include <string>
#include <string_view>
#include <vector>

namespace vesk_script {

// `"` and `\` get a backslash; line feed, carriage return, tab and NUL are
// \n, \r, \t, \0; any other character ICU calls unprintable, and U+2028 and
// U+2029, is \u{hex} in lower-case hex. A byte that is no UTF-8 reads as
// \u{fffd}.
std::string quoted(std::string_view text);

// ["a", "b"]: each text quoted, separated by ", ".
std::string quoted_list(const std::vector<std::string>& texts);

}  // namespace vesk_script
