#pragma once
// Toolbar items as pieces declare them, the updates that change a shown
// item's state, and the header ops a rebuild hands the backend.
//
// An item's changeable state is its label, tooltip, enabled flag and its
// kind's state (a toggle's `on`; a search field's text, placeholder and
// search list; a segmented control's selection). Everything else is the
// item's shape: an item whose shape changes is replaced, one whose state
// changes is updated in place (toolbar_rebuild.h).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/core/menu/menu_item.h"
#include "vesk/core/toolbar/icon.h"

namespace vesk_core {

struct Segment {
    std::string label;
    std::optional<Icon> icon;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// What an item is, with its data. The alternatives are in code order
// (0 Button .. 6 Separator): the backend switches on `code()`.
struct ToolbarItemKind {
    struct Button {
        friend bool operator==(const Button&, const Button&) = default;
    };
    struct Toggle {
        bool on = false;
        friend bool operator==(const Toggle&, const Toggle&) = default;
    };
    struct Menu {
        std::vector<MenuItem> entries;
        friend bool operator==(const Menu&, const Menu&) = default;
    };
    struct Search {
        std::string text;
        std::string placeholder;
        std::vector<std::string> search_list;
        friend bool operator==(const Search&, const Search&) = default;
    };
    struct Segmented {
        std::vector<Segment> segments;
        std::uint64_t selected = 0;
        friend bool operator==(const Segmented&, const Segmented&) = default;
    };
    struct Text {
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Separator {
        friend bool operator==(const Separator&, const Separator&) = default;
    };

    std::variant<Button, Toggle, Menu, Search, Segmented, Text, Separator> value;

    std::uint8_t code() const { return static_cast<std::uint8_t>(value.index()); }
    template <typename K>
    const K* get_if() const { return std::get_if<K>(&value); }
    template <typename K>
    K* get_if() { return std::get_if<K>(&value); }

    friend bool operator==(const ToolbarItemKind&, const ToolbarItemKind&) = default;
};

struct ToolbarItem {
    std::string id;  // unique within one bar; updates and the diff address items by it
    std::string label;
    std::optional<std::string> tooltip;
    std::optional<Icon> icon;
    ToolbarItemKind kind;
    std::uint64_t action = 0;  // 0: no action
    bool enabled = true;
    // Carried and compared, never interpreted by the core.
    std::uint8_t hint_a = 0;
    std::uint8_t hint_b = 0;
    std::uint8_t bar_hint = 0;
    std::uint8_t placement = 0;  // 0..5: where the item sits in the bar

    friend bool operator==(const ToolbarItem&, const ToolbarItem&) = default;
};

// One change to a shown item, addressed by the item's id. The alternatives
// are in code order (0 Focus .. 7 SetPlaceholder), so `code()` is the index.
struct ToolbarItemUpdate {
    struct Focus {  // moves keyboard focus to a search field
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    struct SetText {
        std::string text;
        friend bool operator==(const SetText&, const SetText&) = default;
    };
    struct SetOn {
        bool on = false;
        friend bool operator==(const SetOn&, const SetOn&) = default;
    };
    struct SetSelected {
        std::uint64_t index = 0;
        friend bool operator==(const SetSelected&, const SetSelected&) = default;
    };
    struct SetEnabled {
        bool enabled = true;
        friend bool operator==(const SetEnabled&, const SetEnabled&) = default;
    };
    struct SetSearchList {
        std::vector<std::string> entries;
        friend bool operator==(const SetSearchList&, const SetSearchList&) = default;
    };
    struct SetLabel {
        std::string label;
        std::optional<std::string> tooltip;
        friend bool operator==(const SetLabel&, const SetLabel&) = default;
    };
    struct SetPlaceholder {
        std::string text;
        friend bool operator==(const SetPlaceholder&, const SetPlaceholder&) = default;
    };
    using Change = std::variant<Focus, SetText, SetOn, SetSelected, SetEnabled, SetSearchList, SetLabel,
                                SetPlaceholder>;

    std::string id;
    Change change;

    std::uint8_t code() const { return static_cast<std::uint8_t>(change.index()); }
    friend bool operator==(const ToolbarItemUpdate&, const ToolbarItemUpdate&) = default;
};

// Applies `update` to the first item whose id equals the update's byte for
// byte. False, with nothing changed, when no item has the id, the update
// does not fit the item's kind, or a selection is past the last segment.
// The backend applies updates to its own copy of a bar with this function.
bool apply_toolbar_update(std::vector<ToolbarItem>& items, const ToolbarItemUpdate& update);

// One element of what `set_header_items` hands the backend. The ops of one
// call are every Remove (in the order of the old list), then every Put (in
// ascending index); an item that moved was removed by an earlier Remove.
struct HeaderOp {
    struct Remove {
        std::string id;
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    struct Put {
        ToolbarItem item;
        std::uint64_t index = 0;  // position in the new list
        friend bool operator==(const Put&, const Put&) = default;
    };
    std::variant<Remove, Put> value;
    friend bool operator==(const HeaderOp&, const HeaderOp&) = default;
};

// The backend's side of one call: removes the first item of each Remove's
// id, then inserts each Put at its index (clamped to the end). Applied to
// the list the backend showed, the ops of a rebuild give the new list.
void apply_header_ops(std::vector<ToolbarItem>& shown, const std::vector<HeaderOp>& ops);

}  // namespace vesk_core
