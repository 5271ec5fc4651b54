#include <string>

#include <gtest/gtest.h>

#include "vesk/process/utf8.h"

namespace vesk_process {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
    for (const char* good : {"", "ascii", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    for (const char* bad : {"\x80", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xf8\x88\x80\x80\x80", "ok\xff"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(Utf8, EncodesAndReplacesWhatCannotBeEncoded) {
    struct Case { char32_t cp; std::string expected; };
    for (const Case& c : {Case{U'A', "A"}, Case{0xE9, "\xc3\xa9"}, Case{0x20AC, "\xe2\x82\xac"},
                          Case{0x1F600, "\xf0\x9f\x98\x80"}, Case{0xD800, "\xef\xbf\xbd"}, Case{0x110000, "\xef\xbf\xbd"}}) {
        std::string out;
        append_utf8(out, c.cp);
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace
}  // namespace vesk_process
