/*
 * Checks the type grammar, the value tree and the error texts without opening a connection.
 * Signatures are validated as a whole, split into single types and matched against values. The
 * value tests then show that a tree derives its signature from its parts, that packed byte arrays
 * pass for arrays of single bytes, and that accessors see through variants. The last tests fix the
 * rules for object paths and the exact wording of errors, including the shortening of long names.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/signature.h"
#include "vesk/platform_linux/dbus/value.h"

namespace vesk_platform_linux {
namespace {

struct SignatureCase {
    std::string signature;
    std::string error;  // empty: valid
};

TEST(Signature, ValidatesWholeSignaturesWithExactErrors) {
    // The dict entry cases show the order of checks. "{" fails on its missing key, "{s" has a key
    // but nothing left for the value, "{s}" meets the brace where the value type should start, and
    // "{sv" has both types but no closing brace. The long ones sit on either side of a limit: 64
    // nested arrays and 255 bytes pass, 65 and 256 do not.
    const SignatureCase cases[] = {
        {"", ""},
        {"a{sv}", ""},
        {"(ia{sv}av)", ""},
        {"{sv}", ""},  // a dict entry may stand anywhere
        {"a", "D-Bus protocol error: empty signature"},
        {"()", "D-Bus protocol error: empty struct in signature"},
        {"(", "D-Bus protocol error: unterminated struct in signature"},
        {"(i", "D-Bus protocol error: unterminated struct in signature"},
        {"{sv", "D-Bus protocol error: dict entry must hold exactly two types"},
        {"{vs}", "D-Bus protocol error: dict entry key must be a basic type"},
        {"{", "D-Bus protocol error: dict entry key must be a basic type"},
        {"{s}", "D-Bus protocol error: unsupported type code '}' in signature"},
        {"{s", "D-Bus protocol error: empty signature"},
        {"h", "D-Bus protocol error: unsupported type code 'h' in signature"},
        {")", "D-Bus protocol error: unsupported type code ')' in signature"},
        {std::string(64, 'a') + "y", ""},
        {std::string(65, 'a') + "y", "D-Bus protocol error: signature nests too deeply"},
        {std::string(255, 'y'), ""},
        {std::string(256, 'y'), "D-Bus protocol error: signature longer than 255 bytes"},
    };
    for (const auto& c : cases) {
        auto result = validate_signature(c.signature);
        if (c.error.empty()) {
            EXPECT_TRUE(result.ok()) << c.signature << ": " << result.error().to_string();
        } else {
            // Must stop the test here, as the next line reads an error that exists only on
            // failure.
            ASSERT_FALSE(result.ok()) << c.signature;
            EXPECT_EQ(result.error().to_string(), c.error) << c.signature;
        }
    }
}

TEST(Signature, EmptySignatureIsNoSingleType) {
    // An empty text is a valid signature of zero types, as the table above shows, but it holds no
    // complete type to measure.
    auto length = complete_type_length("", 0);
    ASSERT_FALSE(length.ok());
    EXPECT_EQ(length.error().text(), "empty signature");
    // The first complete type ends at its matching brace, so the five characters a{sv} come off
    // together and i remains.
    auto split = split_first_type("a{sv}i");
    ASSERT_TRUE(split.ok());
    EXPECT_EQ(split->first, "a{sv}");
    EXPECT_EQ(split->second, "i");
}

TEST(Signature, ValueMatchesSignature) {
    // An array is matched by its declared element type, not by its items: this one claims s but
    // holds an int32 and still matches. The mismatch comes out when the value is written.
    const DbusValue strings_with_int = DbusValue::array("s", {DbusValue::int32(1)});
    EXPECT_TRUE(value_matches_signature(strings_with_int, "as"));
    const DbusValue one_int = DbusValue::structure({DbusValue::int32(1)});
    EXPECT_TRUE(value_matches_signature(one_int, "(i)"));
    EXPECT_FALSE(value_matches_signature(one_int, "(ii)"));
    // The grammar has no empty struct, so even a value with no fields does not match "()".
    EXPECT_FALSE(value_matches_signature(DbusValue::structure({}), "()"));
    const DbusValue entry =
        DbusValue::dict_entry(DbusValue::string("k"), DbusValue::variant(DbusValue::int32(1)));
    EXPECT_TRUE(value_matches_signature(entry, "{sv}"));
    EXPECT_FALSE(value_matches_signature(entry, "{si}"));
    EXPECT_TRUE(value_matches_signature(DbusValue::variant(DbusValue::int32(1)), "v"));
    EXPECT_FALSE(value_matches_signature(DbusValue::int32(1), "u"));
}

TEST(Value, SignaturesOfTrees) {
    // The empty array in the middle contributes its declared element type, which gives a{sv}
    // without a single entry to look at.
    const DbusValue tree = DbusValue::structure(
        {DbusValue::int32(0),
         DbusValue::array("{sv}", {}),
         DbusValue::array("v", {DbusValue::variant(DbusValue::byte(1))})});
    EXPECT_EQ(tree.signature(), "(ia{sv}av)");
    EXPECT_EQ(DbusValue::byte_array(std::vector<std::uint8_t>{1, 2}).signature(), "ay");
}

TEST(Value, ByteArrayBehavesAsByteItems) {
    // The same three bytes in packed form and as separate items must be equal, so callers need not
    // know which form they hold.
    const DbusValue compact = DbusValue::byte_array(std::vector<std::uint8_t>{7, 8, 9});
    const DbusValue separate = DbusValue::array(
        "y", {DbusValue::byte(7), DbusValue::byte(8), DbusValue::byte(9)});
    EXPECT_EQ(compact, separate);
    EXPECT_NE(compact, DbusValue::byte_array(std::vector<std::uint8_t>{7, 8}));
    const auto* items = compact.as_array();
    ASSERT_NE(items, nullptr);
    std::vector<std::uint8_t> seen;
    // Iterating over the packed form yields ordinary byte values, though none were put in one by
    // one.
    for (const DbusValue& item : *items) seen.push_back(item.get_if<DbusValue::Byte>()->value);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_EQ(items->at(1), DbusValue::byte(8));
}

TEST(Value, AccessorsLookThroughVariants) {
    // Two layers of variant are peeled off before the path is read; an object path counts as text
    // here just as a string does.
    const DbusValue nested =
        DbusValue::variant(DbusValue::variant(DbusValue::object_path("/a")));
    ASSERT_TRUE(nested.as_str().has_value());
    EXPECT_EQ(*nested.as_str(), "/a");
    EXPECT_FALSE(DbusValue::int32(1).as_str().has_value());
    // The temporary lives until the end of the full expression, so its pointer may be compared
    // here but not kept.
    EXPECT_NE(DbusValue::variant(DbusValue::array("i", {})).as_array(), nullptr);
    EXPECT_NE(DbusValue::variant(DbusValue::structure({DbusValue::byte(1)})).as_struct(), nullptr);
    EXPECT_EQ(DbusValue::string("x").as_array(), nullptr);
}

TEST(ObjectPath, Rules) {
    for (const char* valid : {"/", "/org/a_1/b2", "/StatusNotifierItem"}) {
        EXPECT_TRUE(is_valid_object_path(valid)) << valid;
    }
    // Apart from the root, a path has no trailing slash and no empty element, and its elements
    // hold letters, digits and underscores, so a hyphen is refused.
    for (const char* invalid : {"", "org", "/a/", "//a", "/a-b", "/a//b"}) {
        EXPECT_FALSE(is_valid_object_path(invalid)) << invalid;
    }
}

TEST(DbusErrorText, DisplayTexts) {
    EXPECT_EQ(DbusError::no_session_bus("x").to_string(), "no session bus: x");
    EXPECT_EQ(DbusError::authentication("DATA").to_string(), "D-Bus authentication failed: DATA");
    EXPECT_EQ(DbusError::closed().to_string(), "D-Bus connection closed");
    EXPECT_EQ(DbusError::timed_out().to_string(), "D-Bus call timed out");
    EXPECT_EQ(DbusError::reader_thread_call().to_string(),
              "blocking D-Bus call made from the connection's reader thread");
    // With no message text the colon is left out too, so the error name stands alone.
    EXPECT_EQ(DbusError::remote("org.freedesktop.DBus.Error.Failed", "").to_string(),
              "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(DbusError::remote("org.freedesktop.DBus.Error.Failed", "x").to_string(),
              "org.freedesktop.DBus.Error.Failed: x");
    EXPECT_EQ(DbusError::socket(std::error_code(ENOENT, std::system_category())).to_string(),
              "D-Bus socket error: No such file or directory");
    EXPECT_EQ(DbusError::unknown_property("Title").to_string(),
              "org.freedesktop.DBus.Error.UnknownProperty: no property Title");
}

TEST(DbusErrorText, NamesACallerSentAreCutToAShortPrefix) {
    // The three UTF-8 bytes of the character U+2026. They come on top of the 64 bytes a name may
    // keep.
    const std::string ellipsis = "\xE2\x80\xA6";
    // The leading one-byte letter shifts the two-byte characters to odd offsets, so one of them
    // occupies bytes 63 and 64 and straddles the limit.
    std::string accented = "a";
    for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";  // 81 bytes, 'é' from byte 1 on
    struct Case {
        std::string name;
        std::string shown;
    };
    // The limit is 64 bytes: a name of exactly 64 is shown whole with no ellipsis, 65 is already
    // cut, and 30 MiB gives the same short text.
    const Case cases[] = {
        {std::string(64, 'p'), std::string(64, 'p')},
        {std::string(65, 'p'), std::string(64, 'p') + ellipsis},
        {std::string(30u << 20, 'p'), std::string(64, 'p') + ellipsis},
        // Byte 64 is inside an 'é': the cut moves back to its start.
        {accented, accented.substr(0, 63) + ellipsis},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DbusError::unknown_property(c.name).text(), "no property " + c.shown);
        // Each of the three names in the message is cut on its own. The text needs no live
        // connection, so a null one will do.
        const IncomingCall call{c.name, c.name, {}, c.name, ":1.2", DbusConnection(nullptr)};
        EXPECT_EQ(DbusError::unknown_method(call).text(),
                  "no method " + c.shown + "." + c.shown + " on " + c.shown);
    }
}

}  // namespace
}  // namespace vesk_platform_linux
