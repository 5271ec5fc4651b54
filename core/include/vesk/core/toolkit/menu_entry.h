#pragma once
// Entries of application, header and context menus, and header-bar items,
// as pieces describe them. The tree reads only the element ids (to know
// which declared names are mounted) and the children of submenus; the rest
// is for the backend (`details`).

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk_core {

struct MenuEntry {
    enum class Kind : std::uint8_t { Item = 0, Submenu = 1, Other = 2 };
    Kind kind = Kind::Item;
    std::string label;
    std::optional<std::string> element_id;
    std::vector<MenuEntry> children;  // a submenu's entries
    std::any details;
};

struct HeaderItem {
    std::string id;
    std::optional<std::string> element_id;
    std::vector<HeaderItem> group;  // non-empty for a group of items
    std::any details;
};

// One change to a window's header bar: insert an item at an index, or
// remove the item with an id.
struct HeaderItemChange {
    enum class Kind : std::uint8_t { Insert = 0, Remove = 1 };
    Kind kind = Kind::Insert;
    std::uint64_t index = 0;
    HeaderItem item;
    std::string id;
};

}  // namespace vesk_core
