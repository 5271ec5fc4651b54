#pragma once
// The user's preferred languages, from the environment (LANGUAGE, then
// LC_ALL, LC_MESSAGES and LANG), as locale tags with "-" between subtags.

#include <string>
#include <string_view>
#include <vector>

namespace vesk_platform_linux {

// In order of preference, without duplicates; "C" and "POSIX" are left out.
std::vector<std::string> preferred_languages();

// Appends the cleaned tag of one raw value ("de_DE.UTF-8" gives "de-DE")
// when it is usable and not yet in the list.
void add_preferred_language(std::vector<std::string>& list, std::string_view value);

}  // namespace vesk_platform_linux
