#pragma once
// Menu actions, their dispatch, the standard roles and the composition of
// an application menu bar. User-interface thread only.
//
// Action ids come from one counter in CoreState shared with toolbar actions
// and toolbar stable ids: it starts at 1 and 0 is never handed out, so a
// menu action and a toolbar action never share an id.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/menu/menu_item.h"
#include "vesk/core/menu/menu_state.h"

namespace vesk_core {

// The next id of the shared counter.
std::uint64_t take_action_id();

std::uint64_t register_menu_action(std::function<void()> handler);
// As register_menu_action, with a cleanup on the current reactive owner that
// removes the handler when the owner goes; without an owner the handler
// stays.
std::uint64_t register_scoped(std::function<void()> handler);
void remove_menu_action(std::uint64_t action);
bool has_menu_action(std::uint64_t action);

// Resolves a toolbar stable id to the id it stands for now, then runs the
// handler in a reactive batch; an id without a handler logs a warning.
void dispatch_menu_action(std::uint64_t action);
// The warning for an action id nobody handles (also the pump's, when no menu
// service is installed).
void warn_menu_action_without_handler(std::uint64_t action);

// The standard menus around the application's entries (see MenuLayout).
std::vector<MenuItem> compose_menu_bar(MenuLayout layout, const std::vector<MenuItem>& entries);
// "&" removed, trimmed, lower case: the form in which menu titles match.
std::string normalized_menu_title(std::string_view title);

std::vector<MenuItem> app_menu_items();

// Adds the declared name of the id of every entry of `entries`, submenus
// included, to `names`.
void collect_menu_element_ids(const std::vector<MenuItem>& entries, std::set<std::string>& names);

// What a role gives an entry that leaves its label, accelerator or action
// unset: the translated label, the default accelerator and the default
// action id (an edit or history command's, or one of the standard
// application actions). `enabled` is false for New Window and Check for
// Updates while their action id is 0.
struct MenuRoleDefaults {
    std::string label;
    std::optional<Accelerator> accelerator;
    std::uint64_t action = 0;
    bool enabled = true;
};
std::string_view menu_role_label_key(MenuRole role);
std::optional<Accelerator> menu_role_accelerator(MenuRole role);
MenuRoleDefaults menu_role_defaults(MenuRole role);
// Fills what the entry leaves unset from its role; a declared label,
// accelerator or action always wins.
MenuItem::Item with_role_defaults(MenuItem::Item entry);

// The ids of the standard application actions; 0 means none.
std::uint64_t standard_action_id(StandardAction action);
void set_standard_action_id(StandardAction action, std::uint64_t id);

}  // namespace vesk_core

// --- The application menu bar ------------------------------------------------

namespace vesk_core {

// Shows `entries` as the application menu bar (the tree registers their ids
// and the backend builds the bar around the standard menus) and keeps the
// composed bar as the menu model app_menu_items answers, so the automation
// menu step finds what the bar shows. Needs the installed tree.
void set_app_menu_items(std::vector<MenuItem> entries);

}  // namespace vesk_core
