/*
 * Collects launcher shortcuts registered by static objects and turns them into the application's
 * launcher menu. Registration stores groups, launcher_shortcuts flattens them in a repeatable
 * order, and install_launcher_menu builds the items and hands them to the tree. Each shortcut name
 * keeps one menu action id across rebuilds.
 */
#include "vesk/core/shortcuts/launcher_shortcuts.h"

#include <algorithm>

#include "vesk/core/core_state.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/localization/localization.h"

namespace vesk_core {
namespace {

// A function-local static is built on first call, so a registration that runs during static
// initialisation finds the list ready.
std::vector<std::span<const LauncherShortcut>>& registered_groups() {
    static std::vector<std::span<const LauncherShortcut>> groups;
    return groups;
}

}  // namespace

LauncherShortcutRegistration::LauncherShortcutRegistration(std::span<const LauncherShortcut> group) {
    // Stores the span, not the shortcuts, so the array behind it must outlive later calls to
    // launcher_shortcuts.
    registered_groups().push_back(group);
}

std::vector<LauncherShortcut> launcher_shortcuts() {
    // Static initialisation runs in no fixed order across files: the groups
    // are sorted by their names so every run reads the same list.
    std::vector<std::span<const LauncherShortcut>> groups = registered_groups();
    auto names = [](std::span<const LauncherShortcut> group) {
        std::vector<std::string_view> out;
        for (const LauncherShortcut& s : group) out.push_back(s.name);
        return out;
    };
    // Compares whole name lists in dictionary order: a group named {"a", "z"} comes before {"b"},
    // and {"a"} before {"a", "z"}.
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) { return names(a) < names(b); });
    std::vector<LauncherShortcut> flat;
    for (const auto& group : groups) flat.insert(flat.end(), group.begin(), group.end());
    return flat;
}

std::uint64_t shortcut_action_id(std::string_view name) {
    CoreState& state = core_state();
    {
        auto actions = state.shortcuts.actions.borrow();
        for (const auto& [known, id] : *actions) {
            if (known == name) return id;
        }
    }
    // The action owns a copy of the name, which it queues as a URL when chosen. The borrow above
    // has ended by now.
    const std::uint64_t id = register_menu_action([url = std::string(name)] { queue_open_url(url); });
    state.shortcuts.actions.borrow_mut()->emplace_back(std::string(name), id);
    return id;
}

std::vector<MenuItem> launcher_menu_items() { return launcher_menu_items_for(launcher_shortcuts()); }

std::vector<MenuItem> launcher_menu_items_for(std::span<const LauncherShortcut> shortcuts) {
    std::vector<MenuItem> items;
    for (const LauncherShortcut& shortcut : shortcuts) {
        MenuItem::Item item;
        item.label = vesk_localization::tr(shortcut.label_key);
        item.id = "\tshortcut:" + std::string(shortcut.name);
        item.action = shortcut_action_id(shortcut.name);
        items.push_back(MenuItem{std::move(item)});
    }
    return items;
}

void install_launcher_menu() {
    std::vector<MenuItem> items = launcher_menu_items();
    CoreState& state = core_state();
    // An empty list is still sent once after a menu was shown, to clear it. After that, empty
    // lists return here.
    if (items.empty() && !state.shortcuts.launcher_menu_shown) return;
    state.shortcuts.launcher_menu_shown = !items.empty();
    // One tree access: it runs the pending events and posted callbacks when
    // it ends.
    tree_set_menu_model(items);
}

}  // namespace vesk_core
