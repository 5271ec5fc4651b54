#pragma once
// Case mapping for matching, not for display: ICU's full mappings in the
// root locale, so the user's locale (the Turkish dotless i) never changes
// what matches. Ill-formed UTF-8 turns into U+FFFD, which maps to itself.

#include <string>
#include <string_view>

namespace vesk_localization {

std::string lower_case_root(std::string_view utf8);
std::string upper_case_root(std::string_view utf8);

// Whether `utf8` is already in Unicode's composed form (NFC), and `utf8` in
// that form: a letter written as a base and combining marks matches the one
// precomposed character it stands for. Ill-formed text is left as it is.
bool is_composed_form(std::string_view utf8);
std::string composed_form(std::string_view utf8);

}  // namespace vesk_localization
