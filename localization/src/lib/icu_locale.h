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
// subtags here as "-" does.
inline icu::Locale icu_locale(std::string_view tag, UErrorCode& status) {
    std::string bcp47(tag);
    std::replace(bcp47.begin(), bcp47.end(), '_', '-');
    return icu::Locale::forLanguageTag(bcp47, status);
}

}  // namespace vesk_localization::detail
