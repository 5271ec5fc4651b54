/*
 * Remembers which search field belongs to which window root, one field per root, with the latest
 * registration winning.
 */
#include "vesk/core/toolbar/search_fields.h"

#include <memory>

#include "vesk/core/core_state.h"
#include "vesk/core/toolbar/toolbar_model.h"

namespace vesk_core {
namespace {

SearchFieldRecords& records() {
    CoreState& state = core_state();
    if (!state.search_fields) state.search_fields = std::make_shared<SearchFieldRecords>();
    return *state.search_fields;
}

}  // namespace

void register_search_field(NodeId node) {
    const NodeId root = root_node();
    auto map = records().by_root.borrow_mut();
    // A field registered again under another root first loses its old entry, so no node is listed
    // for two roots.
    std::erase_if(*map, [&](const auto& entry) { return entry.second == node; });
    (*map)[root] = node;
}

void unregister_search_field(NodeId node) {
    // Looks without creating, so unregistering does nothing when the core state or the records do
    // not exist.
    CoreState* state = try_core_state();
    if (!state || !state->search_fields) return;
    std::erase_if(*state->search_fields->by_root.borrow_mut(), [&](const auto& entry) { return entry.second == node; });
}

std::optional<NodeId> search_field_of(NodeId window_root) {
    auto map = records().by_root.borrow();
    if (auto it = map->find(window_root); it != map->end()) return it->second;
    return std::nullopt;
}

}  // namespace vesk_core
