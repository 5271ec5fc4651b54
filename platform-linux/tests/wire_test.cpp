/*
 * Checks the marshalling of single values to bytes and back, below the level of whole messages.
 * Small helpers wrap a writer or a reader, starting at depth 0, and turn failures into text, so
 * that tables can list input next to the exact error. The writer tests cover layout, refused
 * values, UTF-8 and signature limits. The reader tests cover round trips, damaged input, padding,
 * depth and the packed form of byte arrays. Expected bytes are spelled out by hand where the
 * layout itself is the point.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/platform_linux/dbus/wire.h"

namespace vesk_platform_linux {
namespace {

using Bytes = std::string;

// Puts the values one after another through a single writer, so padding depends on what came
// before. A refused value marks the test as failed but does not stop it, and the bytes gathered so
// far are returned.
Bytes write(const std::vector<DbusValue>& values, ByteOrder order = ByteOrder::LittleEndian) {
    WireWriter writer(order);
    for (const DbusValue& v : values) {
        auto ok = write_value(writer, v, 0);
        EXPECT_TRUE(ok.ok()) << ok.error().to_string();
    }
    return writer.take_bytes();
}

// An empty result means the value was written, which lets the tables use "" for success.
std::string write_error(const DbusValue& value) {
    WireWriter writer;
    auto ok = write_value(writer, value, 0);
    return ok ? std::string() : ok.error().to_string();
}

// Reads one value of the given type from offset 0. Bytes left over after it are not reported, so a
// passing read does not prove that the input was used up.
vesk_process::Result<DbusValue, DbusError> read(const Bytes& bytes, std::string_view signature,
                                  ByteOrder order = ByteOrder::LittleEndian) {
    // The span only views the caller's bytes, which is enough because the reader ends with this
    // call.
    WireReader reader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      order);
    return read_value(reader, signature, 0);
}

// Success gives a marker text instead of an empty one, so a read that should have failed shows up
// clearly in the comparison.
std::string read_error(const Bytes& bytes, std::string_view signature) {
    auto value = read(bytes, signature);
    return value ? std::string("(read fine)") : value.error().to_string();
}

// Wraps a byte in the given number of arrays: 0 gives y, 2 gives aay.
DbusValue nested_arrays(int levels) {
    DbusValue value = DbusValue::byte(1);
    std::string signature = "y";
    for (int i = 0; i < levels; ++i) {
        // Must come before the signature grows, because the array needs the type of its element,
        // not its own.
        value = DbusValue::array(signature, {value});
        signature = "a" + signature;
    }
    return value;
}

TEST(WireWriter, LayoutAndAlignment) {
    // The byte sits at offset 0 and a u32 must start at a multiple of 4, so three zero bytes fill
    // the gap. Byte order changes the number, not the padding.
    EXPECT_EQ(write({DbusValue::byte(0xAB), DbusValue::uint32(0x01020304)}),
              Bytes("\xAB\0\0\0\x04\x03\x02\x01", 8));
    EXPECT_EQ(write({DbusValue::byte(0xAB), DbusValue::uint32(0x01020304)}, ByteOrder::BigEndian),
              Bytes("\xAB\0\0\0\x01\x02\x03\x04", 8));
    // An empty a{sv} still pads to its elements' alignment; the length stays 0.
    EXPECT_EQ(write({DbusValue::array("{sv}", {})}), Bytes(8, '\0'));
    // A u64 array at position 4 starts its first element at 8, and its
    // length counts only the elements.
    const Bytes u64s = write({DbusValue::uint32(0),
                              DbusValue::array("t", {DbusValue::uint64(1), DbusValue::uint64(2)})});
    // 4 bytes for the u32, 4 for the length and 2 times 8 for the items make 24.
    ASSERT_EQ(u64s.size(), 24u);
    // 0x10 is 16, the size of the two items.
    EXPECT_EQ(u64s.substr(4, 4), Bytes("\x10\0\0\0", 4));
    EXPECT_EQ(u64s.substr(8, 8), Bytes("\x01\0\0\0\0\0\0\0", 8));
    // A variant of a variant writes "v" and then the inner variant.
    EXPECT_EQ(write({DbusValue::variant(DbusValue::variant(DbusValue::byte(5)))}),
              Bytes("\x01v\0\x01y\0\x05", 7));
}

TEST(WireWriter, RefusesWithExactErrors) {
    EXPECT_EQ(write_error(DbusValue::structure({})),
              "D-Bus protocol error: a struct needs at least one field");
    // A variant is not a basic type, so it cannot be a key even when it holds a plain byte.
    EXPECT_EQ(write_error(DbusValue::dict_entry(DbusValue::variant(DbusValue::byte(1)),
                                                DbusValue::byte(1))),
              "D-Bus protocol error: dict entry key must be a basic type");
    EXPECT_EQ(write_error(DbusValue::array("s", {DbusValue::int32(1)})),
              "D-Bus protocol error: array item i does not match element signature s");
    // The element signature is checked even when there are no items to compare with it.
    EXPECT_EQ(write_error(DbusValue::array("ss", {})),
              "D-Bus protocol error: array element signature \"ss\" is not a single complete type");
    // The explicit length keeps the embedded NUL; built from the bare literal, the string would
    // end after the a.
    EXPECT_EQ(write_error(DbusValue::string(std::string("a\0b", 3))),
              "D-Bus protocol error: string contains a NUL byte");
    EXPECT_EQ(write_error(DbusValue::object_path("/a/")),
              "D-Bus protocol error: invalid object path \"/a/\"");
    EXPECT_EQ(write_error(DbusValue::type_signature("h")),
              "D-Bus protocol error: unsupported type code 'h' in signature");
    // Depth counts from 0 at the outermost array, and the innermost byte counts as a level too.
    // With 64 arrays the byte is at depth 64 and passes; one more array is refused.
    EXPECT_EQ(write_error(nested_arrays(65)), "D-Bus protocol error: value nests too deeply");
    EXPECT_EQ(write_error(nested_arrays(64)), "");
    // One byte over the limit fails, and exactly the limit, tested below, is written.
    std::vector<std::uint8_t> big(kMaxArrayLength + 1);
    EXPECT_EQ(write_error(DbusValue::byte_array(std::move(big))),
              "D-Bus protocol error: array longer than 64 MiB");
    EXPECT_EQ(write_error(DbusValue::byte_array(std::vector<std::uint8_t>(kMaxArrayLength))), "");
}

// Texts reach the writer from outside (a file name as a tray tooltip or a
// menu label): the bus drops the whole connection of a client that sends a
// string that is not UTF-8, so the writer refuses it wherever it stands.
TEST(WireWriter, StringsMustBeUtf8) {
    // Builds a one-entry a{sv} around the key, so the check is also exercised on a string that is
    // not a plain value.
    const auto in_dictionary = [](std::string key) {
        return DbusValue::array("{sv}", {DbusValue::dict_entry(DbusValue::string(std::move(key)),
                                                               DbusValue::variant(DbusValue::int32(1)))});
    };
    struct Case {
        const char* what;
        DbusValue value;
        const char* error;  // empty when written
    };
    const char* const not_utf8 = "D-Bus protocol error: string is not UTF-8";
    // The bad sequences break different rules. C0 AF spells the slash 0x2F in two bytes instead of
    // one, ED A0 80 decodes to the surrogate U+D800, F4 90 80 80 to 0x110000, one past the last
    // code point, and E2 announces three bytes but only two follow in total. EF BF BE is U+FFFE,
    // which is unusual but valid UTF-8. Where a NUL precedes a bad byte, the NUL is what gets
    // reported.
    const Case cases[] = {
        {"Latin-1 file name", DbusValue::string("caf\xe9.txt"), not_utf8},
        {"stray continuation byte", DbusValue::string("a\x80"), not_utf8},
        {"sequence cut short", DbusValue::string("\xe2\x82"), not_utf8},
        {"overlong slash", DbusValue::string("\xc0\xaf"), not_utf8},
        {"surrogate", DbusValue::string("\xed\xa0\x80"), not_utf8},
        {"above U+10FFFF", DbusValue::string("\xf4\x90\x80\x80"), not_utf8},
        {"in a string array", DbusValue::array("s", {DbusValue::string("ok"), DbusValue::string("\xff")}),
         not_utf8},
        {"as a dictionary key", in_dictionary("\xfe"), not_utf8},
        {"inside a variant", DbusValue::variant(DbusValue::string("\xff")), not_utf8},
        {"NUL before a bad byte", DbusValue::string(std::string("\0\xff", 2)),
         "D-Bus protocol error: string contains a NUL byte"},
        {"empty", DbusValue::string(""), ""},
        {"accents and emoji", DbusValue::string("gr\xc3\xbc\xc3\x9f \xf0\x9f\x9a\x86"), ""},
        {"noncharacter", DbusValue::string("\xef\xbf\xbe"), ""},
        {"valid dictionary key", in_dictionary("k\xc3\xa9"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(write_error(c.value), c.error);
    }
}

// The bus refuses, and drops the client for, signatures that the grammar
// allows: more than 32 array codes in a row, structs nested past 32, a dict
// entry that is not an array's element. Every signature a
// message carries is written through a signature value or a variant's
// signature, so those refuse them; a bare array value is written as the
// grammar allows, its signature checked where the message carries it.
TEST(WireWriter, SignaturesKeepToTheBusLimits) {
    // Repeats the opening text n times, then the middle, then the closing text n times: "a(", 2,
    // "y", ")" gives a(a(y)).
    const auto repeat = [](std::string_view open, int n, std::string_view middle, std::string_view close) {
        std::string out;
        for (int i = 0; i < n; ++i) out += open;
        out += middle;
        for (int i = 0; i < n; ++i) out += close;
        return out;
    };
    const std::string arrays = "D-Bus protocol error: signature nests more than 32 arrays";
    const std::string structs = "D-Bus protocol error: signature nests more than 32 structs";
    const std::string outside = "D-Bus protocol error: dict entry outside an array in signature";
    // Pairs at 32 and 33 fix both limits. In a({sv}) the array's element is the struct, so the
    // dict entry inside it is still misplaced. The mixed case of 32 arrays and 32 structs passes
    // because neither count exceeds its own limit, although 64 containers are nested.
    const std::pair<std::string, std::string> cases[] = {
        {repeat("a", 33, "y", ""), arrays},
        {repeat("a", 32, "y", ""), ""},
        {"(" + repeat("a", 33, "y", "") + ")", arrays},
        // Arrays count only in a row: a struct between them starts again.
        {repeat("a(", 32, "y", ")"), ""},
        {repeat("(", 33, "y", ")"), structs},
        {repeat("(", 32, "y", ")"), ""},
        {repeat("a{s", 32, "y", "}"), ""},
        {"{sv}", outside},
        {"a({sv})", outside},
        {"sa{sv}", ""},
    };
    for (const auto& [signature, error] : cases) {
        SCOPED_TRACE(signature);
        EXPECT_EQ(write_error(DbusValue::type_signature(signature)), error);
    }
    // Written bare, a dict entry is not subject to this rule; inside a variant its type {sy}
    // becomes a signature on the wire and is refused.
    const DbusValue entry = DbusValue::dict_entry(DbusValue::string("k"), DbusValue::byte(1));
    EXPECT_EQ(write_error(DbusValue::variant(entry)), outside);
    // The variant carries the array's type, 33 array codes and a y. The same helper goes to 64
    // levels elsewhere when the array stands bare.
    EXPECT_EQ(write_error(DbusValue::variant(nested_arrays(33))), arrays);
    EXPECT_EQ(write_error(DbusValue::variant(nested_arrays(32))), "");
}

TEST(WireReader, RoundTripsInBothByteOrders) {
    // Starting with a single byte makes the wider fields after it depend on correct padding. The
    // values are chosen so that swapped bytes or a lost sign would show, such as
    // 0x0102030405060708 and -300.
    const DbusValue tree = DbusValue::structure({
        DbusValue::byte(1),
        DbusValue::boolean(true),
        DbusValue{DbusValue::Int16{-2}},
        DbusValue{DbusValue::Uint16{3}},
        DbusValue::int32(-4),
        DbusValue::uint32(5),
        DbusValue::int64(-6),
        DbusValue::uint64(7),
        DbusValue::double_value(-0.5),
        DbusValue::string("grüß"),
        DbusValue::object_path("/a/b"),
        DbusValue::type_signature("a{sv}"),
        DbusValue::array("{sv}", {DbusValue::dict_entry(DbusValue::string("k"),
                                                        DbusValue::variant(DbusValue::int32(9)))}),
        DbusValue::byte_array(std::vector<std::uint8_t>{1, 2, 3}),
        DbusValue::variant(DbusValue::structure({DbusValue::uint64(1), DbusValue::string("x")})),
        // Every packed array kind: read back packed, compared item by item.
        DbusValue::array("b", {DbusValue::boolean(true), DbusValue::boolean(false)}),
        DbusValue::array("n", {DbusValue{DbusValue::Int16{-300}}, DbusValue{DbusValue::Int16{7}}}),
        DbusValue::array("q", {DbusValue{DbusValue::Uint16{0xBEEF}}}),
        DbusValue::array("i", {DbusValue::int32(-70000), DbusValue::int32(1)}),
        DbusValue::array("u", {DbusValue::uint32(0xDEADBEEF)}),
        DbusValue::array("x", {DbusValue::int64(-(std::int64_t{1} << 40))}),
        DbusValue::array("t", {DbusValue::uint64(0x0102030405060708)}),
        DbusValue::array("d", {DbusValue::double_value(-0.0), DbusValue::double_value(1e300)}),
        DbusValue::array("s", {DbusValue::string(""), DbusValue::string("grüß"),
                               DbusValue::string(std::string(40, 'z'))}),
        DbusValue::array("o", {DbusValue::object_path("/"), DbusValue::object_path("/a/b_2")}),
        DbusValue::array("g", {DbusValue::type_signature(""), DbusValue::type_signature("a{sv}")}),
        DbusValue::array("i", {}),
    });
    // The reader gets its type from the tree itself, because the bytes do not describe their own
    // layout outside variants.
    const std::string signature = tree.signature();
    for (ByteOrder order : {ByteOrder::LittleEndian, ByteOrder::BigEndian}) {
        const Bytes bytes = write({tree}, order);
        auto back = read(bytes, signature, order);
        ASSERT_TRUE(back.ok()) << back.error().to_string();
        // Equality is tried from both sides, since the value read back may hold its arrays packed
        // while the tree was built from separate items.
        EXPECT_EQ(*back, tree);
        EXPECT_EQ(tree, *back);
        // The packed forms marshal to the very bytes they were read from.
        EXPECT_EQ(write({*back}, order), bytes);
    }
}

TEST(WireReader, RefusesWithExactErrors) {
    struct Case {
        Bytes bytes;
        std::string signature;
        std::string error;
    };
    // Many cases turn on which check comes first. The length 01 00 00 04 is 64 MiB plus 1 and is
    // refused before the missing content matters. A bool array of 6 bytes reads its second item in
    // full, so a 2 there is reported as a bad boolean, while a 0 is reported as an overrun. For
    // "as" with length 9, the items end at offset 13, but the second string starts at 12 and runs
    // to 18.
    const Case cases[] = {
        {Bytes("\x02\0\0\0", 4), "b", "D-Bus protocol error: boolean holds 2"},
        {Bytes("\x01\0\0\x04", 4), "a(yv)", "D-Bus protocol error: array longer than 64 MiB"},
        {Bytes("\x08\0\0\0\0\0\0\0", 8), "at", "D-Bus protocol error: array runs past the message"},
        {Bytes("\x03\0\0\0abc\0", 8), "s", ""},
        {Bytes("\x03\0\0\0a\0c\0", 8), "s", "D-Bus protocol error: string is not NUL-terminated"},
        {Bytes("\x03\0\0\0abcd", 8), "s", "D-Bus protocol error: string is not NUL-terminated"},
        {Bytes("\x02\0\0\0\xff\xfe\0", 7), "s", "D-Bus protocol error: string is not UTF-8"},
        {Bytes("\x09\0\0\0abc\0", 8), "s", "D-Bus protocol error: message truncated"},
        {Bytes("\x02ii\0", 4), "v",
         "D-Bus protocol error: variant signature is not a single complete type"},
        {Bytes("\0\0", 2), "v", "D-Bus protocol error: empty signature"},
        {Bytes("\x01y\x01", 3), "g", "D-Bus protocol error: signature is not NUL-terminated"},
        {Bytes("\x03\0\0\0/a/\0", 8), "o", "D-Bus protocol error: invalid object path \"/a/\""},
        {Bytes("\x01", 1), "h", "D-Bus protocol error: cannot read type \"h\""},
        {Bytes("\x01", 1), "", "D-Bus protocol error: cannot read type \"\""},
        {Bytes("\x01", 1), "q", "D-Bus protocol error: message truncated"},
        {Bytes("\x05", 1), "u", "D-Bus protocol error: message truncated"},
        {Bytes("\x05\0\0\0\0\0\0\0\0", 9), "ax", "D-Bus protocol error: array runs past the message"},
        // A u32 array declared 6 bytes long: the second item overruns it.
        {Bytes("\x06\0\0\0\x01\0\0\0\x02\0\0\0", 12), "au",
         "D-Bus protocol error: array items overrun the array length"},
        // Items of packed arrays are checked as closely as separate ones.
        {Bytes("\x08\0\0\0\x01\0\0\0\x02\0\0\0", 12), "ab", "D-Bus protocol error: boolean holds 2"},
        {Bytes("\x06\0\0\0\x01\0\0\0\x02\0\0\0", 12), "ab", "D-Bus protocol error: boolean holds 2"},
        {Bytes("\x06\0\0\0\x01\0\0\0\x00\0\0\0", 12), "ab",
         "D-Bus protocol error: array items overrun the array length"},
        {Bytes("\x03\0\0\0\x01\0\0\0", 8), "ay", ""},
        {Bytes("\x03\0\0\0\x01\0\0\0", 8), "an",
         "D-Bus protocol error: array items overrun the array length"},
        {Bytes("\x03\0\0\0\x01\0\0", 7), "an", "D-Bus protocol error: message truncated"},
        {Bytes("\x09\0\0\0\x01\0\0\0a\0\0\0\x01\0\0\0b\0", 18), "as",
         "D-Bus protocol error: array items overrun the array length"},
        {Bytes("\x08\0\0\0\x03\0\0\0/a/\0", 12), "ao",
         "D-Bus protocol error: invalid object path \"/a/\""},
        {Bytes("\x07\0\0\0\x02\0\0\0\xff\xfe\0", 11), "as", "D-Bus protocol error: string is not UTF-8"},
        {Bytes("\x03\0\0\0\x01h\0", 7), "ag",
         "D-Bus protocol error: unsupported type code 'h' in signature"},
        {Bytes("\x03\0\0\0\x01y\0", 7), "ag", ""},
        // Padding before an empty array of structs must fit in the message.
        {Bytes("\0\0\0\0", 4), "a(i)", "D-Bus protocol error: message truncated in padding"},
    };
    for (const auto& c : cases) {
        const std::string got = read_error(c.bytes, c.signature);
        // An empty error in the table stands for success, which read_error reports under its
        // marker text.
        EXPECT_EQ(got, c.error.empty() ? "(read fine)" : c.error) << c.signature;
    }
}

TEST(WireReader, NonZeroPaddingIsAccepted) {
    // The u32 starts at offset 4, and the three 0xff bytes before it are skipped without a look at
    // their value.
    auto value = read(Bytes("\x01\xff\xff\xff\x05\0\0\0", 8), "(yu)");
    ASSERT_TRUE(value.ok()) << value.error().to_string();
    EXPECT_EQ(*value, DbusValue::structure({DbusValue::byte(1), DbusValue::uint32(5)}));
}

TEST(WireReader, NestingDepthLimit) {
    // 64 nested one-element arrays around a byte read fine.
    const DbusValue deep = nested_arrays(64);
    // The bare array may go to 64 levels, although a signature value with that many arrays in a
    // row would be refused.
    const Bytes bytes = write({deep});
    auto back = read(bytes, deep.signature());
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, deep);
    // Variants nest without a signature limit of their own; the value depth
    // still stops them.
    DbusValue variants = DbusValue::byte(1);
    // Each round puts the previous value in one more variant, which takes the tree to 70 layers,
    // past the depth of 64.
    for (int i = 0; i < 70; ++i) variants = DbusValue::variant(variants);
    WireWriter writer;
    // Called directly because the write helper would count the expected refusal as a test failure.
    auto written = write_value(writer, variants, 0);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().text(), "value nests too deeply");
    Bytes hand_made;
    // The writer refuses such a value, so its bytes are put together by hand. A layer is a
    // signature of length 1, the code v and a NUL; none of these needs alignment, so the layers
    // join without padding. The last piece holds type y and the byte itself.
    for (int i = 0; i < 70; ++i) hand_made += Bytes("\x01v\0", 3);
    hand_made += Bytes("\x01y\0\x01", 4);
    EXPECT_EQ(read_error(hand_made, "v"), "D-Bus protocol error: value nests too deeply");
}

TEST(WireReader, ByteArraysStayCompact) {
    // 65536 equal bytes, enough that one value object per byte would be a real cost.
    const Bytes bytes = write({DbusValue::byte_array(std::vector<std::uint8_t>(1 << 16, 0x5A))});
    auto value = read(bytes, "ay");
    ASSERT_TRUE(value.ok());
    // Points into the value read above, which must stay alive for the checks that follow.
    const auto* array = value->as_array();
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(array->compact_bytes().has_value());
    EXPECT_EQ(array->size(), 1u << 16);
    // No separate items are stored, although the size above still counts the bytes as elements.
    EXPECT_TRUE(array->stored_items().empty());
}

}  // namespace
}  // namespace vesk_platform_linux
