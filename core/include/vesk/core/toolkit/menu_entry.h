#pragma once
// Entries of application, header and context menus, header-bar items and
// the changes made to shown items, as pieces describe them. The tree reads
// only the element ids (to know which declared names are mounted) and the
// children of submenus; the rest is for the backend (`details`).

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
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

// One change the toolbar asks of a shown header item, addressed by the
// item's id. Which item kinds a change applies to is the toolbar's rule; the
// tree hands the record to the backend unchanged. The alternatives are in
// code order (0 Focus .. 7 SetPlaceholder), so `code()` is the variant index.
struct HeaderItemAction {
    struct Focus {};  // moves keyboard focus to a search field
    struct SetText {
        std::string text;
    };
    struct SetOn {
        bool on = false;
    };
    struct SetSelected {
        std::uint64_t index = 0;
    };
    struct SetEnabled {
        bool enabled = true;
    };
    struct SetSearchList {
        std::vector<std::string> entries;
    };
    struct SetLabel {
        std::string label;
        std::optional<std::string> tooltip;
    };
    struct SetPlaceholder {
        std::string text;
    };
    using Change = std::variant<Focus, SetText, SetOn, SetSelected, SetEnabled, SetSearchList, SetLabel,
                                SetPlaceholder>;

    std::string id;
    Change change;

    std::uint8_t code() const { return static_cast<std::uint8_t>(change.index()); }
};

}  // namespace vesk_core
