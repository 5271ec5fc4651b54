/*
 * Applies changes to plain lists of toolbar items, without touching the tree or any shared state.
 * apply_toolbar_update alters one item found by id, while apply_header_ops adds and removes whole
 * items.
 */
#include "vesk/core/toolbar/toolbar_item.h"

#include <algorithm>

namespace vesk_core {
namespace {

using Kind = ToolbarItemKind;
using Update = ToolbarItemUpdate;

// Whether the change fits the item; applies it when it does.
bool apply_change(ToolbarItem& item, const Update::Change& change) {
    return std::visit(
        [&](const auto& c) -> bool {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Update::Focus>) {
                // Focus stores nothing in the item; the answer just says whether it is a search
                // field.
                return item.kind.get_if<Kind::Search>() != nullptr;
            } else if constexpr (std::is_same_v<C, Update::SetText>) {
                auto* search = item.kind.get_if<Kind::Search>();
                if (!search) return false;
                search->text = c.text;
                return true;
            } else if constexpr (std::is_same_v<C, Update::SetOn>) {
                auto* toggle = item.kind.get_if<Kind::Toggle>();
                if (!toggle) return false;
                toggle->on = c.on;
                return true;
            } else if constexpr (std::is_same_v<C, Update::SetSelected>) {
                auto* segmented = item.kind.get_if<Kind::Segmented>();
                // With three segments, indices 0 to 2 are accepted and 3 is refused, leaving the
                // selection as it was.
                if (!segmented || c.index >= segmented->segments.size()) return false;
                segmented->selected = c.index;
                return true;
            } else if constexpr (std::is_same_v<C, Update::SetEnabled>) {
                item.enabled = c.enabled;
                return true;
            } else if constexpr (std::is_same_v<C, Update::SetSearchList>) {
                auto* search = item.kind.get_if<Kind::Search>();
                if (!search) return false;
                search->search_list = c.entries;
                return true;
            } else if constexpr (std::is_same_v<C, Update::SetLabel>) {
                item.label = c.label;
                item.tooltip = c.tooltip;
                return true;
            } else {
                // A new kind of change without its own branch stops the build here instead of
                // being treated as a placeholder.
                static_assert(std::is_same_v<C, Update::SetPlaceholder>);
                auto* search = item.kind.get_if<Kind::Search>();
                if (!search) return false;
                search->placeholder = c.text;
                return true;
            }
        },
        change);
}

}  // namespace

bool apply_toolbar_update(std::vector<ToolbarItem>& items, const ToolbarItemUpdate& update) {
    auto it = std::find_if(items.begin(), items.end(), [&](const ToolbarItem& i) { return i.id == update.id; });
    // False covers both an unknown id and a change that does not fit the item's kind.
    if (it == items.end()) return false;
    return apply_change(*it, update.change);
}

void apply_header_ops(std::vector<ToolbarItem>& shown, const std::vector<HeaderOp>& ops) {
    // Order matters, because each index refers to the list as the earlier ops left it. Turning [a,
    // b, c] into [c, a, b] takes a Remove of c, giving [a, b], then a Put of c at 0.
    for (const HeaderOp& op : ops) {
        if (const auto* remove = std::get_if<HeaderOp::Remove>(&op.value)) {
            auto it = std::find_if(shown.begin(), shown.end(), [&](const ToolbarItem& i) { return i.id == remove->id; });
            if (it != shown.end()) shown.erase(it);
        } else {
            const auto& put = std::get<HeaderOp::Put>(op.value);
            // An index past the end appends: 9 in a list of two items becomes 2.
            const std::size_t at = std::min<std::uint64_t>(put.index, shown.size());
            shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(at), put.item);
        }
    }
}

}  // namespace vesk_core
