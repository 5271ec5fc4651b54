// Header bar items: placement in the start and end boxes, the boxes going
// with the last item, and item actions that change widgets without echoes.
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/toolkit_gtk/header_items.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::HeaderOp;
using vesk_core::ToolbarItem;
using vesk_core::ToolbarItemKind;
using vesk_core::ToolbarItemUpdate;

ToolbarItem make(std::string id, std::uint8_t placement, ToolbarItemKind kind = {}, std::uint64_t action = 7) {
    ToolbarItem item;
    item.id = id;
    item.label = id;
    item.placement = placement;
    item.kind = std::move(kind);
    item.action = action;
    return item;
}

HeaderOp put(ToolbarItem item, std::uint64_t index) { return HeaderOp{HeaderOp::Put{std::move(item), index}}; }
HeaderOp remove(std::string id) { return HeaderOp{HeaderOp::Remove{std::move(id)}}; }

// The labels (or tooltips) of a box's children in order.
std::vector<std::string> shown(GtkWidget* box) {
    std::vector<std::string> out;
    for (GtkWidget* c = gtk_widget_get_first_child(box); c != nullptr; c = gtk_widget_get_next_sibling(c)) {
        const char* tip = gtk_widget_get_tooltip_text(c);
        out.push_back(tip ? tip : "");
    }
    return out;
}

class HeaderItems : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        window_ = GTK_WINDOW(adw_window_new());
        header_bar_ = adw_header_bar_new();
        content_ = gtk_fixed_new();
        build_window_frame(window_, header_bar_, content_, vesk_core::AppConfig{});
        view_ = GtkView::retain(content_);
    }
    void TearDown() override {
        view_.reset();
        gtk_window_destroy(window_);
    }
    std::shared_ptr<HeaderItemsRecord> record() { return header_items_of(header_bar_); }
    void act(ToolbarItemUpdate update) { toolkit_->perform_action(view_, update); }

    GtkWindow* window_ = nullptr;
    GtkWidget* header_bar_ = nullptr;
    GtkWidget* content_ = nullptr;
    vesk_core::ViewRef view_;
};

TEST_F(HeaderItems, ItemsFollowTheirSideAndTheBoxesGoWithTheLast) {
    ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("end", 0), 0)}));
    ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("lead1", 1), 0)}));
    ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("lead2", 2), 1)}));
    // Beyond the item count: appended, after the last widget of its side.
    ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("end2", 3), 99)}));
    auto r = record();
    ASSERT_TRUE(r);
    EXPECT_EQ(shown(r->start_box), (std::vector<std::string>{"lead1", "lead2"}));
    EXPECT_EQ(shown(r->end_box), (std::vector<std::string>{"end", "end2"}));
    EXPECT_EQ(r->bars.front().items.back().id, "end2");

    GtkWidget* start_box = r->start_box;
    g_object_ref(start_box);
    ASSERT_TRUE(toolkit_->set_header_items(view_, {remove("end"), remove("lead1"), remove("lead2"), remove("end2")}));
    EXPECT_FALSE(record());
    EXPECT_EQ(gtk_widget_get_parent(start_box), nullptr) << "the boxes leave the header bar";
    g_object_unref(start_box);
    ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("again", 1), 0)}));
    ASSERT_TRUE(record());
    EXPECT_EQ(shown(record()->start_box), std::vector<std::string>{"again"});

    // The window shell's teardown hook takes the record and its boxes.
    start_box = record()->start_box;
    g_object_ref(start_box);
    remove_header_items(header_bar_);
    EXPECT_FALSE(record());
    EXPECT_EQ(gtk_widget_get_parent(start_box), nullptr);
    g_object_unref(start_box);
}

// The text the application gives the header's search field (its first
// text, a later change) is not the user's edit: Control+Z takes back the
// user's typing and no more. Kept in GTK's history, it emptied the field,
// and went back with the typing after it.
TEST_F(HeaderItems, UndoInTheSearchFieldKeepsTheApplicationsText) {
    const struct {
        const char* name;
        const char* changed;  // the application's change, or null
        const char* typed;    // typed afterwards, or null
        int undos;
        const char* shown;
    } cases[] = {
        {"untouched", nullptr, nullptr, 1, "rome"},
        {"typing after a change", "oslo", "xy", 2, "oslo"},
    };
    gtk_window_present(window_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolbarItemKind::Search search;
        search.text = "rome";
        ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("find", 0, {search}), 0)}));
        GtkWidget* entry = record()->widget("find");
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(entry); }));
        focus_window(window_);
        ASSERT_TRUE(gtk_widget_grab_focus(entry));
        if (c.changed) act({"find", ToolbarItemUpdate::SetText{c.changed}});
        gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        if (c.typed) type_text(c.typed);
        for (int i = 0; i < c.undos; ++i) press_key(GDK_KEY_z, kControl);
        settle();
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), c.shown);
        ASSERT_TRUE(toolkit_->set_header_items(view_, {remove("find")}));
    }
}

// The search field shows a text with bytes that are no UTF-8 with each as
// U+FFFD; the same text given again is still the text it shows, and is not
// set again, which put the cursor back at the start.
TEST_F(HeaderItems, ASearchTextThatIsNoUtf8GivenAgainLeavesTheCursor) {
    const char* given = "caf\xC3 \xFF after";
    ToolbarItemKind::Search search;
    search.text = given;
    ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("find", 0, {search}), 0)}));
    GtkWidget* entry = record()->widget("find");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "caf\xEF\xBF\xBD \xEF\xBF\xBD after");
    gtk_editable_set_position(GTK_EDITABLE(entry), 2);
    act({"find", ToolbarItemUpdate::SetText{given}});
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 2);
}

TEST_F(HeaderItems, ActionsChangeWidgetsWithoutEchoes) {
    ToolbarItemKind::Search search;
    search.text = "rome";
    ToolbarItemKind::Segmented choices;
    choices.segments = {{"List", std::nullopt}, {"Grid", std::nullopt}, {"Map", std::nullopt}};
    ToolbarItemKind::Toggle toggle;
    ASSERT_TRUE(toolkit_->set_header_items(
        view_, {put(make("find", 0, {search}), 0), put(make("mode", 0, {choices}), 1), put(make("pin", 0, {toggle}), 2),
                put(make("go", 0), 3)}));
    auto r = record();
    GtkWidget* entry = r->widget("find");
    act({"find", ToolbarItemUpdate::SetText{"rome"}});
    act({"find", ToolbarItemUpdate::SetText{"oslo"}});
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "oslo");
    act({"mode", ToolbarItemUpdate::SetSelected{2}});
    std::vector<bool> active;
    for (GtkWidget* c = gtk_widget_get_first_child(r->widget("mode")); c; c = gtk_widget_get_next_sibling(c))
        active.push_back(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c)));
    EXPECT_EQ(active, (std::vector<bool>{false, false, true}));
    act({"pin", ToolbarItemUpdate::SetOn{true}});
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r->widget("pin"))));
    iterate_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(log_.of_kind<vesk_core::event::ToolbarInput>().empty()) << "programmatic changes emit nothing";
    EXPECT_EQ(std::get<ToolbarItemKind::Search>(r->bars.front().items[0].kind.value).text, "oslo") << "the record's copy follows";

    // The user's changes are reported with the item's action word.
    gtk_editable_set_text(GTK_EDITABLE(entry), "bern");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gtk_widget_get_first_child(r->widget("mode"))), true);
    g_signal_emit_by_name(r->widget("go"), "clicked");
    // Replacing the text reports the emptied entry, then the new text.
    const auto inputs = log_.of_kind<vesk_core::event::ToolbarInput>();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(*inputs[1].event.get_if<vesk_core::event::ToolbarInput>(),
              (vesk_core::event::ToolbarInput{{vesk_core::ToolbarEvent::Text{"bern"}}, 7}));
    EXPECT_EQ(*inputs[2].event.get_if<vesk_core::event::ToolbarInput>(),
              (vesk_core::event::ToolbarInput{{vesk_core::ToolbarEvent::Select{0}}, 7}));
    ASSERT_EQ(log_.of_kind<vesk_core::event::MenuAction>().size(), 1u);

    // A new title reaches the tooltip of a labelled button.
    act({"go", ToolbarItemUpdate::SetLabel{"Go on", std::nullopt}});
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(r->widget("go"))), "Go on");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(r->widget("go")), "Go on");
}

// A new title (a relabel, a language switch) reaches the text the item
// shows, whatever widget shows it, and its tooltip.
TEST_F(HeaderItems, ANewTitleReachesTheShownText) {
    struct Case {
        const char* id;
        ToolbarItemKind kind;
    };
    const Case cases[] = {
        {"button", ToolbarItemKind{ToolbarItemKind::Button{}}},
        {"toggle", ToolbarItemKind{ToolbarItemKind::Toggle{}}},
        {"menu", ToolbarItemKind{ToolbarItemKind::Menu{}}},
        {"caption", ToolbarItemKind{ToolbarItemKind::Text{}}},
    };
    std::vector<HeaderOp> ops;
    for (const Case& c : cases) ops.push_back(put(make(c.id, 0, c.kind), ops.size()));
    ASSERT_TRUE(toolkit_->set_header_items(view_, ops));
    auto text_of = [](GtkWidget* w) -> std::string {
        const char* text = nullptr;
        if (GTK_IS_MENU_BUTTON(w))
            text = gtk_menu_button_get_label(GTK_MENU_BUTTON(w));
        else if (GTK_IS_BUTTON(w))
            text = gtk_button_get_label(GTK_BUTTON(w));
        else if (GTK_IS_LABEL(w))
            text = gtk_label_get_text(GTK_LABEL(w));
        return text ? text : "";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        GtkWidget* widget = record()->widget(c.id);
        ASSERT_EQ(text_of(widget), c.id);
        act({c.id, ToolbarItemUpdate::SetLabel{"Neu", std::string("Neu hier")}});
        EXPECT_EQ(text_of(widget), "Neu");
        EXPECT_STREQ(gtk_widget_get_tooltip_text(widget), "Neu hier");
    }
}


// The window can be no narrower than its header bar, and the header bar no
// narrower than its items side by side: an item's text of one long word (a
// caption, a button's label, a choice), as built or as a new title, gives
// way with an ellipsis, so the window still shrinks to a 320-pixel screen.
TEST_F(HeaderItems, ALongTextLetsTheWindowShrinkToANarrowScreen) {
    const std::string word(300, 'w');
    auto window_minimum = [&] {
        int minimum = 0;
        gtk_widget_measure(GTK_WIDGET(window_), GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
        return minimum;
    };
    struct Case {
        const char* id;
        ToolbarItemKind kind;
    };
    const Case cases[] = {
        {"button", ToolbarItemKind{ToolbarItemKind::Button{}}},
        {"toggle", ToolbarItemKind{ToolbarItemKind::Toggle{}}},
        {"menu", ToolbarItemKind{ToolbarItemKind::Menu{}}},
        {"caption", ToolbarItemKind{ToolbarItemKind::Text{}}},
        {"choices", ToolbarItemKind{ToolbarItemKind::Segmented{{{word, std::nullopt}, {"b", std::nullopt}}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ToolbarItem item = make(c.id, 1, c.kind);
        item.label = word;
        ASSERT_TRUE(toolkit_->set_header_items(view_, {put(item, 0)}));
        EXPECT_LE(window_minimum(), 320);
        ASSERT_TRUE(toolkit_->set_header_items(view_, {remove(c.id)}));

        ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make(c.id, 1, c.kind), 0)}));
        act({c.id, ToolbarItemUpdate::SetLabel{word, std::nullopt}});
        EXPECT_LE(window_minimum(), 320) << "after a new title";
        ASSERT_TRUE(toolkit_->set_header_items(view_, {remove(c.id)}));
    }
}

// An item shown disabled (a choice that waits for data, a search before the
// list loads) can be enabled again, and the other way round: every part the
// user clicks or reads follows, also the buttons of a choice group, and a
// caption looks disabled from the start as it does after a change.
TEST_F(HeaderItems, EnabledReachesEveryPartTheUserUses) {
    ToolbarItemKind::Segmented choices;
    choices.segments = {{"List", std::nullopt}, {"Grid", std::nullopt}};
    const ToolbarItemKind kinds[] = {
        ToolbarItemKind{ToolbarItemKind::Button{}}, ToolbarItemKind{ToolbarItemKind::Toggle{}},
        ToolbarItemKind{ToolbarItemKind::Menu{}}, ToolbarItemKind{ToolbarItemKind::Search{}}, ToolbarItemKind{choices},
        ToolbarItemKind{ToolbarItemKind::Text{}}};
    // The widgets the user presses or types into: a choice group's buttons,
    // else the item's widget.
    auto used_parts = [](GtkWidget* widget) {
        std::vector<GtkWidget*> parts;
        if (GTK_IS_BOX(widget)) {
            for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr; c = gtk_widget_get_next_sibling(c))
                parts.push_back(c);
        } else {
            parts.push_back(widget);
        }
        return parts;
    };
    for (const bool shown_enabled : {false, true}) {
        for (const ToolbarItemKind& kind : kinds) {
            SCOPED_TRACE(std::string("kind ") + std::to_string(kind.code()) + (shown_enabled ? ", shown enabled" : ", shown disabled"));
            ToolbarItem item = make("it", 0, kind);
            item.enabled = shown_enabled;
            ASSERT_TRUE(toolkit_->set_header_items(view_, {put(item, 0)}));
            GtkWidget* widget = record()->widget("it");
            for (GtkWidget* part : used_parts(widget)) EXPECT_EQ(gtk_widget_is_sensitive(part) != 0, shown_enabled);
            for (const bool enabled : {!shown_enabled, shown_enabled}) {
                act({"it", ToolbarItemUpdate::SetEnabled{enabled}});
                for (GtkWidget* part : used_parts(widget)) EXPECT_EQ(gtk_widget_is_sensitive(part) != 0, enabled);
            }
            ASSERT_TRUE(toolkit_->set_header_items(view_, {remove("it")}));
        }
    }
}
// An item taken away by what its own signal started (a button that leads
// to a page without it, a search that replaces the bar) outlives that
// signal's emission: the widget is released only after it.
// A toolbar menu open when the program removes its item (its page popped)
// closes: left open, it kept the window's pointer grab, and the window took
// no click at all.
TEST_F(HeaderItems, AMenuOpenAsItsItemGoesLeavesTheWindowTakingClicks) {
    ToolbarItemKind::Menu menu;
    vesk_core::MenuItem::Item entry;
    entry.label = "Share";
    entry.action = 9;
    menu.entries = {vesk_core::MenuItem(entry)};
    ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("more", 0, ToolbarItemKind{menu}), 0)}));
    int clicks = 0;
    GtkWidget* content = counting_label(200, 120, &clicks);
    gtk_fixed_put(GTK_FIXED(content_), content, 0, 0);
    // A modal window another test left open blocks input only within its
    // window group; with no window manager, the window is raised by hand.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, window_);
    g_object_unref(group);
    gtk_window_present(window_);
    GtkWidget* button = record()->widget("more");
    ASSERT_TRUE(GTK_IS_MENU_BUTTON(button));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(content) && gtk_widget_get_mapped(button); }));
    focus_window(window_);
    settle();

    ASSERT_TRUE(click(button));
    GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(button));
    ASSERT_NE(popover, nullptr);
    g_object_ref(popover);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(popover)); })) << "the menu opens";
    ASSERT_TRUE(toolkit_->set_header_items(view_, {remove("more")}));
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(popover))) << "the menu is closed";
    g_object_unref(popover);
    ASSERT_TRUE(click(content, 1, 100, 60));
    settle();
    EXPECT_EQ(clicks, 1) << "a click on the window after the item went";
}

// A header menu opened, closed and replaced again and again: each button
// goes with its popover, model and every section in it (GTK's menu tracker
// kept each section, with its entries, after its menu went).
TEST_F(HeaderItems, MenusOpenedAndReplacedLeaveNothingBehind) {
    const auto entry = [](const char* label, std::uint64_t action) {
        vesk_core::MenuItem::Item item;
        item.label = label;
        item.action = action;
        return vesk_core::MenuItem(item);
    };
    ToolbarItemKind::Menu menu;
    menu.entries = {entry("Share", 9), entry("Export", 10), vesk_core::MenuItem(vesk_core::MenuItem::Separator{}),
                    entry("Delete", 11)};
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, window_);
    g_object_unref(group);
    gtk_window_present(window_);
    constexpr int kMenus = 10;
    FinalizeWatch watch;
    for (int shown = 0; shown < kMenus; ++shown) {
        SCOPED_TRACE(shown);
        ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make("more", 0, ToolbarItemKind{menu}), 0)}));
        GtkWidget* button = record()->widget("more");
        ASSERT_TRUE(GTK_IS_MENU_BUTTON(button));
        GMenuModel* model = gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(button));
        ASSERT_EQ(g_menu_model_get_n_items(model), 2) << "two sections";
        watch.watch(button);
        watch.watch_menu(model);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(button); }));
        if (shown == 0) focus_window(window_);
        settle();
        ASSERT_TRUE(click(button));
        GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(button));
        ASSERT_NE(popover, nullptr);
        watch.watch(popover);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(popover)); })) << "the menu opens";
        press_key(GDK_KEY_Escape);
        ASSERT_TRUE(iterate_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(popover)); })) << "the menu closes";
        ASSERT_TRUE(toolkit_->set_header_items(view_, {remove("more")}));
    }
    // Each menu: its button, popover, model and two sections.
    EXPECT_TRUE(iterate_until([&] { return watch.alive() == 0; }))
        << watch.alive() << " of " << watch.alive() + watch.finalized() << " still alive";
    EXPECT_EQ(watch.finalized(), std::size_t{kMenus * 5});
}

TEST_F(HeaderItems, AnItemRemovedFromItsOwnSignalOutlivesTheEmission) {
    ToolbarItemKind::Search search;
    ToolbarItemKind::Toggle toggle;
    struct Case {
        const char* id;
        ToolbarItemKind kind;
        std::function<void(GtkWidget*)> use;
    };
    const Case cases[] = {
        {"go", ToolbarItemKind{ToolbarItemKind::Button{}}, [](GtkWidget* w) { g_signal_emit_by_name(w, "clicked"); }},
        {"pin", ToolbarItemKind{toggle},
         [](GtkWidget* w) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), true); }},
        {"find", ToolbarItemKind{search}, [](GtkWidget* w) { gtk_editable_set_text(GTK_EDITABLE(w), "oslo"); }},
        {"find", ToolbarItemKind{search}, [](GtkWidget* w) { g_signal_emit_by_name(w, "activate"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(toolkit_->set_header_items(view_, {put(make(c.id, 0, c.kind), 0), put(make("stay", 0), 1)}));
        GtkWidget* widget = record()->widget(c.id);
        bool finalized = false;
        g_object_weak_ref(G_OBJECT(widget), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalized);
        bool removed = false;
        toolkit_->set_event_sink([&](std::uint64_t, vesk_core::NodeEvent) {
            if (removed) return;
            removed = true;
            toolkit_->set_header_items(view_, {remove(c.id)});
        });
        c.use(widget);
        ASSERT_TRUE(removed);
        // GTK goes on with the widget once the handlers return (the toggle
        // notifies its state, the entry thaws its notifications).
        EXPECT_FALSE(finalized) << "the widget went inside its own signal";
        if (!finalized) {
            EXPECT_EQ(gtk_widget_get_parent(widget), nullptr) << "it leaves the bar at once";
        }
        iterate_until([&] { return finalized; });
        EXPECT_TRUE(finalized) << "released after the emission";
        toolkit_->set_event_sink(log_.sink());
        ASSERT_TRUE(toolkit_->set_header_items(view_, {remove("stay")}));
    }
}

// Two bars in one window (a navigation's and a stack's inside one of its
// pages) share its header bar, and each sends the changes of its own list:
// its indices and ids are its own. Kept in one list, the second bar's item
// of an id the first also shows took that item's place and, when it went,
// took the first bar's item along; a first-bar item appended after the
// second bar had put its items landed among them.
TEST_F(HeaderItems, TwoBarsOfOneWindowKeepTheirOwnItems) {
    GtkWidget* inner_widget = gtk_label_new("inner");
    gtk_fixed_put(GTK_FIXED(content_), inner_widget, 0, 0);
    const vesk_core::ViewRef inner = GtkView::retain(inner_widget);
    const auto titled = [](std::string id, std::string title, std::uint8_t placement) {
        ToolbarItem item = make(std::move(id), placement);
        item.label = std::move(title);
        return item;
    };
    ASSERT_TRUE(toolkit_->set_header_items(
        view_, {put(titled("toggle", "outer toggle", 1), 0), put(titled("find", "outer find", 0), 1),
                put(titled("o1", "o1", 0), 2)}));
    ASSERT_TRUE(toolkit_->set_header_items(
        inner, {put(titled("toggle", "inner toggle", 1), 0), put(titled("find", "inner find", 0), 1),
                put(titled("i1", "i1", 0), 2)}));
    ASSERT_TRUE(toolkit_->set_header_items(view_, {put(titled("o2", "o2", 0), 3)}));
    EXPECT_EQ(shown(record()->start_box), (std::vector<std::string>{"outer toggle", "inner toggle"}));
    EXPECT_EQ(shown(record()->end_box), (std::vector<std::string>{"outer find", "o1", "o2", "inner find", "i1"}));

    // An action reaches the item of its own bar.
    toolkit_->perform_action(inner, {"find", ToolbarItemUpdate::SetLabel{"inner search", std::nullopt}});
    EXPECT_EQ(shown(record()->end_box), (std::vector<std::string>{"outer find", "o1", "o2", "inner search", "i1"}));

    ASSERT_TRUE(toolkit_->set_header_items(inner, {remove("toggle"), remove("find"), remove("i1")}));
    ASSERT_TRUE(record());
    EXPECT_EQ(shown(record()->start_box), std::vector<std::string>{"outer toggle"});
    EXPECT_EQ(shown(record()->end_box), (std::vector<std::string>{"outer find", "o1", "o2"}));
    ASSERT_TRUE(toolkit_->set_header_items(view_, {remove("toggle"), remove("find"), remove("o1"), remove("o2")}));
    EXPECT_FALSE(record());
}

// An item drawn as an icon alone, the sidebar toggle for one, has no text a
// screen reader could take its name from: its title names it. The accessible
// name is only readable through GTK's test context, which a child process
// with GTK_A11Y=test gets.
TEST(HeaderItemNames, IconOnlyItemsAreNamedByTheirTitle) {
    Child child({VESK_GTK_CHILD, "header-names"}, {{"GTK_A11Y", "test"}}, {});
    const std::vector<std::string> lines = child.all_lines();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"NAME button Add", "NAME toggle Toggle Sidebar", "NAME menu More",
                                               "NAME segment List", "NAME segment Grid"}));
}

TEST_F(HeaderItems, AViewOutsideAFramedWindowHasNoHeaderBar) {
    auto loose = GtkView::retain(gtk_fixed_new());
    EXPECT_FALSE(toolkit_->set_header_items(loose, {put(make("x", 0), 0)}));
    toolkit_->perform_action(loose, {"x", ToolbarItemUpdate::SetEnabled{false}});
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
