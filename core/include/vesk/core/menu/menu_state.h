#pragma once
// The menu and command records of CoreState: menu action handlers, the
// application menu, the ids of the standard application actions, and the
// edit and history command handlers with their lazily registered ids.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vesk/core/menu/menu_item.h"
#include "vesk/process/borrow_cell.h"

namespace vesk_core {

using MenuHandler = std::shared_ptr<const std::function<void()>>;
using CommandHandler = std::shared_ptr<const std::function<void(std::uint8_t)>>;

// The application actions standard roles fall back to; 0 while unset.
enum class StandardAction : std::uint8_t { About = 0, Preferences = 1, NewWindow = 2, CheckForUpdates = 3 };

struct MenuState {
    vesk_process::BorrowCell<std::unordered_map<std::uint64_t, MenuHandler>> handlers;
    vesk_process::BorrowCell<std::vector<MenuItem>> app_menu;
    std::array<std::uint64_t, 4> standard_action_ids{};  // by StandardAction
};

struct CommandState {
    vesk_process::BorrowCell<CommandHandler> edit_handler;
    vesk_process::BorrowCell<CommandHandler> history_handler;
    std::array<std::uint64_t, 4> edit_action_ids{};     // cut, copy, paste, select all
    std::array<std::uint64_t, 2> history_action_ids{};  // undo, redo
};

// The launcher shortcuts' menu actions, by name, in creation order, and
// whether a non-empty launcher menu was last handed to the tree.
struct ShortcutState {
    vesk_process::BorrowCell<std::vector<std::pair<std::string, std::uint64_t>>> actions;
    bool launcher_menu_shown = false;
};

}  // namespace vesk_core
