// Menu actions and their dispatch, the composed menu bar, role defaults,
// edit and history commands and launcher shortcuts.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/menu/edit_commands.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/shortcuts/launcher_shortcuts.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/localization/localization.h"
#include "vesk/reactive/owner.h"

namespace vesk_core::testing {
namespace {

using vesk_localization::tr;

// Builds a submenu for the bar cases. A mark names the standard menu it stands for; without one,
// only the title can tie it to a standard place.
MenuItem submenu(std::string title, std::optional<StandardMenu> mark = std::nullopt, std::size_t entries = 1) {
    MenuItem::Submenu s;
    s.title = std::move(title);
    s.standard_menu = mark;
    // The entries are default-constructed, as the bar cases compare only how many there are.
    s.entries.resize(entries);
    return MenuItem{s};
}

// "Title:entries" per menu of a bar.
std::vector<std::string> shape(const std::vector<MenuItem>& bar) {
    std::vector<std::string> out;
    for (const MenuItem& m : bar) {
        // submenu() gives null for other kinds of item. Separators are ruled out next, so item()
        // is dereferenced only for a plain item.
        if (const auto* s = m.submenu()) {
            out.push_back(s->title + ":" + std::to_string(s->entries.size()));
        } else {
            out.push_back(m.is_separator() ? "-" : m.item()->label);
        }
    }
    return out;
}

class MenuActionTest : public TreeTest {};

TEST_F(MenuActionTest, TheBarPutsStandardMenusAroundTheApplicationsOwn) {
    // Expected titles come from the same catalogue as the bar's own, so the table holds no wording
    // of its own.
    const std::string edit = tr("vesk_edit"), view = tr("vesk_view"), help = tr("vesk_help");
    // The number is the entry count: eight in the default Edit menu, its separator position
    // included, and one each in View and Help.
    const std::string e8 = edit + ":8", v1 = view + ":1", h1 = help + ":1";
    struct Case {
        const char* name;
        MenuLayout layout;
        std::vector<MenuItem> entries;
        std::vector<std::string> bar;
    };
    // The same two menus are run under all four layouts, since their place depends on the layout.
    // Window comes last in each; Untitled comes before Help under layout 2 and after it, where
    // there is a Help, under the others.
    const std::vector<MenuItem> window{submenu("Mine", StandardMenu::Window)};
    const std::vector<MenuItem> untitled{submenu("Tools", StandardMenu::Untitled)};
    // An entry can take a standard place by mark or by title. " &Edit " matches once normalised,
    // yet is shown as written, and the unmarked Trips goes between View and Help. When two entries
    // are marked Edit, the first takes the place and the second is kept, after Help.
    const Case cases[] = {
        {"nothing, layout 1", MenuLayout::Layout1, {}, {e8, v1, h1}},
        {"nothing, layout 0: Help has no entries", MenuLayout::Layout0, {}, {e8, v1}},
        {"a titled Edit replaces the default", MenuLayout::Layout1,
         {submenu(" &Edit "), submenu("Trips", std::nullopt, 2)}, {" &Edit :1", v1, "Trips:2", h1}},
        {"Window under layout 0", MenuLayout::Layout0, window, {e8, v1, "Mine:1"}},
        {"Window under layout 1", MenuLayout::Layout1, window, {e8, v1, h1, "Mine:1"}},
        {"Window under layout 2", MenuLayout::Layout2, window, {e8, v1, h1, "Mine:1"}},
        {"Window under layout 3", MenuLayout::Layout3, window, {e8, v1, h1, "Mine:1"}},
        {"Untitled under layout 0", MenuLayout::Layout0, untitled, {e8, v1, "Tools:1"}},
        {"Untitled under layout 1", MenuLayout::Layout1, untitled, {e8, v1, h1, "Tools:1"}},
        {"Untitled under layout 2", MenuLayout::Layout2, untitled, {e8, v1, "Tools:1", h1}},
        {"Untitled under layout 3", MenuLayout::Layout3, untitled, {e8, v1, h1, "Tools:1"}},
        {"two marked Edit", MenuLayout::Layout1,
         {submenu("E1", StandardMenu::Edit), submenu("E2", StandardMenu::Edit, 3)}, {"E1:1", v1, h1, "E2:3"}},
        {"a file menu is shown when supplied", MenuLayout::Layout1, {submenu("file", std::nullopt, 4)},
         {"file:4", e8, v1, h1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shape(compose_menu_bar(c.layout, c.entries)), c.bar);
    }
    // The default Edit menu, and Help with Check for Updates once it has an id.
    const auto bar = compose_menu_bar(MenuLayout::Layout1, {});
    std::vector<std::optional<MenuRole>> roles;
    // An entry that is no plain item has no role to read, so it is recorded as nullopt. That is
    // the third place in the list below, between Redo and Cut.
    for (const MenuItem& e : bar[0].submenu()->entries) roles.push_back(e.item() ? e.item()->role : std::nullopt);
    EXPECT_EQ(roles, (std::vector<std::optional<MenuRole>>{MenuRole::Undo, MenuRole::Redo, std::nullopt, MenuRole::Cut,
                                                           MenuRole::Copy, MenuRole::Paste, MenuRole::Delete,
                                                           MenuRole::SelectAll}));
    // The default Edit menu carries no mark, unlike one an application marks itself.
    EXPECT_FALSE(bar[0].submenu()->standard_menu);
    // With no application entries the bar is Edit, View, Help, so index 2 is Help. The id adds a
    // second entry there, which carries 77 as its action.
    set_standard_action_id(StandardAction::CheckForUpdates, 77);
    const auto with_updates = compose_menu_bar(MenuLayout::Layout1, {});
    ASSERT_EQ(with_updates[2].submenu()->entries.size(), 2u);
    EXPECT_EQ(with_updates[2].submenu()->entries[1].item()->action, 77u);
    // Normalising trims blanks at both ends, the tab included, drops every ampersand and lowers
    // the case of letters beyond ASCII too.
    EXPECT_EQ(normalized_menu_title("  &Édi&tion\t"), "édition");
}

// A title the application wrote with a base letter and a combining accent
// is the same title as the catalogue's precomposed one.
TEST_F(MenuActionTest, ATitleMatchesInEitherUnicodeForm) {
    // The letter E followed by U+0301 is composed to U+00C9 and then lowered to U+00E9, so both
    // spellings give one key.
    EXPECT_EQ(normalized_menu_title("E\u0301dition"), normalized_menu_title("\u00c9dition"));
    EXPECT_EQ(normalized_menu_title("E\u0301dition"), "\u00e9dition");
    // Accents are composed, not stripped: a title without the accent stays a different title.
    EXPECT_NE(normalized_menu_title("Edition"), normalized_menu_title("\u00c9dition"));
    struct EnglishAgain {
        // The locale outlasts the test, and a failing ASSERT returns early, so a destructor puts
        // English back on either way out.
        ~EnglishAgain() { vesk_localization::set_locale("en", {}); }
    } english_again;
    vesk_localization::set_locale("fr", {});
    ASSERT_EQ(tr("vesk_edit"), "\u00c9dition");
    const std::string view = tr("vesk_view") + ":1", help = tr("vesk_help") + ":1";
    // The three entries show that the application's menu took the place of the default with eight.
    // Its title keeps the decomposed spelling, as normalising serves the comparison only.
    EXPECT_EQ(shape(compose_menu_bar(MenuLayout::Layout1, {submenu("&E\u0301dition", std::nullopt, 3)})),
              (std::vector<std::string>{"&E\u0301dition:3", view, help}));
}

TEST_F(MenuActionTest, RolesFillOnlyWhatAnEntryLeavesUnset) {
    struct Case {
        MenuRole role;
        const char* key;
        std::optional<Accelerator> accelerator;
    };
    // Redo sets one more flag than the other accelerators in the table, which give the key and the
    // first flag and leave the rest at their defaults.
    const Accelerator redo{"z", true, true, false, false};
    const Case cases[] = {
        {MenuRole::Cut, "vesk_cut", Accelerator{"x", true}},       {MenuRole::Redo, "vesk_redo", redo},
        {MenuRole::Preferences, "vesk_preferences", Accelerator{",", true}},
        {MenuRole::Delete, "vesk_delete", std::nullopt},           {MenuRole::NewWindow, "vesk_new_window", Accelerator{"n", true}},
        {MenuRole::CheckForUpdates, "vesk_check_for_updates", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(menu_role_label_key(c.role), c.key);
        const MenuRoleDefaults d = menu_role_defaults(c.role);
        // The label is the catalogue text for the role's key, so it follows the current locale.
        EXPECT_EQ(d.label, tr(c.key));
        EXPECT_EQ(d.accelerator, c.accelerator);
    }
    // Edit and history roles take the same ids that the command functions hand out, so a menu
    // entry and a direct request reach one action.
    EXPECT_EQ(menu_role_defaults(MenuRole::Copy).action, edit_action_id(EditCommand::Copy));
    EXPECT_EQ(menu_role_defaults(MenuRole::Undo).action, history_action_id(HistoryCommand::Undo));
    // A role whose action the application must supply is disabled until set_standard_action_id
    // gives it an id; 40 then becomes its action and enables it.
    EXPECT_FALSE(menu_role_defaults(MenuRole::NewWindow).enabled);
    set_standard_action_id(StandardAction::NewWindow, 40);
    EXPECT_EQ(menu_role_defaults(MenuRole::NewWindow).action, 40u);
    EXPECT_TRUE(menu_role_defaults(MenuRole::NewWindow).enabled);

    MenuItem::Item declared;
    declared.label = "Snip";
    declared.role = MenuRole::Cut;
    declared.action = 5;
    const MenuItem::Item filled = with_role_defaults(declared);
    // The entry's own label and action 5 win over the role's. The accelerator was left unset, so
    // it comes from Cut.
    EXPECT_EQ(filled.label, "Snip");
    EXPECT_EQ(filled.action, 5u);
    EXPECT_EQ(filled.accelerator, (Accelerator{"x", true}));
    MenuItem::Item updates;
    updates.role = MenuRole::CheckForUpdates;
    // No id was set for Check for Updates in this test, so filling in the role leaves the entry
    // disabled.
    EXPECT_FALSE(with_role_defaults(updates).enabled);
}

TEST_F(MenuActionTest, ScopedActionsGoWithTheirOwner) {
    int ran = 0;
    const OwnerKey owner = vesk_reactive::Owner::create();
    // register_scoped ties the handler to the owner that with_owner makes current, so it has to be
    // called inside that scope.
    const std::uint64_t id = vesk_reactive::with_owner(owner, [&] { return register_scoped([&] { ++ran; }); });
    dispatch_menu_action(id);
    EXPECT_EQ(ran, 1);
    vesk_reactive::Owner::dispose(owner);
    // The id outlives its handler. Dispatching it afterwards runs nothing and logs one record that
    // names the stale id.
    dispatch_menu_action(id);
    EXPECT_EQ(ran, 1);
    const auto records = records_for("vesk_core::menu");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              fmt::format("menu action {} has no handler — the build that registered it was disposed and whatever is "
                          "still wired to it (an app menu, a context menu, a nav-bar action) was not updated. The "
                          "native side needs the NEW id.",
                          id));
    // The pump's road runs the same steps.
    int pumped = 0;
    const std::uint64_t other = register_menu_action([&] { ++pumped; });
    // An action event posted to the application target, which belongs to no window node, has run
    // its handler by the time post_event returns.
    post_event(kAppTarget, NodeEvent(event::MenuAction{other}));
    EXPECT_EQ(pumped, 1);
    // Ids come from one counter shared with toolbar actions.
    EXPECT_EQ(take_action_id(), other + 1);
}

TEST_F(MenuActionTest, CollectingMenuIdsAddsDeclaredNames) {
    MenuItem::Item paris;
    // Only the part before the colon is collected, so "city_row:paris" adds "city_row". The item
    // is nested to show that submenus are searched, and an item without an id and a separator add
    // nothing.
    paris.id = "city_row:paris";
    MenuItem::Submenu sub;
    sub.entries = {MenuItem{paris}, MenuItem{MenuItem::Item{}}, MenuItem{MenuItem::Separator{}}};
    std::set<std::string> names;
    collect_menu_element_ids({MenuItem{sub}}, names);
    EXPECT_EQ(names, (std::set<std::string>{"city_row"}));
}

TEST_F(MenuActionTest, CommandsReachTheInstalledHandlers) {
    const std::uint64_t before = core_state().next_action_id;
    const std::uint64_t copy = edit_action_id(EditCommand::Copy);
    EXPECT_EQ(edit_action_id(EditCommand::Copy), copy);
    // An edit command's id is taken on first request and kept: two requests for Copy move the
    // shared counter by one.
    EXPECT_EQ(core_state().next_action_id, before + 1);
    // Paste without a handler: nothing, not even a warning.
    dispatch_menu_action(edit_action_id(EditCommand::Paste));
    EXPECT_TRUE(records_for("vesk_core::menu").empty());
    // The result tells the caller whether a handler was there to take the command.
    EXPECT_FALSE(dispatch_history_command(1));

    std::vector<std::string> heard;
    set_edit_command_handler([&](std::uint8_t c) { heard.push_back("edit " + std::to_string(c)); });
    // The handler records its command before it replaces itself, so Redo is heard as "history 1"
    // and the next history command goes to the replacement.
    set_history_command_handler([&](std::uint8_t c) {
        heard.push_back("history " + std::to_string(c));
        // Replacing itself while it runs is allowed.
        set_history_command_handler([&](std::uint8_t) { heard.push_back("replacement"); });
    });
    dispatch_menu_action(copy);
    dispatch_menu_action(history_action_id(HistoryCommand::Redo));
    EXPECT_TRUE(dispatch_history_command(0));
    EXPECT_EQ(heard, (std::vector<std::string>{"edit 1", "history 1", "replacement"}));
    // Both handlers refer to the local list, so they are cleared before it goes out of scope. The
    // commands sent afterwards leave it at three entries.
    clear_history_command_handler();
    clear_edit_command_handler();
    EXPECT_FALSE(dispatch_history_command(0));
    dispatch_edit_command(2);
    EXPECT_EQ(heard.size(), 3u);
}

// Runs an action when it goes, as an object a handler holds may do: a
// document's controller that hands the commands back when it closes.
struct RunsWhenDestroyed {
    std::function<void()> action;
    // The action runs for each object destroyed, copies included. The tests therefore keep it
    // behind a shared_ptr, so that copying a handler shares one object instead of making another.
    ~RunsWhenDestroyed() { action(); }
};

// Setting or clearing a handler destroys the old one, which can call back into the same setter.
// These cases fix the outcome: the nested installation is the one that remains.
TEST_F(MenuActionTest, AHandlerWhoseDestructionInstallsAnotherCanBeReplacedOrCleared) {
    using Handler = std::function<void(std::uint8_t)>;
    struct Case {
        const char* name;
        void (*set)(Handler);
        void (*clear)();
        void (*dispatch)(std::uint8_t);
        bool by_clearing;
    };
    // Lambdas without captures convert to plain function pointers, and wrapping the history call
    // also drops its bool so that both fit one table.
    auto edit = [](std::uint8_t c) { dispatch_edit_command(c); };
    auto history = [](std::uint8_t c) { dispatch_history_command(c); };
    const std::vector<Case> cases = {
        {"edit, replaced", set_edit_command_handler, clear_edit_command_handler, edit, false},
        {"edit, cleared", set_edit_command_handler, clear_edit_command_handler, edit, true},
        {"history, replaced", set_history_command_handler, clear_history_command_handler, history, false},
        {"history, cleared", set_history_command_handler, clear_history_command_handler, history, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> heard;
        auto held = std::make_shared<RunsWhenDestroyed>(RunsWhenDestroyed{[&] {
            c.set([&](std::uint8_t) { heard.push_back("installed on destruction"); });
        }});
        c.set([held](std::uint8_t) {});
        // Once the test lets go of its reference, the installed handler holds the last one, and
        // the object ends with that handler.
        held.reset();
        if (c.by_clearing) {
            c.clear();
        } else {
            // The replacement is stored first, and the old handler's end then installs another
            // over it, so "replacement" is never heard.
            c.set([&](std::uint8_t) { heard.push_back("replacement"); });
        }
        // The old handler went after the new state was in place.
        c.dispatch(0);
        EXPECT_EQ(heard, (std::vector<std::string>{"installed on destruction"}));
        // The handler left in place refers to this round's list, so it is cleared before the next
        // round starts.
        c.clear();
    }
}

// Here the destructor changes the action table itself, removing one entry and adding another while
// a third is being taken out. Both ways of removal must cope with that.
TEST_F(MenuActionTest, AHandlerWhoseDestructionRegistersOrRemovesActionsCanBeRemoved) {
    struct Case {
        const char* name;
        bool scoped;  // goes with its owner, else removed by id
    };
    const Case cases[] = {{"removed by id", false}, {"its owner disposed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> heard;
        const std::uint64_t sibling = register_menu_action([&] { heard.push_back("sibling"); });
        std::uint64_t installed = 0;
        auto held = std::make_shared<RunsWhenDestroyed>(RunsWhenDestroyed{[&] {
            remove_menu_action(sibling);
            installed = register_menu_action([&] { heard.push_back("installed"); });
        }});
        const OwnerKey owner = vesk_reactive::Owner::create();
        // Both forms make the handler hold the shared object; they differ only in whether
        // disposing the owner or naming the id removes it.
        const std::uint64_t doomed =
            c.scoped ? vesk_reactive::with_owner(owner, [&] { return register_scoped([held] {}); })
                     : register_menu_action([held] {});
        held.reset();
        if (c.scoped) {
            vesk_reactive::Owner::dispose(owner);
        } else {
            remove_menu_action(doomed);
        }
        ASSERT_NE(installed, 0u);
        // The removed action and its sibling are both gone, while the action registered by the
        // destructor can still be dispatched.
        EXPECT_FALSE(has_menu_action(doomed));
        EXPECT_FALSE(has_menu_action(sibling));
        dispatch_menu_action(installed);
        EXPECT_EQ(heard, (std::vector<std::string>{"installed"}));
        remove_menu_action(installed);
        if (!c.scoped) vesk_reactive::Owner::dispose(owner);
    }
}

TEST_F(MenuActionTest, LauncherShortcutsOpenTheirNames) {
    // This program declares no shortcuts: the activation step neither calls
    // the tree nor registers anything.
    const std::uint64_t before = core_state().next_action_id;
    install_launcher_menu();
    EXPECT_TRUE(mock().calls().empty());
    EXPECT_EQ(core_state().next_action_id, before);

    // Two shortcuts share one name but have different label keys, which separates what belongs to
    // the entry from what belongs to the name.
    const LauncherShortcut shortcuts[] = {{"vesk://trips/new", "vesk_new_window"}, {"vesk://trips/new", "vesk_quit"}};
    const auto items = launcher_menu_items_for(shortcuts);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].item()->id, "\tshortcut:vesk://trips/new");
    EXPECT_EQ(items[0].item()->label, tr("vesk_new_window"));
    EXPECT_EQ(items[0].item()->action, items[1].item()->action);  // one name, one id
    // Asking for the name again returns the id already taken, so two entries and this request move
    // the counter by one in all.
    EXPECT_EQ(shortcut_action_id("vesk://trips/new"), items[0].item()->action);
    EXPECT_EQ(core_state().next_action_id, before + 1);

    std::vector<std::string> opened;
    add_open_url_handler([&](std::string_view url) {
        opened.emplace_back(url);
        return true;
    });
    // Anything already waiting is delivered and discarded first, so the list ends up with only the
    // URL that the menu action opens.
    deliver_open_urls();
    opened.clear();
    dispatch_menu_action(items[0].item()->action);
    deliver_open_urls();
    EXPECT_EQ(opened, (std::vector<std::string>{"vesk://trips/new"}));
}

}  // namespace
}  // namespace vesk_core::testing
