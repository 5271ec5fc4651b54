/*
 * Checks DbusMessage::encode() and parse_message() against the D-Bus wire format, down to single
 * bytes, limits and exact error texts. The encoding tests build messages with the factory
 * functions and compare the bytes or the refusal. The parsing tests take encoder output, whole or
 * altered, and messages put together with WireWriter for forms that encode() does not write, such
 * as big-endian ones. The tests share helper functions but no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vesk/platform_linux/dbus/message.h"
#include "vesk/platform_linux/dbus/wire.h"

namespace vesk_platform_linux {
namespace {

// The smallest complete call: no body, and therefore no SIGNATURE field. HelloIs128Bytes spells
// out its bytes and RefusesWithExactErrors alters and cuts it at fixed offsets, so a change to any
// string here shifts both.
DbusMessage hello() {
    DbusMessage m = DbusMessage::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "Hello", {});
    m.serial = 1;
    return m;
}

// Reads four bytes as a little-endian number whatever the host's order. Each char goes through
// uint8_t first, because a signed char of 0x80 or more would spread its sign bit over the higher
// bytes. The top byte is widened to 32 bits unsigned so that shifting it by 24 cannot overflow an
// int. Bytes 6d 00 00 00 give 109.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST(MessageEncode, HelloIs128Bytes) {
    auto bytes = hello().encode();
    ASSERT_TRUE(bytes.ok()) << bytes.error().to_string();
    // The 128 bytes are 16 of fixed header and array length, 109 of fields, and 3 of padding up to
    // a multiple of 8.
    ASSERT_EQ(bytes->size(), 128u);
    // Little-endian mark, type 1 for a method call, no flags, protocol version 1. The explicit
    // length is needed because the literal holds a NUL, at which the string would otherwise end.
    EXPECT_EQ(bytes->substr(0, 4), std::string("l\x01\x00\x01", 4));
    EXPECT_EQ(le32(*bytes, 4), 0u);    // body length
    EXPECT_EQ(le32(*bytes, 8), 1u);    // serial
    // Each field starts on a multiple of 8, and the padding between fields counts while that after
    // the last does not. A text field takes 4 bytes of code and variant signature, 4 of length,
    // the text and a NUL: the path takes 30, padded to 32, the interface 29, padded to 32, the
    // member 14, padded to 16, and the destination 29. Together that is 109.
    EXPECT_EQ(le32(*bytes, 12), 109u); // header-field array
    // Fields PATH, INTERFACE, MEMBER, DESTINATION in that order, no SIGNATURE.
    EXPECT_EQ(bytes->substr(16, 4), std::string("\x01\x01o\0", 4));
    EXPECT_EQ(bytes->substr(125), std::string(3, '\0'));
    // Each piece is one padded field, with its length given because of the NULs inside. A \x
    // escape takes in every hexadecimal digit that follows it, so these literals work only because
    // the next characters, such as '/', 'o' and 'H', are not such digits.
    const std::string expected =
        std::string("l\x01\x00\x01\x00\x00\x00\x00\x01\x00\x00\x00\x6d\x00\x00\x00", 16) +
        std::string("\x01\x01o\x00\x15\x00\x00\x00/org/freedesktop/DBus\x00\x00\x00", 32) +
        std::string("\x02\x01s\x00\x14\x00\x00\x00org.freedesktop.DBus\x00\x00\x00\x00", 32) +
        std::string("\x03\x01s\x00\x05\x00\x00\x00Hello\x00\x00\x00", 16) +
        std::string("\x06\x01s\x00\x14\x00\x00\x00org.freedesktop.DBus\x00\x00\x00\x00", 32);
    EXPECT_EQ(*bytes, expected);
}

TEST(MessageEncode, RefusesMissingAndInvalidFields) {
    struct Case {
        DbusMessage message;
        std::string error;
    };
    const auto call = [](std::string dest, std::string path, std::string iface, std::string member) {
        return DbusMessage::method_call(dest, path, iface, member, {});
    };
    // This message and the next start complete and lose one field, so that the missing field is
    // what gets refused.
    DbusMessage no_member = call("org.a.B", "/", "org.a.B", "X");
    no_member.member.reset();
    DbusMessage no_interface = DbusMessage::signal("/", "org.a.B", "X", {});
    no_interface.interface.reset();
    // Has its error name but no reply serial. The error text names both, because an Error message
    // needs the two together.
    DbusMessage error_without_serial;
    error_without_serial.message_type = MessageType::Error;
    error_without_serial.error_name = "org.a.Failed";
    DbusMessage return_without_serial;
    return_without_serial.message_type = MessageType::MethodReturn;
    // The name cases each break one rule: a trailing slash in a path, an empty element, an element
    // or member starting with a digit, a hyphen in a member, and a member of 256 characters where
    // 255 is the limit. Bus name "1.42" lacks the colon that would allow leading digits, and "org"
    // has no second element.
    const Case cases[] = {
        {no_member, "D-Bus protocol error: MethodCall without a member"},
        {no_interface, "D-Bus protocol error: Signal without a path, interface and member"},
        {error_without_serial, "D-Bus protocol error: Error without an error name and reply serial"},
        {return_without_serial, "D-Bus protocol error: MethodReturn without a reply serial"},
        {call("org.a.B", "/a/", "org.a.B", "X"), "D-Bus protocol error: invalid object path \"/a/\""},
        {call("org.a.B", "/", "org..x", "X"), "D-Bus protocol error: invalid interface name \"org..x\""},
        {call("org.a.B", "/", "org.2x", "X"), "D-Bus protocol error: invalid interface name \"org.2x\""},
        {call("org.a.B", "/", "org.a.B", "1abc"), "D-Bus protocol error: invalid member name \"1abc\""},
        {call("org.a.B", "/", "org.a.B", "Get-All"),
         "D-Bus protocol error: invalid member name \"Get-All\""},
        {call("org.a.B", "/", "org.a.B", std::string(256, 'm')),
         "D-Bus protocol error: invalid member name \"" + std::string(256, 'm') + "\""},
        {call("1.42", "/", "org.a.B", "X"), "D-Bus protocol error: invalid bus name \"1.42\""},
        {call("org", "/", "org.a.B", "X"), "D-Bus protocol error: invalid bus name \"org\""},
        // Well-formed, but the bus daemon drops a client that sends them.
        {call("org.a.B", "/org/freedesktop/DBus/Local", "org.a.B", "X"),
         "D-Bus protocol error: reserved object path \"/org/freedesktop/DBus/Local\""},
        {call("org.a.B", "/", "org.freedesktop.DBus.Local", "X"),
         "D-Bus protocol error: reserved interface name \"org.freedesktop.DBus.Local\""},
        {DbusMessage::signal("/org/freedesktop/DBus/Local", "org.a.B", "X", {}),
         "D-Bus protocol error: reserved object path \"/org/freedesktop/DBus/Local\""},
    };
    for (const auto& c : cases) {
        auto bytes = c.message.encode();
        // Must stop the test here, since error() is read next. The expected text is printed to
        // show which case was accepted.
        ASSERT_FALSE(bytes.ok()) << c.error;
        EXPECT_EQ(bytes.error().to_string(), c.error);
    }
    // Building the reply accepts the bad name; the refusal comes only from encode().
    DbusMessage bad_error = DbusMessage::error_reply(hello(), "not-a-name", "x");
    EXPECT_EQ(bad_error.encode().error().to_string(),
              "D-Bus protocol error: invalid error name \"not-a-name\"");
}

// A refused name or path is quoted in the error, and that text may itself
// travel in an error reply, which the bus takes only as UTF-8: a byte that
// begins no UTF-8 character is written as \x and two hexadecimal digits,
// while characters stay as they are.
TEST(MessageEncode, ErrorTextsEscapeBytesThatAreNotUtf8) {
    const auto call = [](std::string dest, std::string path, std::string member, std::vector<DbusValue> body) {
        return DbusMessage::method_call(dest, path, "org.a.B", member, std::move(body));
    };
    // The byte e9 opens a sequence that never continues, and e2 82 is one cut short, so their
    // bytes are escaped. c3 a9 is a whole character and stays, although the path is still refused.
    // ed a0 80 would be a surrogate, which UTF-8 forbids, so all three bytes are escaped. In the
    // last case the four-byte character stays and only the stray 80 after it is escaped. The raw
    // strings hold the backslashes as literal text.
    const std::pair<DbusMessage, std::string> cases[] = {
        {call("org.a.B", "/caf\xe9", "X", {}), R"(invalid object path "/caf\xe9")"},
        {call("org.a.B", "/caf\xc3\xa9", "X", {}), "invalid object path \"/caf\xc3\xa9\""},
        {call("org.a.B", "/", "Get\xff\xfe", {}), R"(invalid member name "Get\xff\xfe")"},
        {call("org.a.\xe2\x82", "/", "X", {}), R"(invalid bus name "org.a.\xe2\x82")"},
        {call("org.a.B", "/", "X", {DbusValue::object_path("/\xed\xa0\x80")}),
         R"(invalid object path "/\xed\xa0\x80")"},
        {call("org.a.B", "/", "X", {DbusValue::object_path("/\xf0\x9f\x9a\x86\x80")}),
         "invalid object path \"/\xf0\x9f\x9a\x86\\x80\""},
    };
    for (const auto& [message, error] : cases) {
        SCOPED_TRACE(error);
        auto bytes = message.encode();
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error().to_string(), "D-Bus protocol error: " + error);
    }
}

// A body the bus would refuse is refused here: its signature travels in
// the header, held to the bus's limits, and nothing is sent.
TEST(MessageEncode, BodiesKeepToTheBusLimits) {
    DbusValue arrays = DbusValue::byte(1);
    DbusValue structs = DbusValue::byte(1);
    std::string signature = "y";
    // Each pass wraps both values once more, so 33 passes end one level above the limit of 32.
    for (int i = 0; i < 33; ++i) {
        // An array is built with the signature of its elements, so this comes before the signature
        // grows: the first pass makes an array of "y" and only then turns the signature into "ay".
        arrays = DbusValue::array(signature, {arrays});
        signature = "a" + signature;
        structs = DbusValue::structure({structs});
    }
    // The dict entry stands directly as an argument, but D-Bus allows one only as the element type
    // of an array.
    const std::pair<DbusValue, std::string> cases[] = {
        {arrays, "signature nests more than 32 arrays"},
        {structs, "signature nests more than 32 structs"},
        {DbusValue::dict_entry(DbusValue::string("k"), DbusValue::int32(1)),
         "dict entry outside an array in signature"},
    };
    for (const auto& [body, error] : cases) {
        SCOPED_TRACE(error);
        DbusMessage m = DbusMessage::signal("/", "org.a.B", "X", {body});
        m.serial = 2;
        auto bytes = m.encode();
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(bytes.error().to_string(), "D-Bus protocol error: " + error);
    }
}

// A leading colon marks a unique name, whose elements may start with digits, so ":1.42" passes and
// "1.42" does not. Hyphens are accepted in bus names, though the member name "Get-All" is refused
// above.
TEST(MessageNames, Rules) {
    EXPECT_TRUE(is_valid_bus_name(":1.42"));
    EXPECT_TRUE(is_valid_bus_name("org.example-app.Name"));
    EXPECT_FALSE(is_valid_bus_name("1.42"));
    EXPECT_FALSE(is_valid_bus_name("org"));
    EXPECT_TRUE(is_valid_interface_name("org.freedesktop.DBus.Properties"));
    EXPECT_FALSE(is_valid_interface_name("org..x"));
    EXPECT_FALSE(is_valid_interface_name("org.2x"));
    EXPECT_TRUE(is_valid_member_name(std::string(255, 'm')));
    EXPECT_FALSE(is_valid_member_name(""));
}

TEST(MessageEncode, Limits) {
    // A body whose signature is longer than 255 bytes.
    std::vector<DbusValue> many(256, DbusValue::byte(1));
    // Each byte argument adds one "y", so 256 arguments make a signature one byte over the limit.
    DbusMessage wide = DbusMessage::signal("/", "org.a.B", "X", many);
    EXPECT_EQ(wide.encode().error().to_string(),
              "D-Bus protocol error: signature longer than 255 bytes");
    // Three 64 MiB arrays make a message longer than 128 MiB.
    std::vector<DbusValue> big;
    // Each array is exactly as long as a single array may be, so it is the sum of 192 MiB that
    // gets refused. This makes the test heavy on memory.
    for (int i = 0; i < 3; ++i) {
        big.push_back(DbusValue::byte_array(std::vector<std::uint8_t>(kMaxArrayLength)));
    }
    DbusMessage huge = DbusMessage::signal("/", "org.a.B", "X", std::move(big));
    EXPECT_EQ(huge.encode().error().to_string(),
              "D-Bus protocol error: message longer than 128 MiB");
}

TEST(MessageParse, RoundTripAndReplies) {
    // The empty array still carries its element signature, since without elements there is nothing
    // else to tell its type from after the round trip.
    DbusMessage call = DbusMessage::method_call(
        "org.a.B", "/x", "org.a.B", "Do",
        {DbusValue::string("s"), DbusValue::array("{sv}", {}), DbusValue::uint64(9)});
    call.serial = 7;
    // A bus normally fills in the sender. It is set by hand here because the reply below takes its
    // destination from it.
    call.sender = ":1.5";
    call.flags = 0x4;
    auto bytes = call.encode();
    ASSERT_TRUE(bytes.ok());
    auto back = parse_message(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, call);

    // The reply turns the call around: sender ":1.5" becomes the destination and serial 7 the
    // reply serial. An empty error text still travels as one string argument and is not dropped.
    DbusMessage reply = DbusMessage::error_reply(*back, "org.a.Failed", "");
    EXPECT_EQ(reply.flags, DbusMessage::NO_REPLY_EXPECTED);
    EXPECT_EQ(reply.reply_serial, 7u);
    EXPECT_EQ(reply.destination, ":1.5");
    ASSERT_EQ(reply.body.size(), 1u);
    EXPECT_EQ(reply.body[0], DbusValue::string(""));
}

// A signal "/p" org.a.B.Changed written by hand, serial 3: its header with
// the further fields given (code and value), padded to the body, which the
// caller appends.
WireWriter hand_written_signal(ByteOrder order, std::uint32_t body_length,
                               std::vector<std::pair<std::uint8_t, DbusValue>> further) {
    // The order of the calls is the layout itself: byte order mark, type 4 for a signal, flags,
    // protocol version, body length, serial, then the field array. The body length is written as
    // given, so the caller must append exactly that many bytes or the parser refuses the message.
    WireWriter writer(order);
    writer.append_byte(order == ByteOrder::BigEndian ? 'B' : 'l');
    writer.append_byte(4);
    writer.append_byte(0);
    writer.append_byte(1);
    writer.append_u32(body_length);
    writer.append_u32(3);
    std::vector<DbusValue> fields;
    // Every header field is a structure of a code byte and a variant, and goes out as an element
    // of an "a(yv)" array.
    const auto field = [&](std::uint8_t code, DbusValue v) {
        fields.push_back(DbusValue::structure({DbusValue::byte(code), DbusValue::variant(v)}));
    };
    field(1, DbusValue::object_path("/p"));
    field(2, DbusValue::string("org.a.B"));
    field(3, DbusValue::string("Changed"));
    for (auto& [code, value] : further) field(code, std::move(value));
    // ASSERT_TRUE cannot be used here: it returns without a value, and this function returns a
    // writer.
    EXPECT_TRUE(write_value(writer, DbusValue::array("(yv)", fields), 0).ok());
    // The header is padded to a multiple of 8 even when no body follows.
    writer.align(8);
    return writer;
}

// The same message written big-endian by hand: the fields of a signal with
// one Uint32 argument.
std::string big_endian_signal() {
    // Field 8 is the body's SIGNATURE, and "u" takes the 4 bytes declared as body length. The four
    // bytes of the number all differ, so a read in the wrong order would give 0x04030201 and be
    // noticed.
    WireWriter writer = hand_written_signal(ByteOrder::BigEndian, 4, {{8, DbusValue::type_signature("u")}});
    writer.append_u32(0x01020304);
    return writer.take_bytes();
}

TEST(MessageParse, BigEndianIsReadAndReencodedLittleEndian) {
    auto parsed = parse_message(big_endian_signal());
    ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
    EXPECT_EQ(parsed->message_type, MessageType::Signal);
    EXPECT_EQ(parsed->serial, 3u);
    EXPECT_EQ(parsed->path, "/p");
    ASSERT_EQ(parsed->body.size(), 1u);
    EXPECT_EQ(parsed->body[0], DbusValue::uint32(0x01020304));
    auto again = parsed->encode();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)[0], 'l');
    // The two messages are equal although one came from big-endian bytes, so the original byte
    // order must not take part in the comparison.
    EXPECT_EQ(*parse_message(*again), *parsed);
}

std::string with_unix_fds(std::uint32_t count) {
    // Field 9 announces how many file descriptors come with the message. Code 42 is unknown to the
    // protocol, and a reader must skip such a field, so a count of zero has to parse despite it.
    return hand_written_signal(ByteOrder::LittleEndian, 0,
                               {{9, DbusValue::uint32(count)}, {42, DbusValue::string("ignored")}})
        .take_bytes();
}

// A signal whose sender is the given text (encoding takes a sender as it is).
std::string with_sender(std::string sender) {
    DbusMessage m = DbusMessage::signal("/a", "org.example.I", "S", {});
    m.serial = 2;
    m.sender = std::move(sender);
    return m.encode().value();
}

// A signal whose SIGNATURE field is carried as a String of `count` bytes "y",
// with the bytes it describes: a type no signature may be written as, so its
// length is the text's alone.
std::string with_string_signature(std::size_t count) {
    // The count serves as both text length and body length: each "y" describes one body byte, so
    // the message is consistent at any count and only the signature's length can be at fault.
    WireWriter writer = hand_written_signal(ByteOrder::LittleEndian, static_cast<std::uint32_t>(count),
                                            {{8, DbusValue::string(std::string(count, 'y'))}});
    writer.append_raw(std::string(count, '\x05'));
    return writer.take_bytes();
}

TEST(MessageParse, RefusesWithExactErrors) {
    auto base = hello().encode().value();
    // Works on a copy, so each case differs from the valid message in a single byte.
    const auto patched = [&](std::size_t at, char byte) {
        std::string b = base;
        b[at] = byte;
        return b;
    };
    // Body length 4 declared, with four body bytes that no signature reads.
    std::string unread = base;
    // Offset 4 is the lowest byte of the little-endian body length. The four bytes added below
    // make the size agree with it, so the length check passes and the refusal comes from the bytes
    // left unread.
    unread[4] = 4;
    unread += std::string(4, '\0');
    std::string mismatched = base;
    // Here the declared length stays 0 while eight bytes follow, so the size itself disagrees with
    // the header.
    mismatched += std::string(8, '\0');
    struct Case {
        std::string bytes;
        std::string error;
    };
    // Offset 1 holds the message type and offset 3 the protocol version. A cut at 10 ends inside
    // the fixed header, while a cut at 126 falls in the padding, which starts at 125, and so gives
    // a different error. The long sender has 3 + 253 = 256 bytes, one over the limit.
    const Case cases[] = {
        {"", "D-Bus protocol error: unknown byte order mark"},
        {"x", "D-Bus protocol error: unknown byte order mark"},
        {"l\x01", "D-Bus protocol error: message truncated"},
        {patched(1, 5), "D-Bus protocol error: unknown message type 5"},
        {patched(3, 2), "D-Bus protocol error: unsupported protocol version 2"},
        {base.substr(0, 10), "D-Bus protocol error: message truncated"},
        {unread, "D-Bus protocol error: body shorter than its length"},
        {mismatched, "D-Bus protocol error: body length does not match the header"},
        {with_unix_fds(1), "D-Bus protocol error: unix fds were not negotiated"},
        {base.substr(0, 126), "D-Bus protocol error: message truncated in padding"},
        {with_sender(":1." + std::string(253, '7')),
         "D-Bus protocol error: header field 7 is longer than 255 bytes"},
        {with_string_signature(256), "D-Bus protocol error: signature longer than 255 bytes"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_message(c.bytes);
        ASSERT_FALSE(parsed.ok()) << c.error;
        EXPECT_EQ(parsed.error().to_string(), c.error);
    }
    // No descriptors are announced, so there is nothing to refuse: the count decides, not the
    // presence of the field.
    auto zero_fds = parse_message(with_unix_fds(0));
    EXPECT_TRUE(zero_fds.ok()) << zero_fds.error().to_string();
    // The accepted side of the limit: 3 + 252 = 255 bytes.
    auto longest_name = parse_message(with_sender(":1." + std::string(252, '7')));
    ASSERT_TRUE(longest_name.ok()) << longest_name.error().to_string();
    EXPECT_EQ(longest_name->sender->size(), 255u);
    // A signature of 255 bytes is still accepted, and each "y" yields one argument, hence 255 body
    // values.
    auto longest_signature = parse_message(with_string_signature(255));
    ASSERT_TRUE(longest_signature.ok()) << longest_signature.error().to_string();
    EXPECT_EQ(longest_signature->body.size(), 255u);
}

}  // namespace
}  // namespace vesk_platform_linux
