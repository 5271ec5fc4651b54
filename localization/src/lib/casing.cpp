#include "vesk/localization/casing.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vesk_localization {

namespace {

icu::UnicodeString unicode_of(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

}  // namespace

std::string lower_case_root(std::string_view utf8) {
    std::string out;
    unicode_of(utf8).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string upper_case_root(std::string_view utf8) {
    std::string out;
    unicode_of(utf8).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace vesk_localization
