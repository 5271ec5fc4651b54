#pragma once
// Tree access functions of lists, the row update driver, the row actions
// automation drives, and the translation of row events into item events.
// Each function opens its own tree accesses; none may be called while the
// tree is taken.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/list/list_config.h"
#include "vesk/core/list/row_shape.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/process/result.h"

namespace vesk_core {

void list_register(NodeId list, ListConfig config);
std::shared_ptr<const ListConfig> tree_list_config(NodeId list);
void tree_list_reload(NodeId list);
void list_scroll_to_end(NodeId list, bool animated);
void scroll_node_to(NodeId list, std::uint64_t item, std::uint8_t alignment, bool animated);
void list_set_selection_node(NodeId list, const std::vector<std::uint64_t>& items);
void list_set_flag_node(NodeId list, bool value);
// The row shape of a list cell, with the list's option byte. This tree
// keeps no row shapes: the call is one access and its pump.
void tree_row_shape(NodeId cell, std::uint8_t option, const std::optional<RowShape>& shape);

// The item keys (and, for a list with sections, one section key per item)
// of a list's state, as the list piece passes them.
struct RowSnapshot {
    std::vector<std::uint64_t> item_keys;
    std::optional<std::vector<std::uint64_t>> section_keys;
};

enum class RowUpdateOutcome : std::uint8_t { Unchanged = 0, OpsApplied = 1, Reloaded = 2 };

// Diffs the display rows of `before` and `after`, sends the operations or a
// reload to the native list, then re-points every bound cell at the row that
// now carries its key (not after a reload, which rebinds every row).
RowUpdateOutcome list_update_rows(NodeId list, const RowSnapshot& before, const RowSnapshot& after);
void rebind_cells_after_update(NodeId list);

// Row actions; refusals leave the list untouched.
vesk_process::Status<std::string_view> list_delete_row(NodeId list, std::uint64_t row);
vesk_process::Result<std::uint64_t, std::string> list_move_row(NodeId list, std::uint64_t from,
                                                                std::uint64_t to);
vesk_process::Result<std::string, std::string> list_swipe_row(NodeId list, std::uint64_t row,
                                                               std::uint8_t edge, std::uint64_t action,
                                                               std::optional<std::string_view> expected);

// Row events (6 single selection, 7 activation, 10 multi-selection) of a
// list with display rows become item events; none drops the event.
std::optional<NodeEvent> translate_list_event(NodeId list, NodeEvent event);
// Whether translate_list_event may change the event: the sink hands every
// other kind on without the round trip.
inline bool is_list_row_event(const NodeEvent& event) {
    return event.is<event::Selected>() || event.is<event::RowActivated>() || event.is<event::SelectionSetChanged>();
}

}  // namespace vesk_core
