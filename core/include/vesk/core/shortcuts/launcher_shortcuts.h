#pragma once
// Launcher shortcuts: named entry points a desktop launcher offers in the
// application's menu. Picking one opens its name as a URL inside the
// application, through the open-URL queue.
//
// An application declares them in the link-time list LAUNCHER_SHORTCUTS,
// one group per registrar at namespace scope:
//
//     const vesk_core::LauncherShortcut kTrips[] = {{"vesk://trips", "trips_title"}};
//     vesk_core::LauncherShortcutRegistration kTripShortcuts{kTrips};
//
// A program that declares some links the declaring library whole (see
// docs/ARCHITECTURE.md on registration lists).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/menu/menu_item.h"

namespace vesk_core {

struct LauncherShortcut {
    std::string_view name;       // also the URL it opens
    std::string_view label_key;  // a message key
};

struct LauncherShortcutRegistration {
    explicit LauncherShortcutRegistration(std::span<const LauncherShortcut> group);
};

// LAUNCHER_SHORTCUTS read flat, group by group, the groups ordered by their
// shortcuts' names (registration runs in no fixed order across files, so that
// order would differ between builds). Never read during static initialisation.
std::vector<LauncherShortcut> launcher_shortcuts();

// The menu action of a shortcut, registered by the first call for a name;
// its handler queues the name as a URL to open.
std::uint64_t shortcut_action_id(std::string_view name);
// One entry per shortcut of LAUNCHER_SHORTCUTS: the translated label, the
// id "\tshortcut:" followed by the name, and the shortcut's action.
std::vector<MenuItem> launcher_menu_items();
std::vector<MenuItem> launcher_menu_items_for(std::span<const LauncherShortcut> shortcuts);
// Hands the launcher menu to the tree (once at activation); nothing when
// there are no shortcuts and none were shown.
void install_launcher_menu();

}  // namespace vesk_core
