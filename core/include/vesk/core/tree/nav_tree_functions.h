#pragma once
// What navigation views ask of the element tree besides the node
// operations: the one optional value a nav node carries (the selected
// sidebar row), the counted request that its sidebar toggle be shown, and
// the rows update of a sidebar menu assembled from the row columns.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/props.h"

namespace vesk_core {

// Sets (or, with none, clears) the node's single optional value.
void tree_set_node_value(NodeId node, std::optional<std::int64_t> value);
std::optional<std::int64_t> tree_node_value(NodeId node);

enum class ToggleRequest : bool { Withdraw, Raise };
// Raises or lowers by one the count of requests that the node's sidebar
// toggle be shown; it never goes below 0.
void tree_request_sidebar_toggle(NodeId node, ToggleRequest request);
std::int64_t tree_sidebar_toggle_requests(NodeId node);

// Sends the sidebar node its rows: only the changed rows when they are
// given, else a full reload; the entry keys are the route keys when the
// rows are keyed, else empty. The selection picks the update's form. Then
// pumps.
void sidebar_rows_update(NodeId sidebar, std::optional<std::vector<std::uint32_t>> changed_rows, bool keyed,
                         const std::vector<std::string>& route_keys, NavMenuRows rows,
                         std::optional<std::uint32_t> selection);

}  // namespace vesk_core
