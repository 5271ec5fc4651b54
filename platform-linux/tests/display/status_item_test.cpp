// The StatusNotifierItem and dbusmenu handlers, called the way the reader
// thread calls them, on a connection to the private bus.

#include <gtest/gtest.h>

#include <mutex>

#include "vesk/platform_linux/dbus/dbus_menu.h"
#include "vesk/platform_linux/dbus/status_notifier_item.h"

namespace vesk_platform_linux {
namespace {

// Calls the two handlers directly with hand-made IncomingCall values, so arguments of any type and
// number can be tried and the reply inspected before it is encoded. Both handlers work on the one
// item_, whose callback collects the tray events; a test makes its calls through sni() or menu()
// and then looks at the reply and at take_events().
class StatusItemHandlers : public ::testing::Test {
protected:
    // The callback uses mutex_ and events_, which are declared after item_ and so do not exist yet
    // while item_ is built. This works because events arise only from handler calls, which come
    // after construction.
    StatusItemHandlers()
        : connection_(connect_session_bus().value()),
          item_(initial_state(), [this](const TrayEvent& e) {
              std::lock_guard lock(mutex_);
              events_.push_back(e);
          }) {}

    static StatusItemState initial_state() {
        StatusItemState s;
        s.id = "vesk-travel";
        s.title = "Vesk Travel";
        s.icon_name = "vesk";
        s.icon_theme_path = "/icons";
        // Of these four, the first and the third are served. The second has 3 pixels where 2 by 2
        // needs 4, and the last has a negative width. The empty one of size 0 by 0 agrees with
        // itself and counts as well formed.
        s.icon_pixmaps = {
            IconPixmap{{0x11223344}, 1, 1},
            IconPixmap{{1, 2, 3}, 2, 2},  // size disagrees with the pixels
            IconPixmap{{}, 0, 0},
            IconPixmap{{}, -1, 0},
        };
        s.item_is_menu = true;
        s.status = ItemStatus::NeedsAttention;
        s.category = ItemCategory::Communications;
        // The tree has entries 1, 2 and 3 at the top and 4 and 5 below 3. The leading underscore
        // would mark an access key in dbusmenu, so it has to be served doubled.
        DbusMenuItem open{1, "_Open", true, true, false, MenuToggle::None, {}};
        // The separator also carries a toggle, which is not served: its layout holds the type and
        // the visibility only.
        DbusMenuItem separator{2, "", true, true, true, MenuToggle::Checked, {}};
        // Below it, "Sub" is disabled and "Empty" is hidden. Both stay in the layout, but only a
        // click on the hidden one becomes an event.
        DbusMenuItem more{3, "More", true, true, false, MenuToggle::None,
                          {DbusMenuItem{4, "Sub", false, true, false, MenuToggle::Unchecked, {}},
                           DbusMenuItem{5, "Empty", true, false, false, MenuToggle::None, {}}}};
        s.menu_items = {open, separator, more};
        return s;
    }

    // An interface of nullopt stands for a call that names none, which D-Bus allows; the handler
    // then has to go by the member alone.
    HandlerReply sni(std::optional<std::string> interface, std::string member,
                     std::vector<DbusValue> body = {}) {
        return StatusNotifierItem::handle_call(item_, call("/StatusNotifierItem", interface, member, body));
    }
    HandlerReply menu(std::optional<std::string> interface, std::string member,
                      std::vector<DbusValue> body = {}) {
        return DbusMenu::handle_call(item_, call("/MenuBar", interface, member, body));
    }
    // The values are given by position in the order of IncomingCall: path, member, body,
    // interface, sender, connection. The sender is made up, as no message arrives from the bus
    // here.
    IncomingCall call(std::string path, std::optional<std::string> interface, std::string member,
                      std::vector<DbusValue> body) {
        return IncomingCall{std::move(path), std::move(member), std::move(body),
                            std::move(interface), ":1.1", connection_};
    }
    // Takes the events out and leaves the list empty, so a test can check several steps without
    // seeing earlier events again.
    std::vector<TrayEvent> take_events() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

    // A reply that succeeds gives a text no error has, so a comparison with an expected error
    // fails readably, and error() is not called on a success.
    static std::string error_of(const HandlerReply& reply) {
        return reply ? "(no error)" : reply.error().to_string();
    }

    DbusConnection connection_;
    StatusItemShared item_;
    // Guards events_, which the callback fills and take_events() empties.
    std::mutex mutex_;
    std::vector<TrayEvent> events_;
};

const std::string kProps = "org.freedesktop.DBus.Properties";
const std::string kSni = "org.kde.StatusNotifierItem";
const std::string kMenu = "com.canonical.dbusmenu";

// The keys in the order they are served, so that comparing the list checks the order too. The
// value must be an array of dictionary entries with string keys; anything else would dereference
// null.
std::vector<std::string> dict_keys(const DbusValue& dict) {
    std::vector<std::string> out;
    for (const DbusValue& entry : *dict.as_array()) {
        out.emplace_back(*entry.get_if<DbusValue::DictEntry>()->key().as_str());
    }
    return out;
}

// The value under a key, taken out of its variant and returned as a copy, which stays valid after
// the reply is gone. A missing key fails the test and returns a default value, so the caller's
// comparison can still run.
DbusValue dict_value(const DbusValue& dict, std::string_view key) {
    for (const DbusValue& entry : *dict.as_array()) {
        const auto& e = *entry.get_if<DbusValue::DictEntry>();
        if (*e.key().as_str() == key) return e.value().get_if<DbusValue::Variant>()->inner();
    }
    ADD_FAILURE() << "no key " << key;
    return {};
}

TEST_F(StatusItemHandlers, GetAllServesSixteenPropertiesInOrder) {
    auto empty_name = sni(kProps, "GetAll", {DbusValue::string("")});
    auto own_name = sni(kProps, "GetAll", {DbusValue::string(kSni)});
    // Asserted before the replies are dereferenced below.
    ASSERT_TRUE(empty_name.ok() && own_name.ok());
    EXPECT_EQ(*empty_name, *own_name);
    const DbusValue& dict = empty_name->at(0);
    EXPECT_EQ(dict.signature(), "a{sv}");
    EXPECT_EQ(dict_keys(dict),
              (std::vector<std::string>{"Category", "Id", "Title", "Status", "WindowId", "IconName",
                                        "IconThemePath", "IconPixmap", "OverlayIconName",
                                        "OverlayIconPixmap", "AttentionIconName",
                                        "AttentionIconPixmap", "AttentionMovieName", "ToolTip",
                                        "ItemIsMenu", "Menu"}));
    EXPECT_EQ(dict_value(dict, "Category"), DbusValue::string("Communications"));
    EXPECT_EQ(dict_value(dict, "Status"), DbusValue::string("NeedsAttention"));
    EXPECT_EQ(dict_value(dict, "ItemIsMenu"), DbusValue::boolean(true));
    // An empty array still states its element type, because a D-Bus value without a full signature
    // could not be sent.
    EXPECT_EQ(dict_value(dict, "OverlayIconPixmap"), DbusValue::array("(iiay)", {}));
    // Pixmaps: ARGB in network order; the malformed ones are left out.
    EXPECT_EQ(dict_value(dict, "IconPixmap"),
              DbusValue::array("(iiay)",
                               {DbusValue::structure({DbusValue::int32(1), DbusValue::int32(1),
                                                      DbusValue::byte_array(std::vector<std::uint8_t>{
                                                          0x11, 0x22, 0x33, 0x44})}),
                                DbusValue::structure({DbusValue::int32(0), DbusValue::int32(0),
                                                      DbusValue::byte_array(std::vector<std::uint8_t>{})})}));
    // GetAll answers an interface it does not know with an empty dictionary, while Get with such
    // an interface is an error.
    auto other = sni(kProps, "GetAll", {DbusValue::string("org.example.Other")});
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other->at(0).as_array()->empty());
}

// An application's pixmaps may add up to more than one reply can carry: a
// dictionary is at most 64 MiB on the wire. The pixmaps that would pass it
// are left out, so that the desktop still reads the item, its title and its
// menu, and gets every pixmap that fits.
TEST_F(StatusItemHandlers, PixmapsPastWhatAReplyCarriesAreLeftOut) {
    // Each pixel is four bytes on the wire, so the size of a pixmap in bytes is width times height
    // times four.
    const auto square = [](std::int32_t width, std::int32_t height) {
        return IconPixmap{std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height), 0xff336699),
                          width, height};
    };
    // No width appears twice within a case, so the served widths alone tell which pixmaps were
    // kept.
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
        std::vector<std::int32_t> served_widths;
    };
    // The limit is 67,108,864 bytes. 4097 by 4096 pixels take 67,125,248 and can never fit. 4096
    // by 4095 take 67,092,480, which leaves 16,384: exactly the pixels of 64 by 64, but not its
    // sizes and the other properties too, so it is dropped. The 1 by 1 behind it needs 4 bytes of
    // pixels and is still served: one pixmap left out does not end the list.
    const Case cases[] = {
        {"one larger than an array may be", {{4097, 4096}, {16, 16}}, {16}},
        {"each fits, not all together", {{4096, 4095}, {64, 64}, {1, 1}}, {4096, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusItemState state = initial_state();
        state.icon_pixmaps.clear();
        for (const auto& [width, height] : c.sizes) state.icon_pixmaps.push_back(square(width, height));
        // A null callback will do, since reading properties raises no event.
        const StatusItemShared big(std::move(state), nullptr);
        auto reply = StatusNotifierItem::handle_call(
            big, call("/StatusNotifierItem", kProps, "GetAll", {DbusValue::string(kSni)}));
        ASSERT_TRUE(reply.ok()) << error_of(reply);
        std::vector<std::int32_t> widths;
        // Kept in a variable of its own: dict_value returns a copy, and looping straight over the
        // array inside that temporary would leave the loop with a dangling reference.
        const DbusValue pixmaps = dict_value(reply->at(0), "IconPixmap");
        for (const DbusValue& pixmap : *pixmaps.as_array()) {
            widths.push_back((*pixmap.as_struct())[0].get_if<DbusValue::Int32>()->value);
        }
        EXPECT_EQ(widths, c.served_widths);
        // The other properties must survive when pixmaps are dropped.
        EXPECT_EQ(dict_value(reply->at(0), "Title"), DbusValue::string("Vesk Travel"));
        DbusMessage get_all = DbusMessage::method_call(":1.1", "/StatusNotifierItem", kProps, "GetAll",
                                                       {DbusValue::string(kSni)});
        // A reply refers to the serial and the sender of its call. This call was not sent over a
        // bus, so both are filled in by hand.
        get_all.serial = 7;
        get_all.sender = ":1.2";
        // The size limits apply when the message is encoded, so a successful reply from the
        // handler is not proof enough. The reply is moved from here and must not be read
        // afterwards.
        auto sent = DbusMessage::method_return(get_all, std::move(*reply)).encode();
        EXPECT_TRUE(sent.ok()) << sent.error().to_string();
    }
}

TEST_F(StatusItemHandlers, GetChecksArgumentsAndInterface) {
    // Get wraps its one result in a variant, and the menu is given as an object path, not as a
    // string.
    EXPECT_EQ(*sni(kProps, "Get", {DbusValue::string(kSni), DbusValue::string("Menu")}),
              std::vector<DbusValue>{DbusValue::variant(DbusValue::object_path("/MenuBar"))});
    EXPECT_EQ(*sni(kProps, "Get", {DbusValue::string(""), DbusValue::string("WindowId")}),
              std::vector<DbusValue>{DbusValue::variant(DbusValue::int32(0))});
    struct Case {
        std::string member;
        std::vector<DbusValue> body;
        std::string error;
    };
    // Arguments are counted from 0 and their types must match exactly: a variant that holds a
    // string is refused where a string is due, and a missing argument gets the same error as one
    // of the wrong type. An unknown interface is reported as an unknown property, and Set is
    // refused even for a property that exists.
    const Case cases[] = {
        {"Get", {DbusValue::string("org.example.Other"), DbusValue::string("Title")},
         "org.freedesktop.DBus.Error.UnknownProperty: no property Title"},
        {"Get", {DbusValue::string(kSni), DbusValue::string("Nope")},
         "org.freedesktop.DBus.Error.UnknownProperty: no property Nope"},
        {"Get", {DbusValue::string(kSni), DbusValue::int32(1)},
         "org.freedesktop.DBus.Error.InvalidArgs: argument 1 must be a string"},
        {"Get", {DbusValue::variant(DbusValue::string(kSni)), DbusValue::string("Id")},
         "org.freedesktop.DBus.Error.InvalidArgs: argument 0 must be a string"},
        {"GetAll", {}, "org.freedesktop.DBus.Error.InvalidArgs: argument 0 must be a string"},
        {"Set", {DbusValue::string(kSni), DbusValue::string("Title"), DbusValue::variant(DbusValue::string("x"))},
         "org.freedesktop.DBus.Error.PropertyReadOnly: properties are read-only"},
        {"Frob", {},
         "org.freedesktop.DBus.Error.UnknownMethod: no method org.freedesktop.DBus.Properties.Frob on "
         "/StatusNotifierItem"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(sni(kProps, c.member, c.body)), c.error) << c.member;
}

TEST_F(StatusItemHandlers, ToolTipFallsBackToTheTitle) {
    // The fields of the tooltip are icon name, pixmaps, title and text, so index 2 is the title.
    // It is returned as a string of its own because the reply it points into ends with the lambda.
    const auto tooltip_title = [&] {
        auto reply = sni(kProps, "Get", {DbusValue::string(""), DbusValue::string("ToolTip")});
        const DbusValue& inner = reply->at(0).get_if<DbusValue::Variant>()->inner();
        EXPECT_EQ(inner.signature(), "(sa(iiay)ss)");
        return std::string(*(*inner.as_struct())[2].as_str());
    };
    EXPECT_EQ(tooltip_title(), "Vesk Travel");
    // Changes the state in place; the next Get must see it, so the reply has to be built from the
    // current state for each call.
    item_.update_state([](StatusItemState& s) { s.tooltip = "Two trips planned"; });
    EXPECT_EQ(tooltip_title(), "Two trips planned");
}

TEST_F(StatusItemHandlers, ItemMethodsBecomeEvents) {
    EXPECT_TRUE(sni(kSni, "Activate", {DbusValue::int32(10), DbusValue::int32(20)}).ok());
    // Called without an interface, and recognised by the member alone.
    EXPECT_TRUE(sni(std::nullopt, "SecondaryActivate", {DbusValue::int32(1), DbusValue::int32(2)}).ok());
    EXPECT_TRUE(sni(kSni, "ContextMenu", {DbusValue::int32(-1), DbusValue::int32(0)}).ok());
    // The orientation is matched without regard to case: capitals work here, and small letters in
    // the next call.
    EXPECT_TRUE(sni(kSni, "Scroll", {DbusValue::int32(3), DbusValue::string("HORIZONTAL")}).ok());
    EXPECT_TRUE(sni(kSni, "Scroll", {DbusValue::int32(-1), DbusValue::string("vertical")}).ok());
    // Accepted without an error but turned into no event, which is why six calls leave five texts
    // below.
    EXPECT_TRUE(sni(kSni, "ProvideXdgActivationToken", {DbusValue::int32(1)}).ok());
    const auto events = take_events();
    std::vector<std::string> texts;
    for (const auto& e : events) texts.push_back(e.to_string());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Activate { x: 10, y: 20 }", "SecondaryActivate { x: 1, y: 2 }",
                         "ContextMenu { x: -1, y: 0 }", "Scroll { delta: 3, horizontal: true }",
                         "Scroll { delta: -1, horizontal: false }"}));
}

TEST_F(StatusItemHandlers, ItemMethodErrors) {
    struct Case {
        std::optional<std::string> interface;
        std::string member;
        std::vector<DbusValue> body;
        std::string error;
    };
    // The argument list must match in number and in type: one integer too few or too many,
    // unsigned integers and an integer inside a variant are all refused. In the UnknownMethod text
    // a call without an interface shows "*" in its place. Get is among those refused: without the
    // Properties interface it is not found.
    const Case cases[] = {
        {kSni, "Activate", {DbusValue::int32(1)}, "org.freedesktop.DBus.Error.InvalidArgs: expected (ii)"},
        {kSni, "Activate", {DbusValue::int32(1), DbusValue::int32(1), DbusValue::int32(1)},
         "org.freedesktop.DBus.Error.InvalidArgs: expected (ii)"},
        {kSni, "ContextMenu", {DbusValue::uint32(1), DbusValue::uint32(1)},
         "org.freedesktop.DBus.Error.InvalidArgs: expected (ii)"},
        {kSni, "Activate", {DbusValue::variant(DbusValue::int32(1)), DbusValue::int32(1)},
         "org.freedesktop.DBus.Error.InvalidArgs: expected (ii)"},
        {kSni, "Scroll", {DbusValue::int32(1), DbusValue::int32(1)},
         "org.freedesktop.DBus.Error.InvalidArgs: expected (is)"},
        {kSni, "Foo", {},
         "org.freedesktop.DBus.Error.UnknownMethod: no method org.kde.StatusNotifierItem.Foo on "
         "/StatusNotifierItem"},
        {std::nullopt, "Get", {DbusValue::string(""), DbusValue::string("Id")},
         "org.freedesktop.DBus.Error.UnknownMethod: no method *.Get on /StatusNotifierItem"},
        {"org.example.Other", "Activate", {DbusValue::int32(1), DbusValue::int32(1)},
         "org.freedesktop.DBus.Error.UnknownMethod: no method org.example.Other.Activate on "
         "/StatusNotifierItem"},
        {"org.freedesktop.DBus.Introspectable", "Other", {},
         "org.freedesktop.DBus.Error.UnknownMethod: no method "
         "org.freedesktop.DBus.Introspectable.Other on /StatusNotifierItem"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(sni(c.interface, c.member, c.body)), c.error) << c.member;
    }
    // None of the refused calls may have reached the callback, not even those whose member exists.
    EXPECT_TRUE(take_events().empty());
}

TEST_F(StatusItemHandlers, IntrospectionWithAndWithoutInterface) {
    // Introspect is answered with and without its interface, and the document must be the same.
    auto with = sni("org.freedesktop.DBus.Introspectable", "Introspect");
    auto without = sni(std::nullopt, "Introspect");
    ASSERT_TRUE(with.ok() && without.ok());
    EXPECT_EQ(*with, *without);
    const std::string xml(*with->at(0).as_str());
    EXPECT_NE(xml.find("  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"),
              std::string::npos);
    EXPECT_NE(xml.find("  <signal name=\"NewStatus\"><arg type=\"s\" name=\"status\"/></signal>\n"),
              std::string::npos);
    // The handler accepts this method but does not list it in the introspection.
    EXPECT_EQ(xml.find("ProvideXdgActivationToken"), std::string::npos);
    // Searched for with its quotes, so that only a method or property with exactly this name would
    // match. Set answers with an error, and it is not listed either.
    EXPECT_EQ(xml.find("\"Set\""), std::string::npos);
    // The string is copied out within this statement, as the reply that holds the text is a
    // temporary.
    const std::string menu_xml(*menu(std::nullopt, "Introspect")->at(0).as_str());
    EXPECT_NE(menu_xml.find("  <method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" "
                            "direction=\"in\"/><arg type=\"i\" name=\"recursionDepth\" "
                            "direction=\"in\"/><arg type=\"as\" name=\"propertyNames\" "
                            "direction=\"in\"/><arg type=\"u\" name=\"revision\" "
                            "direction=\"out\"/><arg type=\"(ia{sv}av)\" name=\"layout\" "
                            "direction=\"out\"/></method>\n"),
              std::string::npos);
}

// Walks the tree depth first and indents each level by two spaces. Each key is followed by a
// comma, the last one too, and the brackets hold the number of children: entry 3 gives
// "3:label,enabled,visible,children-display,[2]".
std::vector<std::string> layout_summary(const DbusValue& layout) {
    // "id:key,key[children]" per level, to compare whole trees at a glance.
    std::vector<std::string> out;
    const auto& fields = *layout.as_struct();
    std::string line = std::to_string(fields[0].get_if<DbusValue::Int32>()->value) + ":";
    for (const auto& key : dict_keys(fields[1])) line += key + ",";
    line += "[" + std::to_string(fields[2].as_array()->size()) + "]";
    out.push_back(line);
    for (const DbusValue& child : *fields[2].as_array()) {
        for (auto& l : layout_summary(child)) out.push_back("  " + l);
    }
    return out;
}

// Arguments for GetLayout. Parent 0 is the root; a depth of -1 returns the whole tree, 0 the entry
// alone and 1 its direct children as well. No names means no filter, so all the properties are
// served.
std::vector<DbusValue> get_layout_args(std::int32_t parent, std::int32_t depth,
                                       std::vector<std::string> names) {
    std::vector<DbusValue> items;
    for (auto& n : names) items.push_back(DbusValue::string(n));
    return {DbusValue::int32(parent), DbusValue::int32(depth), DbusValue::array("s", std::move(items))};
}

TEST_F(StatusItemHandlers, MenuLayoutDepthsAndFilters) {
    auto whole = menu(kMenu, "GetLayout", get_layout_args(0, -1, {}));
    ASSERT_TRUE(whole.ok()) << error_of(whole);
    // The revision of a menu that has not been changed since it was set.
    EXPECT_EQ(whole->at(0), DbusValue::uint32(1));
    EXPECT_EQ(whole->at(1).signature(), "(ia{sv}av)");
    // Properties are listed only where they apply: the separator has no label, only entries with
    // children have children-display, and only entry 4 has a toggle.
    EXPECT_EQ(layout_summary(whole->at(1)),
              (std::vector<std::string>{
                  "0:children-display,[3]",
                  "  1:label,enabled,visible,[0]",
                  "  2:type,visible,[0]",
                  "  3:label,enabled,visible,children-display,[2]",
                  "    4:label,enabled,visible,toggle-type,toggle-state,[0]",
                  "    5:label,enabled,visible,[0]",
              }));
    // At depth 0 no child is listed, but children-display still tells the desktop that there are
    // some.
    auto top = menu(kMenu, "GetLayout", get_layout_args(0, 0, {}));
    EXPECT_EQ(layout_summary(top->at(1)), (std::vector<std::string>{"0:children-display,[0]"}));
    // The filter applies to each entry, the root included. Entries left without any property stay
    // in the tree, so its shape does not depend on the filter.
    auto labels = menu(std::nullopt, "GetLayout", get_layout_args(0, 1, {"label"}));
    EXPECT_EQ(layout_summary(labels->at(1)),
              (std::vector<std::string>{"0:[3]", "  1:label,[0]", "  2:[0]", "  3:label,[0]"}));
    // Any entry can be the top of the reply, not only the root.
    auto sub = menu(kMenu, "GetLayout", get_layout_args(3, -1, {}));
    EXPECT_EQ(layout_summary(sub->at(1))[0], "3:label,enabled,visible,children-display,[2]");
    // Underscores are doubled; a toggle off is served as state 0.
    const DbusValue first_child =
        (*whole->at(1).as_struct())[2].as_array()->at(0).get_if<DbusValue::Variant>()->inner();
    EXPECT_EQ(dict_value((*first_child.as_struct())[1], "label"), DbusValue::string("__Open"));
    // Asks for the state of an entry whose toggle is off: it has to be 0, because an entry without
    // a toggle has no such property at all.
    auto toggle = menu(kMenu, "GetProperty", {DbusValue::int32(4), DbusValue::string("toggle-state")});
    EXPECT_EQ(*toggle, std::vector<DbusValue>{DbusValue::variant(DbusValue::int32(0))});
    auto toggle_type = menu(kMenu, "GetProperty", {DbusValue::int32(4), DbusValue::string("toggle-type")});
    EXPECT_EQ(*toggle_type, std::vector<DbusValue>{DbusValue::variant(DbusValue::string("checkmark"))});
}

// An application's texts may come from file names in another encoding, or
// hold a NUL byte; the bus takes neither, and one such text made every
// GetAll and GetLayout fail, so the desktop showed nothing of the item.
// Each broken sequence and each NUL is served as U+FFFD, and the replies
// can be sent.
TEST_F(StatusItemHandlers, TextsTheBusCannotCarryAreServedWithReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    // A lone lead byte gives one replacement, and so do the two bytes of a sequence cut short:
    // they are one broken sequence, not two. That literal is split because a hex escape takes in
    // every hex digit after it, and the "e" of "end" is one. The third text needs its length
    // stated, or it would end at the NUL. The last is valid UTF-8 and must come through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xe9.txt", "caf" + replacement + ".txt"},
        {"\xe2\x82" "end", replacement + "end"},
        {std::string("a\0b", 3), "a" + replacement + "b"},
        {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
    };
    // Encodes a reply body and returns the error text, or an empty string on success, so that a
    // failed comparison shows the reason. The call is there only to give the reply something to
    // answer, so the body of GetLayout goes through it too.
    const auto sendable = [](std::vector<DbusValue> body) {
        DbusMessage call = DbusMessage::method_call(":1.1", "/StatusNotifierItem", kProps, "GetAll", {});
        call.serial = 7;
        call.sender = ":1.2";
        auto bytes = DbusMessage::method_return(call, std::move(body)).encode();
        return bytes ? std::string() : bytes.error().to_string();
    };
    for (const auto& [given, served] : cases) {
        SCOPED_TRACE(served);
        StatusItemState state = initial_state();
        // Every text of the item gets the same bytes, so one that is passed on as it stands would
        // show up in a check below or make the encoding fail.
        state.id = state.title = state.tooltip = state.icon_name = state.icon_theme_path = given;
        state.menu_items = {DbusMenuItem{1, given, true, true, false, MenuToggle::None, {}}};
        const StatusItemShared item(std::move(state), nullptr);
        auto all = StatusNotifierItem::handle_call(
            item, call("/StatusNotifierItem", kProps, "GetAll", {DbusValue::string(kSni)}));
        ASSERT_TRUE(all.ok()) << error_of(all);
        for (const char* name : {"Id", "Title", "IconName", "IconThemePath"}) {
            EXPECT_EQ(dict_value(all->at(0), name), DbusValue::string(served)) << name;
        }
        EXPECT_EQ((*dict_value(all->at(0), "ToolTip").as_struct())[2], DbusValue::string(served));
        // Comes after the checks of the properties, because the reply is moved from here.
        EXPECT_EQ(sendable(std::move(*all)), "");
        auto layout = DbusMenu::handle_call(item, call("/MenuBar", kMenu, "GetLayout", get_layout_args(0, -1, {})));
        ASSERT_TRUE(layout.ok()) << error_of(layout);
        // The children of a layout are variants, so the first entry is unwrapped before its fields
        // are read.
        const DbusValue entry =
            (*layout->at(1).as_struct())[2].as_array()->at(0).get_if<DbusValue::Variant>()->inner();
        EXPECT_EQ(dict_value((*entry.as_struct())[1], "label"), DbusValue::string(served));
        EXPECT_EQ(sendable(std::move(*layout)), "");
    }
}

TEST_F(StatusItemHandlers, MenuErrors) {
    struct Case {
        std::string member;
        std::vector<DbusValue> body;
        std::string error;
    };
    // GetLayout needs all three of its arguments. Event is less strict: with an id and an event
    // name but without the data and the time it gets as far as looking for entry 99, and only the
    // id alone is a wrong signature. A separator has no label, so asking for it is an unknown
    // property, whereas an id that does not exist is an invalid argument.
    const Case cases[] = {
        {"GetLayout", get_layout_args(99, -1, {}),
         "org.freedesktop.DBus.Error.InvalidArgs: no menu entry 99"},
        {"GetLayout", {DbusValue::int32(0), DbusValue::int32(0)},
         "org.freedesktop.DBus.Error.InvalidArgs: expected (iias)"},
        {"GetProperty", {DbusValue::int32(99), DbusValue::string("label")},
         "org.freedesktop.DBus.Error.InvalidArgs: no menu entry 99"},
        {"GetProperty", {DbusValue::int32(2), DbusValue::string("label")},
         "org.freedesktop.DBus.Error.UnknownProperty: no property label"},
        {"GetProperty", {DbusValue::int32(2)}, "org.freedesktop.DBus.Error.InvalidArgs: expected (is)"},
        {"Event", {DbusValue::int32(99), DbusValue::string("clicked")},
         "org.freedesktop.DBus.Error.InvalidArgs: no menu entry 99"},
        {"Event", {DbusValue::int32(1)}, "org.freedesktop.DBus.Error.InvalidArgs: expected (isvu)"},
        {"Frob", {}, "org.freedesktop.DBus.Error.UnknownMethod: no method com.canonical.dbusmenu.Frob on /MenuBar"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(menu(kMenu, c.member, c.body)), c.error) << c.member;
    // The menu object has properties of its own, answered by the same rules as those of the item.
    EXPECT_EQ(error_of(menu(kProps, "Get", {DbusValue::string(kMenu), DbusValue::string("Nope")})),
              "org.freedesktop.DBus.Error.UnknownProperty: no property Nope");
    EXPECT_EQ(*menu(kProps, "Get", {DbusValue::string(kMenu), DbusValue::string("Version")}),
              std::vector<DbusValue>{DbusValue::variant(DbusValue::uint32(3))});
    EXPECT_EQ(dict_keys(menu(kProps, "GetAll", {DbusValue::string("")})->at(0)),
              (std::vector<std::string>{"Version", "TextDirection", "Status", "IconThemePath"}));
    EXPECT_TRUE(take_events().empty());
}

TEST_F(StatusItemHandlers, MenuEvents) {
    // The data and the time of the click are fixed, as the events compared below carry only the id
    // of the entry.
    const auto event = [&](std::int32_t id, std::string name) {
        return menu(kMenu, "Event", {DbusValue::int32(id), DbusValue::string(name),
                                     DbusValue::variant(DbusValue::int32(0)), DbusValue::uint32(0)});
    };
    EXPECT_TRUE(event(0, "clicked").ok());   // the root: no effect
    EXPECT_TRUE(event(4, "clicked").ok());   // disabled: accepted, no event
    EXPECT_TRUE(event(1, "opened").ok());    // other event ids are ignored
    EXPECT_TRUE(event(2, "clicked").ok());   // a separator is not clicked
    EXPECT_TRUE(event(5, "clicked").ok());
    // Five calls succeed and one event results. Entry 5 is hidden but enabled, and only the
    // enabled flag decides whether a click counts.
    EXPECT_EQ(take_events(), (std::vector<TrayEvent>{TrayEvent{TrayEvent::MenuItem{5}}}));

    const auto group_event = [](std::int32_t id) {
        return DbusValue::structure({DbusValue::int32(id), DbusValue::string("clicked"),
                                     DbusValue::variant(DbusValue::int32(0)), DbusValue::uint32(0)});
    };
    // An unknown id does not fail the whole group: entry 1 is still clicked, and 77 is returned in
    // the list of ids not found.
    auto group = menu(kMenu, "EventGroup",
                      {DbusValue::array("(isvu)", {group_event(1), group_event(77)})});
    ASSERT_TRUE(group.ok());
    EXPECT_EQ(*group, std::vector<DbusValue>{DbusValue::array("i", {DbusValue::int32(77)})});
    EXPECT_EQ(take_events(), (std::vector<TrayEvent>{TrayEvent{TrayEvent::MenuItem{1}}}));
    // A group without any argument is taken as an empty one, not as an error.
    EXPECT_EQ(*menu(kMenu, "EventGroup", {}), std::vector<DbusValue>{DbusValue::array("i", {})});

    // False tells the desktop that the layout it has read is still current. The missing id is not
    // an error here.
    EXPECT_EQ(*menu(kMenu, "AboutToShow", {}), std::vector<DbusValue>{DbusValue::boolean(false)});
    // The first list holds the entries that need an update, of which there are none; the second
    // holds the ids not found. The root and entry 3 exist, so only 8 is returned.
    EXPECT_EQ(*menu(kMenu, "AboutToShowGroup",
                    {DbusValue::array("i", {DbusValue::int32(0), DbusValue::int32(3), DbusValue::int32(8)})}),
              (std::vector<DbusValue>{DbusValue::array("i", {}),
                                      DbusValue::array("i", {DbusValue::int32(8)})}));
}

TEST_F(StatusItemHandlers, GroupProperties) {
    // The ids in the order served, read from the first field of each structure.
    const auto ids_of = [](const HandlerReply& reply) {
        std::vector<std::int32_t> ids;
        for (const DbusValue& s : *reply->at(0).as_array()) {
            ids.push_back((*s.as_struct())[0].get_if<DbusValue::Int32>()->value);
        }
        return ids;
    };
    // An empty list of ids asks for every entry at every level, parents before their children. The
    // root is not among them.
    auto all = menu(kMenu, "GetGroupProperties", {DbusValue::array("i", {}), DbusValue::array("s", {})});
    EXPECT_EQ(all->at(0).signature(), "a(ia{sv})");
    EXPECT_EQ(ids_of(all), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    // The root is served when it is asked for by its id, and 42, which does not exist, is left out
    // without an error.
    auto some = menu(kMenu, "GetGroupProperties",
                     {DbusValue::array("i", {DbusValue::int32(0), DbusValue::int32(42)}),
                      DbusValue::array("s", {DbusValue::string("children-display")})});
    EXPECT_EQ(ids_of(some), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(dict_keys((*some->at(0).as_array()->at(0).as_struct())[1]),
              (std::vector<std::string>{"children-display"}));
}

// A request may name as many properties as it has room for, and every
// entry served is filtered by them: 50,000 entries filtered by 50,000 names,
// each entry's few properties looked for among them all, took most of a
// minute. Only "label" of those names is ever kept.
TEST_F(StatusItemHandlers, AFilterOfManyNamesIsLookedUpByName) {
    StatusItemState state;
    for (std::int32_t id = 1; id <= 50000; ++id) {
        // The toggle gives each entry five properties to filter. Compared one by one with some
        // 50,000 names, 50,000 entries would need about 12.5 billion comparisons.
        state.menu_items.push_back(
            DbusMenuItem{id, "Entry", true, true, false, MenuToggle::Checked, {}});
    }
    const StatusItemShared big(std::move(state), nullptr);
    std::vector<DbusValue> names;
    // None of these is the name of a property, so a search through the list would have to pass all
    // of them.
    for (int i = 0; i < 50000; ++i) names.push_back(DbusValue::string("x-" + std::to_string(i)));
    // Placed last, so that it too is found only behind all the others in a search from the front.
    names.push_back(DbusValue::string("label"));
    const DbusValue filter = DbusValue::array("s", std::move(names));

    struct Case {
        std::string member;
        std::vector<DbusValue> body;
    };
    // An empty list of ids and a depth of -1 both cover the whole menu, so each method has to
    // filter every entry.
    const Case cases[] = {
        {"GetGroupProperties", {DbusValue::array("i", {}), filter}},
        {"GetLayout", {DbusValue::int32(0), DbusValue::int32(-1), filter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        auto reply = DbusMenu::handle_call(big, call("/MenuBar", kMenu, c.member, c.body));
        ASSERT_TRUE(reply.ok()) << error_of(reply);
        // Each entry as (id, properties, ...), whichever method answered.
        const DbusValue::Array* entries = c.member == "GetLayout"
                                              ? (*reply->at(1).as_struct())[2].as_array()
                                              : reply->at(0).as_array();
        // Checks that the filter removes properties and not entries.
        ASSERT_EQ(entries->size(), 50000u);
        for (const DbusValue& entry : *entries) {
            // ASSERT rather than EXPECT, so that a broken filter stops at the first entry instead
            // of reporting up to 50,000 failures.
            ASSERT_EQ(dict_keys((*entry.as_struct())[1]), std::vector<std::string>{"label"});
        }
    }
}

}  // namespace
}  // namespace vesk_platform_linux
