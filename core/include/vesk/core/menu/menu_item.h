#pragma once
// The one menu model of every menu: toolbar menu buttons, context menus, the
// tray and launcher menus and the application menu bar.
//
// An entry that does something carries a menu action id; the handler behind
// it is registered with the core (menus.h) and the backend reports the id
// when the user picks the entry.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/core/toolbar/icon.h"

namespace vesk_core {

// A keyboard shortcut: the key ("x", ",") and the modifiers. `primary` is
// the platform's command modifier.
struct Accelerator {
    std::string key;
    bool primary = false;
    bool shift = false;
    bool alt = false;
    bool control = false;
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Standard command roles, one byte each.
enum class MenuRole : std::uint8_t {
    Cut = 0,
    Copy = 1,
    Paste = 2,
    SelectAll = 3,
    Undo = 4,
    Redo = 5,
    Delete = 6,
    About = 7,
    Quit = 8,
    Preferences = 9,
    Minimize = 10,
    Close = 11,
    Fullscreen = 12,
    NewWindow = 13,
    CheckForUpdates = 14,
};
inline constexpr std::size_t kMenuRoleCount = 15;

// The standard menus of a menu bar, in the order a layout places them.
enum class StandardMenu : std::uint8_t {
    File = 0,
    Edit = 1,
    View = 2,
    Untitled = 3,
    Window = 4,
    Help = 5,
};

// Which standard menus follow the application's own entries (0 to 3).
enum class MenuLayout : std::uint8_t { Layout0 = 0, Layout1 = 1, Layout2 = 2, Layout3 = 3 };

struct MenuItem {
    struct Item {
        std::string label;  // empty: the backend shows the role's label
        std::optional<std::string> id;  // element id of the entry
        std::optional<Accelerator> accelerator;
        std::optional<Icon> icon;
        std::uint64_t action = 0;  // 0: none
        bool enabled = true;
        std::uint8_t checked = 2;  // 0 unchecked, 1 checked, 2 not a check entry
        std::optional<MenuRole> role;
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Submenu {
        std::string title;
        std::vector<MenuItem> entries;
        // Set on an application submenu that stands for a standard menu.
        std::optional<StandardMenu> standard_menu;
        friend bool operator==(const Submenu&, const Submenu&) = default;
    };
    struct Separator {
        friend bool operator==(const Separator&, const Separator&) = default;
    };

    // An entry is an Item unless built from another form.
    MenuItem() : value(Item{}) {}
    MenuItem(Item item) : value(std::move(item)) {}
    MenuItem(Submenu submenu) : value(std::move(submenu)) {}
    MenuItem(Separator separator) : value(separator) {}

    std::variant<Item, Submenu, Separator> value;

    const Item* item() const { return std::get_if<Item>(&value); }
    Item* item() { return std::get_if<Item>(&value); }
    const Submenu* submenu() const { return std::get_if<Submenu>(&value); }
    Submenu* submenu() { return std::get_if<Submenu>(&value); }
    bool is_separator() const { return std::holds_alternative<Separator>(value); }

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

}  // namespace vesk_core
