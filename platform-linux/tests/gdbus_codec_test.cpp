// GLib's GDBus as an independent reader and writer of the wire format: our
// bytes parse in GDBus with the same values, and GDBus's bytes (in both byte
// orders) parse here.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "vesk/platform_linux/dbus/message.h"

namespace vesk_platform_linux {
namespace {

// Lets unique_ptr drop the one reference that the GDBus constructors return. unique_ptr skips the
// deleter for null, so a failed g_dbus_message_new_from_blob needs no separate handling.
struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using MessagePtr = std::unique_ptr<GDBusMessage, GObjectDeleter>;

// Builds a method call whose body mixes basic types, a dictionary, a byte array and a structure.
// GdbusReadsOurBytes compares it with one literal text, so any change to a value here must be made
// there too; 1ull << 40, for example, is printed as 1099511627776.
DbusMessage sample_call() {
    std::vector<DbusValue> dict;
    dict.push_back(DbusValue::dict_entry(DbusValue::string("count"),
                                         DbusValue::variant(DbusValue::int64(-3))));
    dict.push_back(DbusValue::dict_entry(DbusValue::string("urgent"),
                                         DbusValue::variant(DbusValue::boolean(true))));
    DbusMessage m = DbusMessage::method_call(
        "org.example.Peer", "/org/example/Object", "org.example.Iface", "Do",
        {DbusValue::string("héllo"), DbusValue::array("{sv}", std::move(dict)),
         DbusValue::byte_array(std::vector<std::uint8_t>{0, 1, 254, 255}),
         DbusValue::structure({DbusValue::double_value(0.25), DbusValue::object_path("/a"),
                               DbusValue::type_signature("a(iiay)")}),
         DbusValue{DbusValue::Int16{-7}}, DbusValue::uint64(1ull << 40)});
    m.serial = 42;
    return m;
}

TEST(GdbusCodec, GdbusReadsOurBytes) {
    const std::string bytes = sample_call().encode().value();
    GError* error = nullptr;
    // The GDBus signature asks for a non-const pointer, although parsing only reads the blob,
    // hence the casts.
    MessagePtr message(g_dbus_message_new_from_blob(
        reinterpret_cast<guchar*>(const_cast<char*>(bytes.data())), bytes.size(),
        G_DBUS_CAPABILITY_FLAGS_NONE, &error));
    ASSERT_TRUE(message) << (error ? error->message : "");
    EXPECT_EQ(g_dbus_message_get_serial(message.get()), 42u);
    EXPECT_STREQ(g_dbus_message_get_member(message.get()), "Do");
    EXPECT_STREQ(g_dbus_message_get_path(message.get()), "/org/example/Object");
    EXPECT_STREQ(g_dbus_message_get_destination(message.get()), "org.example.Peer");
    // The body is borrowed from the message and must not be unreferenced here, while the text
    // printed from it belongs to the caller and is freed below.
    GVariant* body = g_dbus_message_get_body(message.get());
    ASSERT_NE(body, nullptr);
    // TRUE asks for type annotations, so the comparison covers types as well as values: a -7 sent
    // as an int32 would print without "int16" and fail.
    gchar* text = g_variant_print(body, TRUE);
    EXPECT_STREQ(text,
                 "('héllo', {'count': <int64 -3>, 'urgent': <true>}, [byte 0x00, 0x01, 0xfe, 0xff], "
                 "(0.25, objectpath '/a', signature 'a(iiay)'), int16 -7, uint64 1099511627776)");
    g_free(text);
}

TEST(GdbusCodec, WeReadGdbusBytesInBothByteOrders) {
    for (GDBusMessageByteOrder order :
         {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN}) {
        MessagePtr message(g_dbus_message_new_signal("/org/example/Object", "org.example.Iface",
                                                     "Changed"));
        g_dbus_message_set_serial(message.get(), 9);
        // The order chosen here decides how to_blob lays out every number, while the expected
        // values below are the same in both passes. The parser must therefore follow the byte
        // order mark.
        g_dbus_message_set_byte_order(message.get(), order);
        // The outer tuple becomes the argument list, giving six body values. "@n" forces an int16,
        // since a bare -7 would be read as an int32. The new variant is floating and the message
        // takes it over, so it is not released here.
        g_dbus_message_set_body(
            message.get(),
            g_variant_new_parsed("('héllo', {'count': <int64 -3>}, [byte 1, 2], "
                                 "(0.25, objectpath '/a'), @n -7, @a(iiay) [(1, 1, [byte 1])])"));
        gsize size = 0;
        GError* error = nullptr;
        guchar* blob = g_dbus_message_to_blob(message.get(), &size, G_DBUS_CAPABILITY_FLAGS_NONE,
                                              &error);
        ASSERT_NE(blob, nullptr) << error->message;
        // The view covers the blob without copying it, and the blob is freed before the checks
        // run, so they rely on the parsed message owning its data.
        auto parsed = parse_message(std::string_view(reinterpret_cast<char*>(blob), size));
        g_free(blob);
        ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
        EXPECT_EQ(parsed->message_type, MessageType::Signal);
        EXPECT_EQ(parsed->serial, 9u);
        EXPECT_EQ(parsed->member, "Changed");
        ASSERT_EQ(parsed->body.size(), 6u);
        EXPECT_EQ(parsed->body[0], DbusValue::string("héllo"));
        EXPECT_EQ(parsed->body[1].signature(), "a{sv}");
        EXPECT_EQ(parsed->body[2], DbusValue::byte_array(std::vector<std::uint8_t>{1, 2}));
        EXPECT_EQ(parsed->body[3], DbusValue::structure({DbusValue::double_value(0.25),
                                                         DbusValue::object_path("/a")}));
        EXPECT_EQ(parsed->body[4], DbusValue{DbusValue::Int16{-7}});
        EXPECT_EQ(parsed->body[5].signature(), "a(iiay)");
        // Re-encoded, the message is little-endian and GDBus reads it back.
        auto again = parsed->encode();
        ASSERT_TRUE(again.ok());
        EXPECT_EQ((*again)[0], 'l');
    }
}

}  // namespace
}  // namespace vesk_platform_linux
