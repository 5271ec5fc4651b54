/*
 * Checks UTF-8 validation, encoding and lossy decoding against fixed tables of byte strings, each
 * case independent of the others.
 */
#include <string>

#include <gtest/gtest.h>

#include "vesk/process/utf8.h"

namespace vesk_process {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
    for (const char* good : {"", "ascii", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    // In order: a lone continuation byte, a lead byte alone, '/' overlong in two and three bytes,
    // surrogate U+D800, U+110000, a five-byte form, and a bad byte after good text.
    for (const char* bad : {"\x80", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xf8\x88\x80\x80\x80", "ok\xff"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(Utf8, EncodesAndReplacesWhatCannotBeEncoded) {
    struct Case { char32_t cp; std::string expected; };
    // A surrogate and a value past U+10FFFF both come out as U+FFFD, bytes EF BF BD.
    for (const Case& c : {Case{U'A', "A"}, Case{0xE9, "\xc3\xa9"}, Case{0x20AC, "\xe2\x82\xac"},
                          Case{0x1F600, "\xf0\x9f\x98\x80"}, Case{0xD800, "\xef\xbf\xbd"}, Case{0x110000, "\xef\xbf\xbd"}}) {
        // Fresh for each case, since append_utf8 adds to what the string already holds.
        std::string out;
        append_utf8(out, c.cp);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
    const std::string r = "\xef\xbf\xbd";
    struct Case { std::string in, out; const char* what; };
    // One replacement stands for the longest prefix that could still begin a valid sequence: E2 82
    // gives one, but 80 cannot follow E0, so E0 80 AF gives three.
    for (const Case& c : {
             // Literals are split after \x80 and \xff because a hex escape would swallow a
             // following b.
             Case{"", "", "empty"},
             Case{"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80", "valid text is copied"},
             Case{"a\x80\x80" "b", "a" + r + r + "b", "each stray continuation byte"},
             Case{"a\xe2\x82", "a" + r, "a truncated sequence is one subpart"},
             Case{"\xe2\x82z", r + "z", "truncated before a valid byte"},
             Case{"\xf0\x9f\x98", r, "truncated four-byte form"},
             Case{"\xc0\xaf", r + r, "overlong two-byte form: no valid prefix"},
             Case{"\xe0\x80\xaf", r + r + r, "overlong three-byte form"},
             Case{"\xed\xa0\x80", r + r + r, "surrogate"},
             Case{"\xf4\x90\x80\x80", r + r + r + r, "beyond U+10FFFF"},
             Case{"\xf5\x80", r + r, "lead byte never valid"},
             Case{"\xff", r, "0xFF"},
             Case{std::string("a\0b\r\n\0", 6), std::string("a\0b\r\n\0", 6), "NUL and line breaks are ASCII"},
             Case{"Name: a\xff" "bc\xc3\xa9xyz", "Name: a" + r + "bc\xc3\xa9xyz", "ASCII runs around bad and good bytes"},
         }) {
        EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.what;
    }
}

}  // namespace
}  // namespace vesk_process
