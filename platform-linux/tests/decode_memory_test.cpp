// What a received message costs once parsed, measured at the allocator: any
// peer on the bus can send up to 128 MiB, so the decoded form must stay within
// a small multiple of the wire size, or be refused while it is read. The same
// holds for what a served object builds to answer such a message.
//
// This program replaces the global operator new and delete to track the bytes
// live at any moment and their peak (vesk/testing/counting_heap.h).

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

#include "fake_bus.h"
#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/dbus_menu.h"
#include "vesk/platform_linux/dbus/message.h"
#include "vesk/platform_linux/dbus/wire.h"
#include "vesk/testing/counting_heap.h"

namespace vesk_platform_linux {
namespace {

// A signal whose body is `copies` arrays, each of `count` items of `item`
// (count chosen so that the message is about `bytes` long).
std::string message_of(std::string_view element, const DbusValue& item, std::size_t item_wire,
                       std::size_t bytes, int copies) {
    const std::size_t count = bytes / item_wire / static_cast<std::size_t>(copies);
    std::vector<DbusValue> body;
    for (int c = 0; c < copies; ++c) {
        body.push_back(DbusValue::array(std::string(element), std::vector<DbusValue>(count, item)));
    }
    DbusMessage m = DbusMessage::signal("/a", "org.example.Flood", "Items", std::move(body));
    m.serial = 1;
    return m.encode().value();
}

struct Parsed {
    bool ok = false;
    std::string error;
    std::size_t peak = 0;  // bytes allocated at the worst moment of the parse
};

Parsed parse_measured(const std::string& bytes) {
    Parsed out;
    const std::size_t before = vesk_testing::heap_live_bytes.load();
    vesk_testing::heap_peak_bytes.store(before);
    {
        auto m = parse_message(bytes);
        out.ok = m.ok();
        if (!m) out.error = m.error().to_string();
        out.peak = vesk_testing::heap_peak_bytes.load() - before;
    }
    return out;
}

// A signal of one array of `element` that declares `length` bytes of zeros
// as its items; `head` is what the empty array took on the wire (its length,
// then the padding to its items' alignment).
std::string zero_flood(const std::string& element, std::uint32_t length, std::uint32_t head) {
    DbusMessage m = DbusMessage::signal("/a", "org.example.Flood", "Items", {DbusValue::array(element, {})});
    m.serial = 1;
    std::string bytes = m.encode().value();
    const std::uint32_t body = head + length;
    std::memcpy(bytes.data() + 4, &body, 4);
    std::memcpy(bytes.data() + bytes.size() - head, &length, 4);
    bytes.resize(bytes.size() + length, '\0');
    return bytes;
}

std::string decode_limit_error(const std::string& bytes) {
    return "D-Bus protocol error: decoded values exceed the limit of " +
           std::to_string(kDecodeFactor * bytes.size() + kDecodeAllowance) + " bytes";
}

TEST(DecodeMemory, HostileShapesStayWithinFourTimesTheirSize) {
    constexpr std::size_t kSize = 1u << 20;
    const DbusValue empty_bytes = DbusValue::byte_array(std::vector<std::uint8_t>{});
    struct Case {
        std::string name;
        std::string bytes;
        bool parses;  // else refused for its decoded size
    };
    const Case cases[] = {
        // Empty byte arrays, 4 wire bytes each: tens of bytes each as values.
        {"aay", message_of("ay", empty_bytes, 4, kSize, 1), false},
        {"aayaay", message_of("ay", empty_bytes, 4, kSize, 2), false},
        {"av of bytes", message_of("v", DbusValue::variant(DbusValue::byte(1)), 4, kSize, 1), false},
        {"aa{sv}", message_of("a{sv}", DbusValue::array("{sv}", {}), 8, kSize, 1), false},
        // Fixed-size and text items are packed, so they parse.
        {"ab", message_of("b", DbusValue::boolean(true), 4, kSize, 1), true},
        {"an", message_of("n", DbusValue{DbusValue::Int16{-1}}, 2, kSize, 1), true},
        {"ai", message_of("i", DbusValue::int32(7), 4, kSize, 1), true},
        {"ad", message_of("d", DbusValue::double_value(0.5), 8, kSize, 1), true},
        {"ay", message_of("y", DbusValue::byte(9), 1, kSize, 1), true},
        {"as of empty strings", message_of("s", DbusValue::string(""), 8, kSize, 1), true},
        {"ag of empty signatures", message_of("g", DbusValue::type_signature(""), 2, kSize, 1), true},
        {"ao of /", message_of("o", DbusValue::object_path("/"), 8, kSize, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = parse_measured(c.bytes);
        EXPECT_EQ(parsed.ok, c.parses) << parsed.error;
        if (!c.parses) {
            const std::size_t limit = kDecodeFactor * c.bytes.size() + kDecodeAllowance;
            EXPECT_EQ(parsed.error, "D-Bus protocol error: decoded values exceed the limit of " +
                                        std::to_string(limit) + " bytes");
        }
        // A packed message needs no allowance. For a refused one the limit
        // counts values; the message record and the error's text come on
        // top, a few hundred bytes.
        const std::size_t bound = c.parses ? kDecodeFactor * c.bytes.size()
                                           : kDecodeFactor * c.bytes.size() + kDecodeAllowance + 4096;
        EXPECT_LE(parsed.peak, bound) << "message of " << c.bytes.size() << " bytes";
    }
}

// A signal of the given body values.
std::string signal_of(std::vector<DbusValue> body) {
    DbusMessage m = DbusMessage::signal("/a", "org.example.Large", "Items", std::move(body));
    m.serial = 1;
    return m.encode().value();
}

// A property dictionary of `count` integer entries "key-{i}".
DbusValue int_dictionary(int count) {
    std::vector<DbusValue> entries;
    for (int i = 0; i < count; ++i) {
        entries.push_back(DbusValue::dict_entry(DbusValue::string("key-" + std::to_string(i)),
                                                DbusValue::variant(DbusValue::int32(i))));
    }
    return DbusValue::array("{sv}", std::move(entries));
}

// A dbusmenu layout of `count` entries with a label and two flags each.
DbusValue menu_layout(int count) {
    std::vector<DbusValue> children;
    for (int i = 1; i <= count; ++i) {
        const auto flag = [](const char* name, bool on) {
            return DbusValue::dict_entry(DbusValue::string(name),
                                         DbusValue::variant(DbusValue::boolean(on)));
        };
        children.push_back(DbusValue::variant(DbusValue::structure(
            {DbusValue::int32(i),
             DbusValue::array("{sv}", {DbusValue::dict_entry(DbusValue::string("label"),
                                                             DbusValue::variant(DbusValue::string(
                                                                 "Entry " + std::to_string(i)))),
                                       flag("enabled", true), flag("visible", i % 2 == 0)}),
             DbusValue::array("v", {})})));
    }
    return DbusValue::structure({DbusValue::int32(0), DbusValue::array("{sv}", {}),
                                 DbusValue::array("v", std::move(children))});
}

// Structs holding every kind of value a count steps over: texts, variants,
// arrays and dictionaries, nested.
DbusValue nested_structs(int count) {
    std::vector<DbusValue> items;
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        items.push_back(DbusValue::structure(
            {DbusValue::byte(static_cast<std::uint8_t>(i)),
             DbusValue::structure(
                 {DbusValue::structure({DbusValue::string("s" + std::to_string(i)),
                                        DbusValue::variant(i % 2 == 0 ? DbusValue::uint64(n)
                                                                      : DbusValue::string("v"))}),
                  DbusValue::array("g", {DbusValue::type_signature("a{sv}")})}),
             DbusValue::array("{ub}", {DbusValue::dict_entry(DbusValue::uint32(n),
                                                             DbusValue::boolean(i % 3 == 0))})}));
    }
    return DbusValue::array("(y((sv)ag)a{ub})", std::move(items));
}

TEST(DecodeMemory, LargeValidMessagesParseWithinFourTimesTheirSize) {
    std::vector<DbusValue> group;
    for (int i = 0; i < 4000; ++i) {
        group.push_back(DbusValue::structure(
            {DbusValue::int32(i), DbusValue::array("{sv}", {DbusValue::dict_entry(
                                                               DbusValue::string("visible"),
                                                               DbusValue::variant(DbusValue::boolean(true)))})}));
    }
    std::vector<DbusValue> numbered;
    for (std::uint32_t i = 0; i < 100000; ++i) {
        numbered.push_back(DbusValue::dict_entry(DbusValue::uint32(i), DbusValue::string("v")));
    }
    struct Case {
        std::string name;
        std::vector<DbusValue> body;
    };
    const Case cases[] = {
        {"aay of 7,000 empty arrays",
         {DbusValue::array("ay", std::vector<DbusValue>(7000, DbusValue::byte_array(std::vector<std::uint8_t>{})))}},
        {"aa{sv} of 10,000 empty dictionaries",
         {DbusValue::array("a{sv}", std::vector<DbusValue>(10000, DbusValue::array("{sv}", {})))}},
        {"a{sv} of 30,000 integers", {int_dictionary(30000)}},
        {"a{sv} of 600,000 integers (16 MiB)", {int_dictionary(600000)}},
        {"a{us} of 100,000 texts", {DbusValue::array("{us}", std::move(numbered))}},
        {"a menu layout of 5,000 entries", {DbusValue::uint32(7), menu_layout(5000)}},
        {"a(ia{sv}) of 4,000 group properties", {DbusValue::array("(ia{sv})", std::move(group))}},
        {"a(y((sv)ag)a{ub}) of 1,500 nested structs", {nested_structs(1500)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = signal_of(c.body);
        const Parsed parsed = parse_measured(bytes);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_LE(parsed.peak, kDecodeFactor * bytes.size() + kDecodeAllowance)
            << "message of " << bytes.size() << " bytes";
        // The compact forms read back as the values that were sent, and
        // write the same bytes again.
        auto again = parse_message(bytes);
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(again->body == c.body);
        EXPECT_EQ(again->encode().value(), bytes);
    }
}

TEST(DecodeMemory, AHostileFloodAtFullSizeIsRefusedWithinItsLimit) {
    // One 32 MiB "aay" of empty arrays is 32 MiB of zeros after its length;
    // it is refused once its values pass four times the message.
    const std::string bytes = zero_flood("ay", 32u << 20, 4);
    const Parsed parsed = parse_measured(bytes);
    ASSERT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, decode_limit_error(bytes));
    EXPECT_LE(parsed.peak, kDecodeFactor * bytes.size() + kDecodeAllowance + 4096);
}

// A peer's object path that is not one is named in the error by its first
// bytes: quoting all of it, control bytes escaped six characters each, built
// an error text several times the size of the message.
TEST(DecodeMemory, AnInvalidObjectPathIsNamedByItsFirstBytes) {
    const std::string path = "/" + std::string(8u << 20, '\x01');
    struct Case {
        std::string name;
        DbusValue value;
    };
    // Written as a string, then marked as an object path in the signature.
    const Case cases[] = {
        {"o", DbusValue::string(path)},
        {"ao", DbusValue::array("s", {DbusValue::string(path)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = signal_of({c.value});
        // The body signature's header field: code 8, a variant of "g", the
        // signature's length and then its codes.
        const std::size_t field = bytes.find(std::string("\x08\x01g\0", 4));
        ASSERT_NE(field, std::string::npos);
        bytes[field + 4 + c.name.size()] = 'o';
        const Parsed parsed = parse_measured(bytes);
        ASSERT_FALSE(parsed.ok);
        EXPECT_TRUE(parsed.error.starts_with("D-Bus protocol error: invalid object path \"/\\u{1}"))
            << parsed.error.substr(0, 100);
        EXPECT_LT(parsed.error.size(), 1024u);
        EXPECT_LE(parsed.peak, kDecodeFactor * bytes.size());
    }
}

// Structs nested as deep as values may go, one byte inside: 8 bytes on the
// wire per item, however long the element signature. Counting the items
// before they are built steps over each one in a pass over that signature,
// not in a pass for every level of nesting, so the 16 MiB flood is refused
// for its decoded size in about the time it takes to read it (stepping over
// each level apart took half a minute here).
TEST(DecodeMemory, AFloodOfDeeplyNestedStructsIsCountedInOnePassOverItsSignature) {
    std::string element = "y";
    for (int i = 0; i < 62; ++i) element = "(" + element + ")";
    // The encoder, as the bus, takes structs nested at most 32 deep: the
    // flood is encoded around a stand-in of the same length and alignment,
    // then given the deep signature, as a peer of our own could send it.
    const std::string stand_in = "(" + std::string(element.size() - 2, 'y') + ")";
    // The array's length, then padding to the structs' alignment of 8.
    std::string bytes = zero_flood(stand_in, 16u << 20, 8);
    const std::size_t signature_at = bytes.find("a" + stand_in);
    ASSERT_NE(signature_at, std::string::npos);
    bytes.replace(signature_at + 1, element.size(), element);
    const Parsed parsed = parse_measured(bytes);
    ASSERT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, decode_limit_error(bytes));
}

TEST(DecodeMemory, OrdinaryMessagesParse) {
    // A property dictionary of 300 entries and a menu layout of nested
    // variants, the biggest shapes the tray receives, are well inside the
    // allowance.
    std::vector<DbusValue> entries;
    for (int i = 0; i < 300; ++i) {
        entries.push_back(DbusValue::dict_entry(DbusValue::string("key-" + std::to_string(i)),
                                                DbusValue::variant(DbusValue::int32(i))));
    }
    std::vector<DbusValue> children;
    for (int i = 0; i < 100; ++i) {
        children.push_back(DbusValue::variant(DbusValue::structure(
            {DbusValue::int32(i), DbusValue::array("{sv}", {entries[static_cast<std::size_t>(i)]}),
             DbusValue::array("v", {})})));
    }
    DbusMessage m = DbusMessage::signal(
        "/MenuBar", "com.canonical.dbusmenu", "Layout",
        {DbusValue::array("{sv}", entries),
         DbusValue::structure({DbusValue::int32(0), DbusValue::array("{sv}", {}),
                               DbusValue::array("v", children)})});
    m.serial = 3;
    const std::string bytes = m.encode().value();
    auto parsed = parse_message(bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
    EXPECT_EQ(parsed->body, m.body);
}

TEST(DecodeMemory, LimitIsCheckedByTheReaderItself) {
    // A reader given a limit refuses as soon as its values pass it, and one
    // without a limit reads the same bytes.
    WireWriter writer;
    ASSERT_TRUE(write_value(writer, DbusValue::array("v", std::vector<DbusValue>(
                                                              100, DbusValue::variant(DbusValue::byte(1)))),
                            0)
                    .ok());
    const std::string& bytes = writer.bytes();
    const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    WireReader limited(span, ByteOrder::LittleEndian);
    limited.set_decode_limit(1000);
    auto refused = read_value(limited, "av", 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "decoded values exceed the limit of 1000 bytes");
    WireReader open(span, ByteOrder::LittleEndian);
    auto read = read_value(open, "av", 0);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->as_array()->size(), 100u);
    EXPECT_GT(open.decoded_bytes(), 1000u);
}

TEST(DecodeMemory, AFrameIsAllocatedAsItsBytesArrive) {
    // The Hello reply declares a 100 MiB body, sends 4 KiB of it and hangs
    // up: the client holds no more than a little beyond what came.
    testing::FakeBus bus([](testing::FakePeer& peer) {
        char nul;
        peer.read_exact(&nul, 1);
        peer.read_line();
        peer.write("OK\r\n");
        peer.read_line();
        peer.read_message();
        std::string head("l\x02\0\x01", 4);
        const std::uint32_t body = 100u << 20;
        head.append(reinterpret_cast<const char*>(&body), 4);
        head += std::string("\x01\0\0\0\0\0\0\0", 8);
        peer.write(head + std::string(4096, '\0'));
    });
    const std::size_t before = vesk_testing::heap_live_bytes.load();
    vesk_testing::heap_peak_bytes.store(before);
    auto connection = connect_and_authenticate(bus.address());
    const std::size_t peak = vesk_testing::heap_peak_bytes.load() - before;
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.error().to_string(), "D-Bus socket error: unexpected end of stream");
    EXPECT_LT(peak, std::size_t{4} << 20);
}

// An exported object receives a call's body as the message held it: while
// its handler runs, what the call holds is what parsing built, not that
// and a copy of it.
TEST(ReplyMemory, AHandlerReceivesTheCallsBodyWithoutACopy) {
    DbusMessage sent = DbusMessage::method_call(":1.7", "/o", "org.example.Take", "Take",
                                                {int_dictionary(100000)});
    sent.flags |= DbusMessage::NO_REPLY_EXPECTED;
    sent.serial = 2;
    // Encoded before the measure starts; the peer keeps these bytes
    // throughout.
    const std::string bytes = sent.encode().value();
    std::promise<void> go;
    testing::FakeBus bus([&bytes, ready = go.get_future().share()](testing::FakePeer& peer) {
        if (!peer.accept_client()) return;
        ready.wait();
        peer.write(bytes);
        char c;
        peer.read_exact(&c, 1);  // until the client hangs up
    });
    const DbusConnection connection = connect_and_authenticate(bus.address()).value();
    std::promise<std::pair<std::size_t, std::size_t>> seen;  // live bytes, body items
    ASSERT_TRUE(connection
                    .export_object("/o", make_object_handler([&seen](const IncomingCall& call) {
                                       seen.set_value({vesk_testing::heap_live_bytes.load(),
                                                       call.body.at(0).as_array()->size()});
                                       return HandlerReply(std::vector<DbusValue>{});
                                   }))
                    .ok());
    // What parsing the message builds, at its worst moment.
    const std::size_t parsed = parse_measured(bytes).peak;

    const std::size_t before = vesk_testing::heap_live_bytes.load();
    go.set_value();
    const auto [live, items] = seen.get_future().get();
    EXPECT_EQ(items, 100000u);
    // A little beside the values: the call's path, member and handles.
    EXPECT_LE(live - before, parsed + (64u << 10));
}

// GetGroupProperties answers every id it is given, repeats included, so a
// request of a few kilobytes can ask for a reply larger than any message.
// The menu stops building once the reply could no longer be sent, with the
// error sending it gives; a reply that just fits is still served whole.
TEST(ReplyMemory, GroupPropertiesStopOnceTheReplyCannotBeSent) {
    testing::FakeBus bus([](testing::FakePeer& peer) {
        if (!peer.accept_client()) return;
        char c;
        peer.read_exact(&c, 1);  // until the client hangs up
    });
    const DbusConnection connection = connect_and_authenticate(bus.address()).value();
    StatusItemState state;
    state.menu_items = {DbusMenuItem{1, std::string(32u << 10, 'x'), true, true, false,
                                     MenuToggle::None, {}}};
    const StatusItemShared item(std::move(state), nullptr);
    const auto group_properties = [&](std::size_t repeats) {
        const IncomingCall call{"/MenuBar",
                                "GetGroupProperties",
                                {DbusValue::array("i", std::vector<DbusValue>(repeats, DbusValue::int32(1))),
                                 DbusValue::array("s", {})},
                                std::string(kDbusMenuInterface),
                                ":1.1",
                                connection};
        return DbusMenu::handle_call(item, call);
    };
    // The bytes of one entry in the reply's array, and how many fit in it.
    auto one = group_properties(1);
    ASSERT_TRUE(one.ok());
    WireWriter writer;
    ASSERT_TRUE(write_value(writer, one->front(), 0).ok());
    const std::size_t entry = writer.size() - 8;
    const std::size_t fitting = (kMaxArrayLength - entry) / ((entry + 7) / 8 * 8) + 1;

    {
        auto full = group_properties(fitting);
        ASSERT_TRUE(full.ok()) << full.error().to_string();
        ASSERT_EQ(full->front().as_array()->size(), fitting);
        DbusMessage reply = DbusMessage::method_return(DbusMessage{}, std::move(*full));
        reply.reply_serial = 1;
        EXPECT_TRUE(reply.encode().ok());
    }

    const std::size_t before = vesk_testing::heap_live_bytes.load();
    vesk_testing::heap_peak_bytes.store(before);
    auto refused = group_properties(8 * fitting);
    const std::size_t peak = vesk_testing::heap_peak_bytes.load() - before;
    EXPECT_LT(peak, 2 * kMaxArrayLength);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().name(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(refused.error().text(),
              "reply could not be sent: D-Bus protocol error: array longer than 64 MiB");
}

// AboutToShowGroup names every id it does not know in its answer. A request
// of millions of unknown ids, 4 bytes each as they arrive, is answered in
// the same packed form, not with a value of its own for each id.
TEST(ReplyMemory, AboutToShowGroupAnswersUnknownIdsInTheirPackedForm) {
    testing::FakeBus bus([](testing::FakePeer& peer) {
        if (!peer.accept_client()) return;
        char c;
        peer.read_exact(&c, 1);  // until the client hangs up
    });
    const DbusConnection connection = connect_and_authenticate(bus.address()).value();
    StatusItemState state;
    state.menu_items = {DbusMenuItem{1, "Open", true, true, false, MenuToggle::None, {}}};
    const StatusItemShared item(std::move(state), nullptr);
    // The ids as a peer's message carries them: read from the wire, packed.
    constexpr std::uint32_t kIds = 4u << 20;
    std::string wire(4 + 4 * std::size_t{kIds}, '\xff');
    const std::uint32_t length = 4 * kIds;
    std::memcpy(wire.data(), &length, 4);
    WireReader reader(std::span(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size()),
                      ByteOrder::LittleEndian);
    IncomingCall call{"/MenuBar", "AboutToShowGroup", {}, std::string(kDbusMenuInterface), ":1.1",
                      connection};
    call.body.push_back(read_value(reader, "ai", 0).value());
    std::string().swap(wire);

    const std::size_t before = vesk_testing::heap_live_bytes.load();
    vesk_testing::heap_peak_bytes.store(before);
    auto answer = DbusMenu::handle_call(item, call);
    const std::size_t peak = vesk_testing::heap_peak_bytes.load() - before;
    ASSERT_TRUE(answer.ok()) << answer.error().to_string();
    ASSERT_EQ(answer->size(), 2u);
    const auto* errors = (*answer)[1].as_array();
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors->element_signature(), "i");
    ASSERT_EQ(errors->size(), kIds);
    EXPECT_EQ(errors->at(kIds - 1), DbusValue::int32(-1));
    EXPECT_LE(peak, kDecodeFactor * 4 * std::size_t{kIds});
}

}  // namespace
}  // namespace vesk_platform_linux
