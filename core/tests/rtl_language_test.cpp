/*
 * Checks that is_rtl_language accepts a set of two-letter codes, also with a region after "-" or
 * "_", and turns down longer codes such as "ara".
 */
#include <gtest/gtest.h>

#include "vesk/core/rtl_language.h"

namespace vesk_core {
namespace {

TEST(RtlLanguage, TwoLetterRightToLeftCodesOnly) {
    for (const char* rtl : {"ar", "AR", "ar-EG", "he_IL", "iw", "fa", "ur-PK", "ps", "sd", "ug", "yi", "dv", "ku"})
        EXPECT_TRUE(is_rtl_language(rtl)) << rtl;
    for (const char* ltr : {"en", "", "ara", "ckb", "arc", "fr-CA", "a", "zh-Hant", "-ar"})
        EXPECT_FALSE(is_rtl_language(ltr)) << ltr;
}

}  // namespace
}  // namespace vesk_core
