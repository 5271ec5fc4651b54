/*
 * Keeps at most one reorder check per menu in a table that each thread has for itself, so a check
 * set on one thread is not found from another.
 */
#include "vesk/core/tree/nav_reorder_checks.h"

#include <unordered_map>
#include <utility>

namespace vesk_core {
namespace {

std::unordered_map<NodeId, NavReorderCheck, NodeIdHash>& checks() {
    thread_local std::unordered_map<NodeId, NavReorderCheck, NodeIdHash> table;
    return table;
}

}  // namespace

void tree_set_nav_reorder_check(NodeId menu, NavReorderCheck check) {
    if (check) {
        checks()[menu] = std::move(check);
    } else {
        checks().erase(menu);
    }
}

std::optional<NavReorderVerdict> tree_nav_reorder_check(NodeId menu, std::uint64_t from, std::uint64_t to) {
    NavReorderCheck check;
    // Copied out first, so the running check may replace or clear this menu's entry.
    if (auto found = checks().find(menu); found != checks().end()) check = found->second;
    if (!check) return std::nullopt;
    return (*check)(from, to);
}

}  // namespace vesk_core
