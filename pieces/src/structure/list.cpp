// The list piece's helpers that do not depend on the item type.

#include "vesk/pieces/structure/list.h"

#include <unordered_map>

#include "vesk/process/log.h"

namespace vesk_pieces::detail {

// Reads each label once, so the resolved actions hold a snapshot of the text, in the order given.
std::vector<vesk_core::SwipeAction> resolve_swipe_actions(std::vector<ListSwipeAction> actions) {
    std::vector<vesk_core::SwipeAction> out;
    out.reserve(actions.size());
    for (ListSwipeAction& a : actions) {
        ResolvedSwipeAction resolved{a.label.get(), a.icon, a.tint, a.style, a.option};
        // Copied out first, because the whole resolved action, its own label included, moves into
        // the std::any on the next line.
        std::string label = resolved.label;
        out.push_back(vesk_core::SwipeAction{std::move(label), std::any(std::move(resolved))});
    }
    return out;
}

// Takes the rows by value and moves them into the posted closure, since the caller's vector may be
// gone when it runs.
void post_selection(NodeId node, std::vector<std::uint64_t> rows) {
    vesk_reactive::post_main([node, rows = std::move(rows)] { vesk_core::list_set_selection_node(node, rows); });
}

// Remembers the first row of each key and stops at the first repeat, so keys {5, 7, 7, 5} give
// rows 1 and 2. An empty result means all keys differ.
std::optional<std::pair<std::uint64_t, std::uint64_t>> repeated_key_rows(const std::vector<std::uint64_t>& keys) {
    std::unordered_map<std::uint64_t, std::uint64_t> first_row;
    first_row.reserve(keys.size());
    for (std::uint64_t row = 0; row < keys.size(); ++row) {
        const auto [at, fresh] = first_row.emplace(keys[row], row);
        if (!fresh) return std::make_pair(at->second, row);
    }
    return std::nullopt;
}

void report_repeated_keys(NodeId node, const std::vector<std::uint64_t>& keys, bool& reported) {
    const auto rows = repeated_key_rows(keys);
    if (!rows) {
        reported = false;
        return;
    }
    // The caller's flag lets one warning through per spell of repeated keys; a call that finds
    // distinct keys clears it, so a later repeat is logged again.
    if (std::exchange(reported, true)) return;
    VESK_WARN("vesk_pieces::structure",
              "list {}: rows {} and {} have the same key; rows are told apart by key, so the list reloads whole on "
              "every change and a selection or scroll position kept by key goes to row {}",
              vesk_core::to_string(node), rows->first, rows->second, rows->first);
}

}  // namespace vesk_pieces::detail
