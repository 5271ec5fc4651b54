/*
 * Checks how a list of named values becomes the a{sv} dictionaries of the D-Bus property calls,
 * and how the introspection XML is put together. The dictionary tests feed one sample list through
 * the builders and reduce the result to its key names, so order and filtering can be compared at a
 * glance. The XML test pins the fixed head by length and content, then the order of what follows
 * it.
 */
#include <gtest/gtest.h>

#include "vesk/platform_linux/dbus/properties.h"

namespace vesk_platform_linux {
namespace {

PropertyList sample() {
    PropertyList list;
    list.emplace_back("A", DbusValue::int32(1));
    list.emplace_back("B", DbusValue::string("b"));
    list.emplace_back("C", DbusValue::boolean(true));
    return list;
}

// Expects an array of dict entries with string-like keys: the pointers and the optional are
// dereferenced unchecked, so another shape is undefined behaviour, not a test failure.
std::vector<std::string> keys(const DbusValue& dict) {
    std::vector<std::string> out;
    for (const DbusValue& entry : *dict.as_array()) {
        out.push_back(std::string(*entry.get_if<DbusValue::DictEntry>()->key().as_str()));
    }
    return out;
}

TEST(PropertyDict, ShapesAndFilters) {
    // With no items to infer a type from, the dictionary must still carry its element type.
    const DbusValue empty = property_dict({});
    EXPECT_EQ(empty.signature(), "a{sv}");
    EXPECT_TRUE(empty.as_array()->empty());

    const DbusValue all = property_dict(sample());
    EXPECT_EQ(keys(all), (std::vector<std::string>{"A", "B", "C"}));
    const DbusValue first_entry = all.as_array()->at(0);
    // The plain int32 from the list comes back wrapped in a variant, as the v in a{sv} demands.
    EXPECT_EQ(first_entry.get_if<DbusValue::DictEntry>()->value(), DbusValue::variant(DbusValue::int32(1)));

    // An empty filter means no filtering, so it lets the whole list through.
    EXPECT_EQ(keys(property_dict_filtered(sample(), {})), (std::vector<std::string>{"A", "B", "C"}));
    // The result follows the list's order, not the filter's: asking for C, A gives A, C.
    EXPECT_EQ(keys(property_dict_filtered(sample(), {"C", "A"})), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(keys(property_dict_filtered(sample(), {"B"})), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(keys(property_dict_filtered(sample(), {"Z"})).empty());
}

TEST(PropertyDict, FindAndGroup) {
    EXPECT_EQ(find_property(sample(), "B"), DbusValue::string("b"));
    EXPECT_FALSE(find_property(sample(), "Z").has_value());
    std::vector<DbusValue> out;
    // Id 4 has no properties and still gets its own struct with an empty dictionary, hence two
    // results below.
    group_properties({{3, sample()}, {4, {}}}, {"A"}, out);
    // Wraps the groups to confirm the type of the full reply, an array of id and dictionary pairs.
    const DbusValue array = DbusValue::array("(ia{sv})", out);
    EXPECT_EQ(array.signature(), "a(ia{sv})");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ((*out[0].as_struct())[0], DbusValue::int32(3));
    EXPECT_EQ(keys((*out[0].as_struct())[1]), (std::vector<std::string>{"A"}));
}

TEST(Introspection, HeadAndChildren) {
    const std::string bare = introspection_document("", {});
    // With no interfaces and no children, the document is the 481-byte head plus the 8 bytes of
    // the closing tag and its newline.
    ASSERT_EQ(bare.size(), 481u + 8u);
    EXPECT_EQ(bare.substr(481), "</node>\n");
    // The whole head, byte for byte: introspecting tools and the bus daemon
    // parse it, so a changed attribute order or indent is a real fault.
    EXPECT_EQ(bare.substr(0, 481),
              "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
              "<node>\n"
              " <interface name=\"org.freedesktop.DBus.Peer\">\n"
              "  <method name=\"Ping\"/>\n"
              "  <method name=\"GetMachineId\"><arg type=\"s\" name=\"machine_uuid\" "
              "direction=\"out\"/></method>\n"
              " </interface>\n"
              " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
              "  <method name=\"Introspect\"><arg type=\"s\" name=\"xml_data\" "
              "direction=\"out\"/></method>\n"
              " </interface>\n");
    // The interface text is inserted as given, ahead of the child nodes, which keep the order of
    // the list.
    const std::string with_children = introspection_document(" <interface name=\"a.B\"/>\n",
                                                             {"MenuBar", "StatusNotifierItem"});
    EXPECT_TRUE(with_children.ends_with(" <interface name=\"a.B\"/>\n"
                                        " <node name=\"MenuBar\"/>\n"
                                        " <node name=\"StatusNotifierItem\"/>\n"
                                        "</node>\n"));
}

}  // namespace
}  // namespace vesk_platform_linux
