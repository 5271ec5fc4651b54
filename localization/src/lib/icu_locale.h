#pragma once
// The ICU locale of a bundle's tag.

#include <unicode/locid.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace vesk_localization::detail {

// ICU reads BCP 47 tags only: "de_DE", the form the C library and many
// settings write, would be no locale at all, and every number, date and
// plural of the bundle would be written without one. "_" separates
// subtags here as "-" does. The C library's codeset and modifier
// ("de_DE@euro", which the system's languages keep, or a VESK_LOCALE
// written as LANG is, "de_DE.UTF-8") have no BCP 47 form and would make
// the whole tag unreadable: the locale is read without them.
inline icu::Locale icu_locale(std::string_view tag, UErrorCode& status) {
    std::string bcp47(tag.substr(0, tag.find_first_of(".@")));
    std::replace(bcp47.begin(), bcp47.end(), '_', '-');
    return icu::Locale::forLanguageTag(bcp47, status);
}

}  // namespace vesk_localization::detail
