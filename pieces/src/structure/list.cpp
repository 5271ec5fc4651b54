// The list piece's helpers that do not depend on the item type.

#include "vesk/pieces/structure/list.h"

namespace vesk_pieces::detail {

std::vector<vesk_core::SwipeAction> resolve_swipe_actions(std::vector<ListSwipeAction> actions) {
    std::vector<vesk_core::SwipeAction> out;
    out.reserve(actions.size());
    for (ListSwipeAction& a : actions) {
        ResolvedSwipeAction resolved{a.label.get(), a.icon, a.tint, a.style, a.option};
        std::string label = resolved.label;
        out.push_back(vesk_core::SwipeAction{std::move(label), std::any(std::move(resolved))});
    }
    return out;
}

void post_selection(NodeId node, std::vector<std::uint64_t> rows) {
    vesk_reactive::post_main([node, rows = std::move(rows)] { vesk_core::list_set_selection_node(node, rows); });
}

}  // namespace vesk_pieces::detail
