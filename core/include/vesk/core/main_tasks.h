#pragma once
// Main-thread tasks (the executor in present/ui_tasks.h) and the record of
// which node belongs to which window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

// Records that `node` belongs to `window`; a node has one entry, the
// newest registration last.
void register_for_window(NodeId node, NodeId window);
void unregister_from_window(NodeId node);
// The node registered last for the window.
std::optional<NodeId> last_registered_for_window(NodeId window);

}  // namespace vesk_core
