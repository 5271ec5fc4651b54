/*
 * Checks that names and numeric codes turn into the right Key, and that input which fits neither
 * gives the empty Key{} instead of an error.
 */
#include <gtest/gtest.h>

#include "vesk/core/tree/key.h"

namespace vesk_core {
namespace {

TEST(Key, FromName) {
    struct Case {
        const char* name;
        Key expected;
    };
    // Named keys need their exact spelling and case. Function numbers run from 1 to 12, with a
    // leading zero or plus accepted, so "F05" is 5; a lone "F" is the letter. Other names must be
    // exactly one well-formed UTF-8 character.
    const Case cases[] = {
        {"", Key{}},
        {"ArrowLeft", Key::named(Key::Kind::ArrowLeft)},
        {"Insert", Key::named(Key::Kind::Insert)},
        {"Escape", Key::named(Key::Kind::Escape)},
        {"Esc", Key{}},
        {"escape", Key{}},
        {"Space", Key::character(U' ')},
        {"F1", Key::function(1)},
        {"F12", Key::function(12)},
        {"F05", Key::function(5)},
        {"F+5", Key::function(5)},
        {"F0", Key{}},
        {"F13", Key{}},
        {"F256", Key{}},
        {"F+", Key{}},
        {"F", Key::character(U'F')},
        {"a", Key::character(U'a')},
        {"\xC3\xA9", Key::character(U'\u00E9')},        // é
        {"\xF0\x9F\x98\x80", Key::character(U'\U0001F600')},
        {"ab", Key{}},
        {"\xC3", Key{}},                                 // a cut character
        {"\xE0\x80\x80", Key{}},                         // an overlong form
    };
    for (const Case& c : cases) EXPECT_EQ(Key::from_name(c.name), c.expected) << '"' << c.name << '"';
}

TEST(Key, CodeRoundTrips) {
    for (Key key : {Key{}, Key::character(U'x'), Key::function(7), Key::named(Key::Kind::PageDown)})
        EXPECT_EQ(Key::from_code(key.code()), key);
    // The value is widened before the shift, as shifting a 32-bit int by 32 is undefined.
    EXPECT_EQ(Key::from_code(std::uint64_t{200} << 32), Key{});
}

}  // namespace
}  // namespace vesk_core
