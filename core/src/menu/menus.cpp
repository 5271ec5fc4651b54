/*
 * Composes the menu bar, gives menu roles their default label, accelerator and action, and runs
 * the handler behind an action id. Handlers live in a table in the core state:
 * register_menu_action adds one under a fresh id, and dispatch_menu_action finds it, going through
 * the toolbar aliases first. In entries and role defaults an action id of 0 means none. Handlers
 * are called, and removed ones destroyed, while the table is free, since either may register or
 * remove actions. Built-in role entries start out mostly blank, and with_role_defaults fills the
 * gaps.
 */
#include "vesk/core/menu/menus.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <list>

#include "vesk/core/core_state.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/menu/edit_commands.h"
#include "vesk/localization/casing.h"
#include "vesk/localization/localization.h"
#include "vesk/process/log.h"
#include "vesk/reactive/owner.h"


namespace vesk_core {
namespace {

constexpr const char* kTarget = "vesk_core::menu";

struct RoleRow {
    const char* label_key;
    const char* key;  // accelerator key; null: none
    bool shift;
};

// By MenuRole code. Every default accelerator uses the primary modifier.
constexpr std::array<RoleRow, kMenuRoleCount> kRoles{{
    {"vesk_cut", "x", false},
    {"vesk_copy", "c", false},
    {"vesk_paste", "v", false},
    {"vesk_select_all", "a", false},
    {"vesk_undo", "z", false},
    {"vesk_redo", "z", true},
    {"vesk_delete", nullptr, false},
    {"vesk_about", nullptr, false},
    {"vesk_quit", nullptr, false},
    {"vesk_preferences", ",", false},
    {"vesk_minimize", nullptr, false},
    {"vesk_close", nullptr, false},
    {"vesk_fullscreen", nullptr, false},
    {"vesk_new_window", "n", false},
    {"vesk_check_for_updates", nullptr, false},
}};

// Title keys by StandardMenu code; Untitled has none.
constexpr std::array<const char*, 6> kMenuTitleKeys{"vesk_file", "vesk_edit", "vesk_view",
                                                    nullptr,     "vesk_window", "vesk_help"};

// The label and accelerator stay unset, and an action of 0 likewise leaves the choice to
// with_role_defaults.
MenuItem role_entry(MenuRole role, std::uint64_t action = 0) {
    MenuItem::Item item;
    item.action = action;
    item.role = role;
    return MenuItem{item};
}

// Returns none for File, Window and Untitled, so a bar has those only if the application provides
// them. That early return also keeps Untitled, whose title key is null, away from tr.
std::optional<MenuItem> default_menu(StandardMenu menu, MenuLayout layout) {
    std::vector<MenuItem> entries;
    switch (menu) {
        case StandardMenu::Edit:
            entries = {role_entry(MenuRole::Undo), role_entry(MenuRole::Redo), MenuItem{MenuItem::Separator{}},
                       role_entry(MenuRole::Cut),  role_entry(MenuRole::Copy), role_entry(MenuRole::Paste),
                       role_entry(MenuRole::Delete), role_entry(MenuRole::SelectAll)};
            break;
        case StandardMenu::View:
            entries = {role_entry(MenuRole::Fullscreen)};
            break;
        case StandardMenu::Help:
            if (layout == MenuLayout::Layout0) return std::nullopt;
            entries.push_back(role_entry(MenuRole::About, standard_action_id(StandardAction::About)));
            // The entry is left out entirely while no update action is set, so the id must be in
            // place before the bar is composed.
            if (const std::uint64_t updates = standard_action_id(StandardAction::CheckForUpdates); updates != 0) {
                entries.push_back(role_entry(MenuRole::CheckForUpdates, updates));
            }
            break;
        default:
            return std::nullopt;
    }
    MenuItem::Submenu submenu;
    submenu.title = vesk_localization::tr(kMenuTitleKeys[static_cast<std::size_t>(menu)]);
    submenu.entries = std::move(entries);
    return MenuItem{std::move(submenu)};
}

// The handler goes only once the table is free again: what it holds may
// register or remove menu actions as it is destroyed.
void erase_menu_action(CoreState& state, std::uint64_t action) {
    MenuHandler removed;
    {
        auto handlers = state.menus.handlers.borrow_mut();
        auto it = handlers->find(action);
        // Removing an unknown id does nothing, so the cleanup of a scoped action may follow an
        // explicit removal.
        if (it == handlers->end()) return;
        removed = std::move(it->second);
        handlers->erase(it);
    }
}

}  // namespace

std::uint64_t take_action_id() {
    CoreState& state = core_state();
    // Each value is handed out once, so a stale id does not reach a later handler. The counter
    // must not start at 0, which stands for no action.
    return state.next_action_id++;
}

std::uint64_t register_menu_action(std::function<void()> handler) {
    const std::uint64_t id = take_action_id();
    // Shared so that dispatch can hold the handler while it runs, even if it removes itself. The
    // pointer is non-null even around an empty function, so the caller must pass a callable one.
    auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
    core_state().menus.handlers.borrow_mut()->insert_or_assign(id, std::move(shared));
    return id;
}

std::uint64_t register_scoped(std::function<void()> handler) {
    const std::uint64_t id = register_menu_action(std::move(handler));
    const OwnerKey owner = vesk_reactive::Owner::current();
    // Without a live owner no cleanup is attached, and the handler stays until remove_menu_action
    // is called.
    if (vesk_reactive::Owner::is_alive(owner)) {
        vesk_reactive::on_cleanup(owner, [id] {
            // Cleanup may run when there is no core state any more, hence the lookup that can give
            // null.
            if (CoreState* state = try_core_state()) erase_menu_action(*state, id);
        });
    }
    return id;
}

void remove_menu_action(std::uint64_t action) { erase_menu_action(core_state(), action); }

// Looks at the table only: an id known just as a toolbar alias gives false, though dispatch would
// resolve it.
bool has_menu_action(std::uint64_t action) { return core_state().menus.handlers.borrow()->contains(action); }

void warn_menu_action_without_handler(std::uint64_t action) {
    VESK_WARN(kTarget,
              "menu action {} has no handler — the build that registered it was disposed and whatever is still "
              "wired to it (an app menu, a context menu, a nav-bar action) was not updated. The native side "
              "needs the NEW id.",
              action);
}

void dispatch_menu_action(std::uint64_t action) {
    CoreState& state = core_state();
    std::uint64_t resolved = action;
    {
        auto aliases = state.toolbar.aliases.borrow();
        // One step only; an alias that points to another alias is not followed further.
        if (auto it = aliases->find(action); it != aliases->end()) resolved = it->second;
    }
    MenuHandler handler;
    {
        auto handlers = state.menus.handlers.borrow();
        // Copies the shared pointer and lets the borrow end, so the handler may change the table
        // while it runs.
        if (auto it = handlers->find(resolved); it != handlers->end()) handler = it->second;
    }
    if (!handler) {
        warn_menu_action_without_handler(resolved);
        return;
    }
    state.reactive.batch([&] { (*handler)(); });
}

std::string normalized_menu_title(std::string_view title) {
    std::string out;
    for (char c : title) {
        // Each '&' goes, doubled ones too, and before the trim, so "& File " becomes "file".
        if (c != '&') out += c;
    }
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!out.empty() && space(static_cast<unsigned char>(out.back()))) out.pop_back();
    std::size_t start = 0;
    while (start < out.size() && space(static_cast<unsigned char>(out[start]))) ++start;
    out.erase(0, start);
    // Full case folding to lower case, not ASCII alone: translated titles
    // ("Édition") must match whatever case the application wrote, and in
    // whichever form: an "É" written as "E" and a combining accent is the
    // same title, so both are taken in their composed form (NFC).
    return vesk_localization::composed_form(vesk_localization::lower_case_root(out));
}

// The bar holds File, Edit and View, then the application's other entries, then the layout's
// trailing menus, then leftover role menus. Take Layout1 with a custom Help whose title matches
// the translated one, a custom Tools and an Edit role menu: the result is Edit, View, Tools, Help.
// File has no default and drops out, while View gets the built-in menu.
std::vector<MenuItem> compose_menu_bar(MenuLayout layout, const std::vector<MenuItem>& entries) {
    std::list<MenuItem> role_menus;
    std::list<MenuItem> custom;
    for (const MenuItem& entry : entries) {
        const auto* sub = entry.submenu();
        (sub && sub->standard_menu ? role_menus : custom).push_back(entry);
    }
    // Tries an explicit role first, then a matching title, then the built-in menu. What it takes
    // is erased from its list, so an entry is not placed twice. If two entries claim one role, the
    // first wins and the other stays in role_menus.
    auto resolve = [&](StandardMenu menu) -> std::optional<MenuItem> {
        for (auto it = role_menus.begin(); it != role_menus.end(); ++it) {
            if (it->submenu()->standard_menu == menu) {
                MenuItem taken = std::move(*it);
                role_menus.erase(it);
                return taken;
            }
        }
        // Untitled has no key, so only an explicit role can fill it.
        if (const char* key = kMenuTitleKeys[static_cast<std::size_t>(menu)]) {
            const std::string title = normalized_menu_title(vesk_localization::tr(key));
            for (auto it = custom.begin(); it != custom.end(); ++it) {
                const auto* sub = it->submenu();
                if (sub && normalized_menu_title(sub->title) == title) {
                    MenuItem taken = std::move(*it);
                    custom.erase(it);
                    return taken;
                }
            }
        }
        return default_menu(menu, layout);
    };
    std::vector<MenuItem> out;
    for (StandardMenu menu : {StandardMenu::File, StandardMenu::Edit, StandardMenu::View}) {
        if (auto resolved = resolve(menu)) out.push_back(std::move(*resolved));
    }
    std::vector<StandardMenu> trailing;
    switch (layout) {
        case MenuLayout::Layout0: trailing = {StandardMenu::Window, StandardMenu::Help}; break;
        case MenuLayout::Layout2: trailing = {StandardMenu::Untitled, StandardMenu::Help}; break;
        default: trailing = {StandardMenu::Help}; break;
    }
    // Resolved before custom is emptied into the bar, because resolve may still take a custom
    // entry by its title and that entry belongs at the end.
    std::vector<MenuItem> resolved_trailing;
    for (StandardMenu menu : trailing) {
        if (auto resolved = resolve(menu)) resolved_trailing.push_back(std::move(*resolved));
    }
    for (MenuItem& entry : custom) out.push_back(std::move(entry));
    for (MenuItem& entry : resolved_trailing) out.push_back(std::move(entry));
    // These are role menus the layout has no slot for, such as Window under Layout1, and second
    // claims on a role.
    for (MenuItem& entry : role_menus) out.push_back(std::move(entry));
    return out;
}

std::vector<MenuItem> app_menu_items() { return *core_state().menus.app_menu.borrow(); }

// Adds to names without clearing it, and takes ids from items only, not from submenus. Lists are
// visited out of order, which a set does not show. The stacked pointers stay good because entries
// is not changed meanwhile.
void collect_menu_element_ids(const std::vector<MenuItem>& entries, std::set<std::string>& names) {
    // An explicit stack: menus nest, and a deep one must not exhaust the
    // call stack.
    std::vector<const std::vector<MenuItem>*> stack{&entries};
    while (!stack.empty()) {
        const std::vector<MenuItem>* list = stack.back();
        stack.pop_back();
        for (const MenuItem& entry : *list) {
            if (const auto* item = entry.item(); item && item->id) {
                names.insert(std::string(element_id_name(*item->id)));
            } else if (const auto* sub = entry.submenu()) {
                stack.push_back(&sub->entries);
            }
        }
    }
}

// The role code indexes kRoles unchecked, so the table must keep one row per role in enum order.
// Leaving out a row would still compile and give the last role a null label_key.
std::string_view menu_role_label_key(MenuRole role) { return kRoles[static_cast<std::size_t>(role)].label_key; }

std::optional<Accelerator> menu_role_accelerator(MenuRole role) {
    const RoleRow& row = kRoles[static_cast<std::size_t>(role)];
    if (!row.key) return std::nullopt;
    Accelerator accelerator;
    accelerator.key = row.key;
    accelerator.primary = true;
    accelerator.shift = row.shift;
    return accelerator;
}

// More than a lookup: for edit and history roles the first call registers an action in the handler
// table, and later calls get that same id back.
MenuRoleDefaults menu_role_defaults(MenuRole role) {
    MenuRoleDefaults defaults;
    defaults.label = vesk_localization::tr(menu_role_label_key(role));
    defaults.accelerator = menu_role_accelerator(role);
    switch (role) {
        case MenuRole::Cut: defaults.action = edit_action_id(EditCommand::Cut); break;
        case MenuRole::Copy: defaults.action = edit_action_id(EditCommand::Copy); break;
        case MenuRole::Paste: defaults.action = edit_action_id(EditCommand::Paste); break;
        case MenuRole::SelectAll: defaults.action = edit_action_id(EditCommand::SelectAll); break;
        case MenuRole::Undo: defaults.action = history_action_id(HistoryCommand::Undo); break;
        case MenuRole::Redo: defaults.action = history_action_id(HistoryCommand::Redo); break;
        case MenuRole::About: defaults.action = standard_action_id(StandardAction::About); break;
        case MenuRole::Preferences: defaults.action = standard_action_id(StandardAction::Preferences); break;
        case MenuRole::NewWindow:
            defaults.action = standard_action_id(StandardAction::NewWindow);
            // Without an action this role is disabled. About and Preferences, by contrast, leave
            // enabled alone even when their id is 0.
            defaults.enabled = defaults.action != 0;
            break;
        case MenuRole::CheckForUpdates:
            defaults.action = standard_action_id(StandardAction::CheckForUpdates);
            defaults.enabled = defaults.action != 0;
            break;
        // Roles not listed, such as Delete and Quit, keep the initial action and enabled of
        // MenuRoleDefaults.
        default: break;
    }
    return defaults;
}

// What the entry already has wins, and only gaps are filled. An entry with its own action keeps
// its enabled flag; otherwise a role default can turn the flag off but not on.
MenuItem::Item with_role_defaults(MenuItem::Item entry) {
    if (!entry.role) return entry;
    const MenuRoleDefaults defaults = menu_role_defaults(*entry.role);
    if (entry.label.empty()) entry.label = defaults.label;
    if (!entry.accelerator) entry.accelerator = defaults.accelerator;
    if (entry.action == 0) {
        entry.action = defaults.action;
        if (!defaults.enabled) entry.enabled = false;
    }
    return entry;
}

std::uint64_t standard_action_id(StandardAction action) {
    return core_state().menus.standard_action_ids[static_cast<std::size_t>(action)];
}

// Ids are read when a bar is composed or role defaults are worked out, so a bar composed earlier
// does not pick up a change by itself.
void set_standard_action_id(StandardAction action, std::uint64_t id) {
    core_state().menus.standard_action_ids[static_cast<std::size_t>(action)] = id;
}

}  // namespace vesk_core
