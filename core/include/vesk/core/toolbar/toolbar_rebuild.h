#pragma once
// The rebuild: merges each bar's contributions, orders and de-duplicates
// them, gives actionable items stable action ids (so the backend sees the
// same id across re-declarations with fresh handlers) and sends the tree
// the fewest changes against what it last accepted: one set_header_items
// call with Removes and Puts, and one perform_action per changed state of an
// item that stays.

#include <cstdint>
#include <vector>

#include "vesk/core/toolbar/toolbar_item.h"

namespace vesk_core {

void rebuild_toolbars();

// The order rank of a placement: 1 first, then 2, 0, 3, and 4 and 5 last.
std::uint8_t placement_rank(std::uint8_t placement);

// A copy with its changeable state cleared; two items of equal shape keep
// one widget.
ToolbarItem item_shape(const ToolbarItem& item);
// Whether two items have the same shape: item_shape(a) == item_shape(b).
bool same_shape(const ToolbarItem& a, const ToolbarItem& b);

struct ToolbarDiff {
    std::vector<HeaderOp> ops;
    std::vector<ToolbarItemUpdate> updates;
    // For each new item, whether it stays in place.
    std::vector<bool> kept;
};
// The changes that turn `old_items` into `new_items`: the items that stay
// are a longest run of same-id, same-shape items in increasing old order.
ToolbarDiff diff_toolbar(const std::vector<ToolbarItem>& old_items, const std::vector<ToolbarItem>& new_items);

}  // namespace vesk_core
