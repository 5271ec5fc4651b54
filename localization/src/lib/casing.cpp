/*
 * Text goes in and comes out as UTF-8. The case mappings pass through ICU's UTF-16 string, while
 * the composed-form pair works on the UTF-8 directly with ICU's NFC normalizer. That pair reports
 * no ICU failure: the check then answers true and the conversion returns its input.
 */
#include "vesk/localization/casing.h"

#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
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
    // Full mapping can change the length: "ß" becomes "SS".
    unicode_of(utf8).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool is_composed_form(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return true;
    const bool normal =
        nfc->isNormalizedUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())), status);
    return U_FAILURE(status) || normal;
}

std::string composed_form(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    // The size is only a capacity hint; the sink appends to `out`, which may grow past it.
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(utf8.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())), sink, nullptr,
                       status);
    // After a failure `out` may be incomplete, so it is dropped.
    return U_FAILURE(status) ? std::string(utf8) : out;
}

}  // namespace vesk_localization
