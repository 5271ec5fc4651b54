#pragma once
// In-content search fields: where a window has no toolbar search item, a
// piece registers the node that shows its search field for the window
// root current at registration (the toolbar's root override, else the main
// root), so window-level search commands find it. One node per root; a
// later registration replaces an earlier one.

#include <optional>
#include <unordered_map>

#include "vesk/core/tree/node_id.h"
#include "vesk/process/borrow_cell.h"

namespace vesk_core {

struct SearchFieldRecords {
    vesk_process::BorrowCell<std::unordered_map<NodeId, NodeId, NodeIdHash>> by_root;
};

void register_search_field(NodeId node);
// Removes the node wherever it is registered.
void unregister_search_field(NodeId node);
std::optional<NodeId> search_field_of(NodeId window_root);

}  // namespace vesk_core
