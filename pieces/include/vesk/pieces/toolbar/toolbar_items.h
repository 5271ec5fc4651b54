#pragma once
// Toolbar items as pieces declare them, and their conversion into the
// core's toolbar records: each item becomes one core item, its callbacks
// become registered actions, and each computed value gets an effect that
// pushes later changes with update_toolbar_item.
//
// Everything a conversion registers or creates belongs to the owner current
// during it: disposing that owner stops the effects and unregisters the
// actions. toolbar_rebuild_effect converts a computed list again whenever
// it (or the locale) changes, under a fresh child owner, and disposes the
// previous conversion only after the new list is in place, so there is no
// moment without registered actions.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/core/toolbar/icon.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/toolbar/toolbar_state.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

using ToolbarCallback = std::shared_ptr<const std::function<void()>>;

// One choice of a selection item.
struct ToolbarChoice {
    Source<std::string> label{std::string()};
    std::optional<vesk_core::Icon> icon;
};

// A menu entry of a menu item: an entry with its own action, a submenu, or
// a separator.
struct ToolbarMenuEntry {
    struct Item {
        Source<std::string> title{std::string()};
        ToolbarCallback handler;
        std::optional<std::string> element_id;
        bool enabled = true;
        std::uint8_t checked = 2;  // 0 unchecked, 1 checked, 2 not a check entry
    };
    struct Submenu {
        Source<std::string> title{std::string()};
        std::vector<ToolbarMenuEntry> entries;
    };
    struct Separator {};
    std::variant<Item, Submenu, Separator> value;
};

struct ToolbarButtonKind {};
// Choices with a selected index: the toolbar shows min(index, count - 1).
struct ToolbarSelectionKind {
    std::vector<ToolbarChoice> choices;
    vesk_reactive::Binding<std::uint64_t> selected;
};
// A toggle that shows `value` and writes a click into `target`. When the
// handler puts the value back, the toggle shows `value` again, as a
// selection shows its binding again.
struct ToolbarBoundToggleKind {
    Source<bool> value;
    vesk_reactive::Signal<bool> target;
};
// A toggle whose state the application keeps: a click calls `change` and
// the toolbar then shows `value` as read afresh.
struct ToolbarCallbackToggleKind {
    Source<bool> value;
    ToolbarCallback change;
};
struct ToolbarMenuKind {
    std::vector<ToolbarMenuEntry> entries;
};
struct ToolbarCaptionKind {};
struct ToolbarSeparatorKind {};

using ToolbarKind = std::variant<ToolbarButtonKind, ToolbarSelectionKind, ToolbarBoundToggleKind,
                                 ToolbarCallbackToggleKind, ToolbarMenuKind, ToolbarCaptionKind,
                                 ToolbarSeparatorKind>;

struct PieceToolbarItem {
    std::string id;
    std::optional<Source<std::string>> label;
    // Absent: the backend shows the title as tooltip.
    std::optional<Source<std::string>> tooltip;
    std::optional<vesk_core::Icon> icon;
    ToolbarKind kind = ToolbarButtonKind{};
    Source<bool> enabled{true};
    // Called after the item's own action.
    ToolbarCallback handler;
    std::uint8_t first_flag = 0;   // carried unchanged
    std::uint8_t second_flag = 0;  // carried unchanged
    // 1 or 2: the start of the header bar; anything else its end.
    std::uint8_t placement = 0;
};

// Where converted items go: the contributing piece's slot (update_toolbar_item
// addresses it) and the owner byte of the top toolbar owner.
struct ToolbarConversion {
    vesk_core::ToolbarSlot slot;
    std::uint8_t owner_flag = 0;
};

// One item: appended to `out`.
void convert_toolbar_item(PieceToolbarItem item, const ToolbarConversion& context,
                          std::vector<vesk_core::ToolbarItem>& out);
std::vector<vesk_core::ToolbarItem> convert_toolbar_items(std::vector<PieceToolbarItem> items,
                                                          const ToolbarConversion& context);

using ToolbarItemsFn = std::shared_ptr<const std::function<std::vector<PieceToolbarItem>()>>;

// Keeps the contribution `key` equal to the conversion of `items`: on
// every change of what `items` reads, and of the locale, it converts anew
// and replaces the contribution's items. Runs after the property effects
// pending with it.
vesk_reactive::ReactiveKey toolbar_rebuild_effect(std::uint64_t key, ToolbarConversion context, ToolbarItemsFn items);

}  // namespace vesk_pieces
