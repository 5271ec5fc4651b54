// Tray status items on the private bus, seen and clicked through GDBus the
// way a tray host would.
#include <filesystem>
#include <memory>

#include "display_support.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/toolkit/status_item.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/tray.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::MenuItem;
using vesk_core::StatusItemDescription;

// The default 2 means the item has no checked state: the menu test finds no toggle-type on such an
// item, while 0 gives a checkmark in state 0. Pass 0 or 1 only where a toggle is wanted.
MenuItem action_item(std::string label, std::uint64_t action, std::uint8_t checked = 2) {
    MenuItem::Item item;
    item.label = std::move(label);
    item.action = action;
    item.checked = checked;
    return MenuItem{item};
}

// Lets one process play both sides: set_status_items() publishes the items, and the helpers then
// talk to them over the bus by service name. Signals reach signals_ only while the main context
// runs, so a test has to iterate before it reads them.
class Tray : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        log_capture_ = &capture_log();
        // GDBus hands out one shared connection per bus type, so this adds a reference to it,
        // which TearDown gives back.
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus_, nullptr);
        // The null filters match every sender, interface, member and path, so the callback picks
        // out the two tray interfaces itself. GDBus delivers signals in the main context of the
        // subscribing thread, which is why signals_ needs no lock. The callback keeps a raw
        // pointer to signals_, so the subscription must end before the fixture is destroyed.
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* member, GVariant*,
                gpointer data) {
                const std::string i = interface;
                if (i == "org.kde.StatusNotifierItem" || i == "com.canonical.dbusmenu")
                    static_cast<std::vector<std::string>*>(data)->push_back(member);
            },
            &signals_, nullptr);
        // A round trip puts the match rule in place before anything is sent.
        if (GVariant* id = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                nullptr))
            g_variant_unref(id);
    }
    void TearDown() override {
        // Takes down whatever the test left shown, so the next test starts from an empty list. The
        // unsubscribe must come before the reference to the connection is dropped.
        set_status_items({});
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }

    GVariant* call(const std::string& service, const char* path, const char* interface, const char* method,
                   GVariant* args) {
        // Blocks without running this thread's main context, so an item has to answer from
        // elsewhere; otherwise the call gives up after 2000 ms. A floating args variant is
        // consumed here, and null stands for no arguments. Any failure comes back as null, since
        // no GError is asked for; a non-null reply belongs to the caller.
        return g_dbus_connection_call_sync(bus_, service.c_str(), path, interface, method, args, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    }
    // Shows the list and answers the new item's service name from the log.
    std::string show(const std::vector<StatusItemDescription>& list) {
        set_status_items(list);
        // The generated service name is known only from the log line. With several new items, the
        // name in the first line that has the marker is returned.
        for (const auto& line : log_capture_->matching("vesk_toolkit_gtk::shell::tray", "gtk: status item ")) {
            const std::string marker = " on ";
            const std::size_t at = line.message.rfind(marker);
            // Searching from the end keeps an item id that itself contains " on " from cutting the
            // name short: "gtk: status item a on b on NAME" still gives NAME.
            if (at != std::string::npos) return line.message.substr(at + marker.size());
        }
        // An empty answer means no item was logged; the tests assert against it before they use
        // the name.
        return "";
    }
    std::vector<std::string> signals_after(const std::function<void()>& act) {
        // Lets signals from earlier steps arrive first, so that clear() discards them and they
        // aren't counted against act().
        iterate_for(std::chrono::milliseconds(100));
        signals_.clear();
        act();
        // The whole window is always waited out, because a test that expects no signal has no
        // event to stop on. A signal arriving after these 300 ms would be missed.
        iterate_for(std::chrono::milliseconds(300));
        return signals_;
    }
    std::string item_property(const std::string& service, const char* name) {
        GVariant* reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        // A failed call gives a text of its own, so a failing comparison can be told apart from a
        // property that is empty or not a string, which gives "".
        if (reply == nullptr) return "(no reply)";
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The text is copied into a std::string here because g_variant_get_string points into
        // value, which is released on the next line.
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }
    // The top-level children of the item's menu: id and properties.
    std::vector<std::pair<std::int32_t, GVariant*>> layout(const std::string& service) {
        std::vector<std::pair<std::int32_t, GVariant*>> out;
        // Parent 0 is the root of the menu, depth -1 asks for all levels, and the empty name list
        // asks for every property.
        GVariant* reply = call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (reply == nullptr) return out;
        // The reply has the form (u(ia{sv}av)): child 0 is the revision and child 1 the root node,
        // whose own child 2 is the array of its children.
        GVariant* root = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            // Each entry of the array is a variant wrapped around another (ia{sv}av) node, so it
            // is unboxed before its id and properties are read.
            GVariant* child = g_variant_get_variant(boxed);
            GVariant* id = g_variant_get_child_value(child, 0);
            // The reference to the property dictionary moves to the caller, who must unref it;
            // everything else taken in this loop is released here.
            out.emplace_back(g_variant_get_int32(id), g_variant_get_child_value(child, 1));
            g_variant_unref(id);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return out;
    }

    LogCapture* log_capture_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    // Member names only, in order of arrival, such as "NewToolTip". The interface isn't kept, so
    // the two tray interfaces can't be told apart here.
    std::vector<std::string> signals_;
};

TEST_F(Tray, UpdatesSendOnlyWhatChanged) {
    int first = 0, second = 0;
    const std::uint64_t first_action = vesk_core::register_menu_action([&] { ++first; });
    const std::uint64_t second_action = vesk_core::register_menu_action([&] { ++second; });
    StatusItemDescription item;
    item.id = "trip";
    item.tooltip = "Three days";
    item.activate_action = first_action;
    // The same name is used for the rest of the test, so it also relies on an item with an
    // unchanged id keeping its service through updates.
    const std::string service = show({item});
    ASSERT_FALSE(service.empty());
    EXPECT_EQ(shown_status_items(), std::vector<std::string>{"trip"});
    // No title was set, so the tooltip is published as the title.
    EXPECT_EQ(item_property(service, "Title"), "Three days");

    // Sending an identical description must be silent on the bus.
    EXPECT_TRUE(signals_after([&] { set_status_items({item}); }).empty());

    item.tooltip = "Four days";
    EXPECT_EQ(signals_after([&] { set_status_items({item}); }), std::vector<std::string>{"NewToolTip"});
    // The title taken over from the first tooltip stays put: the new tooltip is announced by
    // NewToolTip alone, and a host that cached the title still holds the right one.
    EXPECT_EQ(item_property(service, "Title"), "Three days");

    item.activate_action = second_action;
    // The action isn't something a host can see, so replacing it sends no signal, yet the click
    // below must already run the new one.
    EXPECT_TRUE(signals_after([&] { set_status_items({item}); }).empty());
    if (GVariant* r = call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", 0, 0)))
        g_variant_unref(r);
    // The reply to Activate may come before the action has run, so the main context is iterated
    // until the counter moves, for five seconds at most.
    EXPECT_TRUE(iterate_until([&] { return second == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(first, 0);
    // Both callbacks hold references to the local counters, so they are unregistered before those
    // go out of scope.
    vesk_core::remove_menu_action(first_action);
    vesk_core::remove_menu_action(second_action);
}

TEST_F(Tray, MenuIdsTogglesAndClicks) {
    StatusItemDescription item;
    item.id = "menu";
    item.title = "Trips";
    MenuItem::Item without_action;
    without_action.label = "B";
    // Ids count through the whole list: A is 1, B is 2, C is 3 and D is 4. B has no action and is
    // left out of the layout but still uses up its id, hence 1, 3, 4 below.
    item.menu = {action_item("A", 101), MenuItem{without_action}, action_item("C", 103, 0), action_item("D", 104, 1)};
    const std::string service = show({item});
    ASSERT_FALSE(service.empty());

    const auto children = layout(service);
    std::vector<std::int32_t> ids;
    for (const auto& [id, props] : children) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 3, 4}));
    // Stops the test here if the layout is short or the call failed, since the checks below index
    // into children.
    ASSERT_EQ(children.size(), 3u);
    // No checked state: no toggle; unchecked: a checkmark in state 0.
    EXPECT_EQ(g_variant_lookup_value(children[0].second, "toggle-type", nullptr), nullptr);
    // The lookup returns a new reference or null, so the null check comes before the string is
    // read and the reference is released afterwards.
    GVariant* toggle = g_variant_lookup_value(children[1].second, "toggle-type", nullptr);
    ASSERT_NE(toggle, nullptr);
    EXPECT_STREQ(g_variant_get_string(toggle, nullptr), "checkmark");
    g_variant_unref(toggle);
    GVariant* state = g_variant_lookup_value(children[1].second, "toggle-state", nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(g_variant_get_int32(state), 0);
    g_variant_unref(state);
    // Releases the dictionaries that layout() handed over; children must not be read after this.
    for (const auto& [id, props] : children) g_variant_unref(props);

    // Id 3 is item C, so the click has to come out as action 103. The arguments are the id, the
    // event name, an unused data value and a timestamp.
    if (GVariant* r = call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", 3, "clicked", g_variant_new_int32(0), 0u)))
        g_variant_unref(r);
    EXPECT_TRUE(iterate_until([&] { return !log_.of_kind<vesk_core::event::MenuAction>().empty(); },
                              std::chrono::seconds(5)));
    const auto actions = log_.of_kind<vesk_core::event::MenuAction>();
    ASSERT_EQ(actions.size(), 1u);
    // A click on a tray menu belongs to no window, so the event is delivered on the application
    // node.
    EXPECT_EQ(actions[0].node, kApp);
    EXPECT_EQ(actions[0].event.get_if<vesk_core::event::MenuAction>()->action, 103u);
    EXPECT_EQ(log_capture_->matching("vesk_toolkit_gtk::shell::tray", "gtk: status item menu event").size(), 1u);

    // Secondary clicks, context menus and scrolling do nothing.
    for (const char* method : {"SecondaryActivate", "ContextMenu"}) {
        if (GVariant* r = call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                               g_variant_new("(ii)", 1, 1)))
            g_variant_unref(r);
    }
    if (GVariant* r = call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
                           g_variant_new("(is)", 1, "vertical")))
        g_variant_unref(r);
    // An item without an activate action ignores the primary click too.
    if (GVariant* r = call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", 0, 0)))
        g_variant_unref(r);
    // Gives a wrongly sent event time to arrive; without the wait, the count below would hold even
    // if one were on its way.
    iterate_for(std::chrono::milliseconds(300));
    // The one event is still the click on C from above.
    EXPECT_EQ(log_.of_kind<vesk_core::event::MenuAction>().size(), 1u);
    EXPECT_TRUE(log_capture_->matching("vesk_toolkit_gtk::shell::tray", "event").empty());
}

TEST_F(Tray, ADroppedItemLeavesTheBus) {
    StatusItemDescription first, second;
    first.id = "first";
    second.id = "second";
    const std::string service = show({first, second});
    ASSERT_FALSE(service.empty());
    EXPECT_EQ(shown_status_items(), (std::vector<std::string>{"first", "second"}));
    set_status_items({second});
    EXPECT_EQ(shown_status_items(), std::vector<std::string>{"second"});
    set_status_items({});
    EXPECT_TRUE(shown_status_items().empty());
    // Asks the bus daemon itself, because shown_status_items() reports only this side's view. Both
    // items are gone by now, so the check holds whichever item's name show() returned.
    GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", service.c_str()));
    ASSERT_NE(owner, nullptr);
    // Starts as TRUE so that a reply that fails to fill it in makes the test fail rather than
    // pass.
    gboolean has = TRUE;
    g_variant_get(owner, "(b)", &has);
    g_variant_unref(owner);
    EXPECT_FALSE(has) << service;
}

TEST(TrayMenu, IdsInPreOrderAndTheQuitItem) {
    MenuItem::Item quit;
    quit.role = vesk_core::MenuRole::Quit;
    MenuItem::Item plain;
    plain.label = "Nothing";
    MenuItem::Submenu more;
    more.title = "More";
    more.entries = {action_item("Inner", 7), MenuItem{MenuItem::Separator{}}};
    std::int32_t next = 1;
    std::vector<TrayMenuAction> actions;
    // Ids are handed out parent first: A 1, Nothing 2, More 3, Inner 4, the separator 5, Quit 6.
    // Nothing has no action, so it is dropped and three of the four entries remain, but its id
    // stays used. The counter is passed by reference and ends at 7, the next free id.
    const auto items = build_tray_menu({action_item("A", 5), MenuItem{plain}, MenuItem{more}, MenuItem{quit}}, next, actions);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, 1);
    EXPECT_EQ(items[1].id, 3);
    EXPECT_EQ(items[1].label, "More");
    ASSERT_EQ(items[1].children.size(), 2u);
    EXPECT_EQ(items[1].children[0].id, 4);
    EXPECT_TRUE(items[1].children[1].separator);
    EXPECT_EQ(items[2].id, 6);
    // The quit entry was given no label, so this one comes from its role.
    EXPECT_EQ(items[2].label, "Quit");
    EXPECT_EQ(next, 7);
    // Only entries that can be clicked get a row: the submenu (3) and the separator (5) have none.
    // Quit is told apart by its kind, and its action value is just 0.
    EXPECT_EQ(actions, (std::vector<TrayMenuAction>{{1, TrayMenuAction::Kind::Action, 5},
                                                    {4, TrayMenuAction::Kind::Action, 7},
                                                    {6, TrayMenuAction::Kind::Quit, 0}}));
}

// --- Pixmaps ---

GdkPixbuf* filled(int width, int height, bool alpha, guint32 rgba) {
    // The fill colour is read as 0xRRGGBBAA, and its last byte is ignored when the pixbuf has no
    // alpha channel. The caller owns the result.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    return pixbuf;
}

TEST(TrayPixmaps, PackingAlphaAndTint) {
    ensure_gtk();
    AdwStyleManager* manager = adw_style_manager_get_default();
    // One row of the table: rgba is the fill in RGBA order, and pixel is the value expected in
    // every place of the result, in ARGB order.
    struct Case {
        const char* name;
        int width, height;
        bool alpha;
        guint32 rgba;
        bool tint;
        bool dark;
        std::uint32_t pixel;
    };
    // In the first row alpha moves from the lowest byte to the highest: 0x11223344 becomes
    // 0x44112233. A tint replaces the colour and leaves alpha alone, with white in dark mode and
    // 0x1a1a1a in light mode. The opaque rows are two pixels wide, so a line holds 6 bytes that
    // gdk-pixbuf pads to 8, and packing has to step by rowstride rather than by width.
    const Case cases[] = {
        {"packed as ARGB", 3, 2, true, 0x11223344, false, false, 0x44112233},
        {"no alpha becomes opaque", 2, 2, false, 0x11223300, false, false, 0xff112233},
        {"no alpha, then tinted light", 2, 2, false, 0x11223300, true, false, 0xff1a1a1a},
        {"tinted dark keeps alpha", 4, 1, true, 0x11223380, true, true, 0x80ffffff},
        {"tinted light keeps alpha", 1, 1, true, 0xffffff40, true, false, 0x401a1a1a},
    };
    for (const Case& c : cases) {
        // Forcing the scheme keeps the expected tint independent of the desktop's own setting.
        adw_style_manager_set_color_scheme(manager, c.dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        GdkPixbuf* pixbuf = filled(c.width, c.height, c.alpha, c.rgba);
        auto pixmap = pixmap_of(pixbuf, c.tint);
        // The pixbuf is released before the result is read, so the pixmap must hold its own copy
        // of the pixels.
        g_object_unref(pixbuf);
        ASSERT_TRUE(pixmap) << c.name;
        EXPECT_EQ(pixmap->width, c.width) << c.name;
        EXPECT_EQ(pixmap->height, c.height) << c.name;
        ASSERT_EQ(pixmap->pixels.size(), std::size_t(c.width * c.height)) << c.name;
        for (std::uint32_t p : pixmap->pixels) EXPECT_EQ(p, c.pixel) << c.name;
    }
    // The style manager is shared by the whole process, so the forced scheme is undone for the
    // tests that follow.
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
}

TEST(TrayPixmaps, BuiltInSymbolsRenderAtEverySizeTinted) {
    ensure_gtk();
    AdwStyleManager* manager = adw_style_manager_get_default();
    StatusItemDescription item;
    item.icon.value = vesk_core::StatusItemIcon::Symbol{0};  // Add
    for (bool dark : {true, false}) {
        adw_style_manager_set_color_scheme(manager, dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        const TrayIcon icon = resolve_tray_icon(item);
        ASSERT_EQ(icon.pixmaps.size(), 4u);
        std::vector<int> widths;
        for (const auto& pixmap : icon.pixmaps) {
            widths.push_back(pixmap.width);
            EXPECT_EQ(pixmap.height, pixmap.width);
            // Guards against a blank pixmap, for which the loop below would skip every pixel and
            // pass.
            bool opaque_seen = false;
            for (std::uint32_t p : pixmap.pixels) {
                // A fully transparent pixel shows no colour, so its colour bits are not checked.
                if ((p >> 24) == 0) continue;
                opaque_seen = true;
                // Soft edges must carry the full tint as well: the colour is not multiplied by
                // alpha, so a quarter-covered pixel in dark mode is 0x40ffffff, not 0x40404040.
                EXPECT_EQ(p & 0xffffff, dark ? 0xffffffu : 0x1a1a1au);
            }
            EXPECT_TRUE(opaque_seen);
        }
        // The order matters too: sizes come smallest first.
        EXPECT_EQ(widths, (std::vector<int>{16, 22, 32, 48}));
    }
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
    // No icon: no pixmaps (and the name is VESK_ICON_NAME, unset here).
    EXPECT_TRUE(resolve_tray_icon(StatusItemDescription{}).pixmaps.empty());
    StatusItemDescription missing;
    missing.icon.value = vesk_core::StatusItemIcon::Asset{"no-such-asset-anywhere"};
    // An asset that can't be found gives the same empty list as no icon at all.
    EXPECT_TRUE(resolve_tray_icon(missing).pixmaps.empty());
}

// Without a session bus (the address names no socket), in a child of its
// own: the icon fallbacks, raster assets, the built-in launcher id, one
// warning per new item at each call, an unsupported answer and a silent
// launcher.
TEST(TrayWithoutBus, FallbacksWarningsAndSilence) {
    ensure_gtk();
    char folder_template[] = "/tmp/vesk-tray-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    // Each image is one flat colour saved as PNG, which is lossless, so the pixel values reported
    // by the child can be compared exactly.
    GdkPixbuf* wide = filled(40, 20, true, 0xff000080);
    GdkPixbuf* flat = filled(20, 20, false, 0x00ff0000);
    ASSERT_TRUE(gdk_pixbuf_save(wide, (folder + "/wide.png").c_str(), "png", nullptr, nullptr));
    ASSERT_TRUE(gdk_pixbuf_save(flat, (folder + "/flat.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(wide);
    g_object_unref(flat);

    // The bus address points into the fresh folder at a path nothing ever creates, so every
    // attempt to connect fails. The image root is the same folder, which is how "wide" and "flat"
    // are found by name.
    Child child({VESK_GTK_CHILD, "shell-bus", "no-such-asset", "wide", "flat"},
                {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder + "/no-bus"},
                 {"VESK_APP_ID", ""},
                 {"VESK_ICON_NAME", "fallback-icon"},
                 {"VESK_IMAGE_ROOT", folder}},
                {"VESK_VECTOR_SVG_ROOT", "VESK_ASSET_ROOT", "VESK_VECTOR_RASTER_ROOT"});
    std::vector<std::string> lines;
    // Reading ends at DONE, or when the child has no more lines to give, so a child that dies
    // early shows up in the checks below instead of hanging the test.
    while (auto line = child.read_line()) {
        if (*line == "DONE") break;
        lines.push_back(*line);
    }
    std::vector<std::string> icons, warnings, launcher_logs, others;
    for (const std::string& line : lines) {
        if (line.starts_with("ICON ")) icons.push_back(line);
        else if (line.find("gtk: no session bus for status item tray: ") != std::string::npos) warnings.push_back(line);
        else if (line.find("vesk_toolkit_gtk::shell::unity") != std::string::npos) launcher_logs.push_back(line);
        else others.push_back(line);
    }
    // The whole output is printed on failure, and the test stops because the checks below index
    // into icons.
    ASSERT_EQ(icons.size(), 4u) << ::testing::PrintToString(lines);
    // Each line gives the icon name and then the number of pixmaps. Without pixmaps the name is
    // the VESK_ICON_NAME value; with them it is "-", followed by the sizes and a pixel.
    EXPECT_EQ(icons[0], "ICON fallback-icon 0");
    EXPECT_EQ(icons[1], "ICON fallback-icon 0");
    // A 2:1 asset keeps its aspect: the width is the size.
    EXPECT_TRUE(icons[2].starts_with("ICON - 4 16x8 22x11 32x16 48x24 ")) << icons[2];
    // Red at alpha 0x80, untinted.
    EXPECT_TRUE(icons[2].ends_with(" 80ff0000")) << icons[2];
    // A PNG without alpha gets an opaque channel.
    EXPECT_TRUE(icons[3].starts_with("ICON - 4 16x16 22x22 32x32 48x48 ")) << icons[3];
    // The fill was 0x00ff0000, whose alpha byte is 0 but is ignored without an alpha channel, so
    // the pixel comes out as opaque green.
    EXPECT_TRUE(icons[3].ends_with(" ff00ff00")) << icons[3];
    EXPECT_EQ(warnings.size(), 2u) << ::testing::PrintToString(lines);
    for (const std::string& w : warnings) EXPECT_TRUE(w.starts_with("LOG WARN vesk_toolkit_gtk::shell::tray ")) << w;
    EXPECT_TRUE(launcher_logs.empty()) << ::testing::PrintToString(launcher_logs);
    // Searched rather than indexed, since others collects every line that fits no other group.
    EXPECT_NE(std::find(others.begin(), others.end(), "LAUNCHER dev.vesk.App"), others.end());
    EXPECT_NE(std::find(others.begin(), others.end(), "SUPPORT Unsupported"), others.end());
    std::filesystem::remove_all(folder);
}

// A bus that starts listening after the first update: nothing is logged
// before, and the next update sends the complete current values.
TEST(LauncherLater, TheNextUpdateSendsEverything) {
    char folder_template[] = "/tmp/vesk-launcher-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    const std::string socket = folder + "/bus";
    Child child({VESK_GTK_CHILD, "launcher-later", socket}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket}},
                {"VESK_APP_ID"});
    std::vector<std::string> before;
    // FIRST marks that the child has made its first update. The daemon must not start before this,
    // or that update would already find a bus.
    while (auto line = child.read_line()) {
        if (*line == "FIRST") break;
        before.push_back(*line);
    }
    // With --nofork the daemon stays the process that was started here, so stop() reaches it.
    Child daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket, "--print-address"});
    std::vector<std::string> after;
    while (auto line = child.read_line()) {
        if (*line == "DONE") break;
        after.push_back(*line);
    }
    daemon.stop();
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(before.empty()) << ::testing::PrintToString(before);
    // Exactly one line is expected, holding both count and progress, so the earlier update is
    // neither lost nor replayed as a message of its own.
    EXPECT_EQ(after, std::vector<std::string>{"LOG DEBUG vesk_toolkit_gtk::shell::unity gtk: launcher entry dev.vesk.App "
                                              "LauncherProps { count: Some(5), progress: Some(0.5), urgent: None }"});
}

// A bus that goes away and comes back at the same address: the update made
// while it was gone is kept, and the first update once it is back goes out
// over a new connection with the complete current values.
TEST(LauncherLost, TheBusComingBackGetsEverything) {
    char folder_template[] = "/tmp/vesk-launcher-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    const std::string socket = folder + "/bus";
    const std::vector<std::string> daemon_argv{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                               "--address=unix:path=" + socket, "--print-address"};
    // Held by pointer so that a second daemon can take its place later with the same arguments and
    // address.
    auto daemon = std::make_unique<Child>(daemon_argv);
    // The address is printed once the daemon listens.
    ASSERT_TRUE(daemon->read_line().has_value());
    Child child({VESK_GTK_CHILD, "launcher-lost", socket}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket}},
                {"VESK_APP_ID"});
    // Collects the child's lines up to the mark, which is left out. Called once per phase, it also
    // keeps the two processes in step, since the test acts on the daemon only after the child has
    // reported.
    const auto sent_lines_until = [&](const std::string& mark) {
        std::vector<std::string> sent;
        while (auto line = child.read_line()) {
            if (*line == mark) break;
            // A send into the dying connection may be logged as not sent.
            if (line->find(" not sent: ") == std::string::npos) sent.push_back(*line);
        }
        return sent;
    };
    const std::string prefix = "LOG DEBUG vesk_toolkit_gtk::shell::unity gtk: launcher entry dev.vesk.App ";
    const std::vector<std::string> running = sent_lines_until("SENT");
    daemon->stop();
    // Clears the path so that nothing of the old socket remains while the bus is away and the next
    // daemon binds it anew. A file that is already gone is no error here.
    std::filesystem::remove(socket);
    const std::vector<std::string> gone = sent_lines_until("LOST");
    // The new Child is built before the old one is destroyed, so the old daemon has to be stopped
    // by this point for the address to be free.
    daemon = std::make_unique<Child>(daemon_argv);
    // Waits for the printed address, so the child's next update can't come too early because of a
    // daemon that is still starting.
    ASSERT_TRUE(daemon->read_line().has_value());
    const std::vector<std::string> back = sent_lines_until("DONE");
    daemon->stop();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(running,
              std::vector<std::string>{prefix + "LauncherProps { count: Some(1), progress: None, urgent: None }"});
    EXPECT_TRUE(gone.empty()) << ::testing::PrintToString(gone);
    // One line carries both count 2 and progress 0.5, so the update made during the gap is folded
    // into the first send rather than sent separately.
    EXPECT_EQ(back,
              std::vector<std::string>{prefix + "LauncherProps { count: Some(2), progress: Some(0.5), urgent: None }"});
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
