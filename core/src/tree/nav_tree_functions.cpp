/*
 * Keeps per-node navigation values and sidebar toggle counts in the core state, and sends new rows
 * to a sidebar as a single update to its node. An unset value has no entry, so it reads back as
 * nullopt and differs from a stored 0.
 */
#include "vesk/core/tree/nav_tree_functions.h"

#include <any>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"

namespace vesk_core {

void tree_set_node_value(NodeId node, std::optional<std::int64_t> value) {
    CoreState& state = core_state();
    if (value) {
        state.node_values[node] = *value;
    } else {
        state.node_values.erase(node);
    }
}

std::optional<std::int64_t> tree_node_value(NodeId node) {
    const CoreState& state = core_state();
    if (auto found = state.node_values.find(node); found != state.node_values.end()) return found->second;
    return std::nullopt;
}

void tree_request_sidebar_toggle(NodeId node, ToggleRequest request) {
    // Looking the node up creates its count at 0. The count never drops below that: two raises and
    // one other request leave 1, and a request to lower at 0 is ignored.
    std::int64_t& count = core_state().sidebar_toggle_requests[node];
    if (request == ToggleRequest::Raise) {
        ++count;
    } else if (count > 0) {
        --count;
    }
}

std::int64_t tree_sidebar_toggle_requests(NodeId node) {
    const CoreState& state = core_state();
    if (auto found = state.sidebar_toggle_requests.find(node); found != state.sidebar_toggle_requests.end())
        return found->second;
    return 0;
}

void sidebar_rows_update(NodeId sidebar, std::optional<std::vector<std::uint32_t>> changed_rows, bool keyed,
                         const std::vector<std::string>& route_keys, NavMenuRows rows,
                         std::optional<std::uint32_t> selection) {
    // Without keyed the model carries an empty key list, whatever route_keys holds.
    NavMenuModel model{std::move(rows), keyed ? route_keys : std::vector<std::string>{}, std::move(changed_rows)};
    NavMenuUpdate update = selection ? NavMenuUpdate{NavMenuUpdate::SelectedModel{std::move(model), *selection}}
                                     : NavMenuUpdate{NavMenuUpdate::Model{std::move(model)}};
    tree_update_node(sidebar, std::any(std::move(update)), false);
    // Runs after the update is handed over, so events and then callbacks it queued are handled
    // before this returns.
    pump_events();
    drain_posted_callbacks();
}

}  // namespace vesk_core
