// Tree access functions of lists, the row update driver, row actions and
// the translation of row events.

#include <fmt/format.h>

#include <unordered_map>

#include "vesk/core/core_state.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_core {

using vesk_process::Err;

// Puts free functions over the tree's list operations and adds the logic that runs the list's
// configured callbacks around them. A list needs a registered config first; without one, a row
// update changes nothing. list_update_rows diffs two key snapshots and sends either a reload or
// row operations, and in the second case has the bound cells rebound and remeasured. Callers speak
// in item indices while the native list speaks in display rows, so moves and incoming row events
// go through the list's RowLayout when there is one.
void list_register(NodeId list, ListConfig config) {
    auto shared = std::make_shared<const ListConfig>(std::move(config));
    with_tree([&](ElementTree& t) { t.register_list(list, shared); });
}

std::shared_ptr<const ListConfig> tree_list_config(NodeId list) {
    return with_tree([&](ElementTree& t) { return t.list_config(list); });
}

void tree_list_reload(NodeId list) {
    with_tree([&](ElementTree& t) { t.list_reload(list); });
}

void list_scroll_to_end(NodeId list, bool animated) {
    // With has_item false the target is the end of the list, and the item 0 is not read.
    with_tree([&](ElementTree& t) { t.list_scroll_to(list, false, 0, 0, animated); });
}

void scroll_node_to(NodeId list, std::uint64_t item, std::uint8_t alignment, bool animated) {
    with_tree([&](ElementTree& t) { t.list_scroll_to(list, true, item, alignment, animated); });
}

void list_set_selection_node(NodeId list, const std::vector<std::uint64_t>& items) {
    with_tree([&](ElementTree& t) { t.list_set_selection(list, items); });
}

void list_set_flag_node(NodeId list, bool value) {
    with_tree([&](ElementTree& t) { t.list_set_flag(list, value); });
}

void tree_row_shape(NodeId cell, std::uint8_t option, const std::optional<RowShape>& shape) {
    (void)option;
    (void)shape;
    with_tree([&](ElementTree& t) { (void)t.contains(cell); });
}

// Both snapshots become row keys under the same flags, so the diff compares like with like. Its
// operations must count display rows, since list_apply_ops sends them on unshifted.
RowUpdateOutcome list_update_rows(NodeId list, const RowSnapshot& before, const RowSnapshot& after) {
    auto config = tree_list_config(list);
    if (!config) return RowUpdateOutcome::Unchanged;
    const RowFlags flags = config->row_flags();
    const auto old_keys = row_keys_of(before.item_keys, before.section_keys ? &*before.section_keys : nullptr, flags);
    const auto new_keys = row_keys_of(after.item_keys, after.section_keys ? &*after.section_keys : nullptr, flags);
    const RowDiff diff = keyed_row_diff(old_keys, new_keys);
    // A reload ends the update here: the native list is told to load its rows again, so the bound
    // cells are not rebound one by one.
    if (diff.reset) {
        tree_list_reload(list);
        return RowUpdateOutcome::Reloaded;
    }
    RowUpdateOutcome outcome = RowUpdateOutcome::Unchanged;
    if (!diff.ops.empty()) {
        with_tree([&](ElementTree& t) { t.list_apply_ops(list, diff.ops); });
        outcome = RowUpdateOutcome::OpsApplied;
    }
    // Runs even when the diff has no operations: equal keys say nothing about the rows' content.
    // After an insert, a kept row also has a new index to pass to its cell.
    rebind_cells_after_update(list);
    return outcome;
}

// Works in three stages: copy the config and bound cells out of the tree, run the callbacks
// outside with_tree, then enter the tree again to measure. The shared pointer keeps the config
// alive even if a callback registers the list anew.
void rebind_cells_after_update(NodeId list) {
    auto found = with_tree([&](ElementTree& t) {
        std::optional<std::pair<std::shared_ptr<const ListConfig>, std::vector<BoundCell>>> out;
        if (auto config = t.list_config(list)) out.emplace(config, t.bound_list_cells(list));
        return out;
    });
    if (!found || found->second.empty()) return;
    const ListConfig& config = *found->first;
    std::vector<BoundCell>& cells = found->second;

    // Several cells can carry one key, so each key maps to all their positions. Cell keys 7, 9, 7
    // give 7 -> {0, 2}, and both cells receive the row's index.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_key;
    for (std::size_t i = 0; i < cells.size(); ++i) by_key[cells[i].key].push_back(i);
    std::vector<std::optional<std::uint64_t>> index(cells.size());
    auto assign = [&](std::uint64_t key, std::uint64_t value) {
        auto it = by_key.find(key);
        if (it == by_key.end()) return;
        for (std::size_t i : it->second) index[i] = value;
    };
    if (auto layout = row_layout_for(list)) {
        const std::vector<RowEntry> rows = layout->rows_snapshot();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const RowEntry& e = rows[row];
            if (e.kind == RowKind::Item) {
                assign(config.item_key(e.value), e.value);
            } else if (e.kind == RowKind::Special) {
                // The 0 only marks the cell as still present: special rows are not rebound below,
                // but they are remeasured.
                assign(kSpecialRowKeyBase + e.sub, 0);
            } else if (e.kind == RowKind::SectionHeader) {
                assign(layout->section_id_at(row).value_or(0), e.value);
            }
        }
    } else {
        const std::uint64_t count = config.row_count ? config.row_count() : 0;
        for (std::uint64_t i = 0; i < count; ++i) assign(config.item_key(i), i);
    }
    std::vector<ViewRef> collected;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // No row has this cell's key any more, so there is no index to bind it to and no reason to
        // measure it.
        if (!index[i]) continue;
        if ((cells[i].kind == kCellItem || cells[i].kind == kCellSectionHeader) && cells[i].rebind) {
            cells[i].rebind(*index[i]);
        }
        collected.push_back(cells[i].handle);
    }
    // The reactive turn comes before measuring, so that the heights reflect what the rebinding
    // changed.
    if (CoreState* s = try_core_state(); s && s->reactive.run_turn) s->reactive.run_turn();
    with_tree([&](ElementTree& t) {
        for (const ViewRef& cell : collected) t.remeasure_list_cell(list, cell);
    });
}

// --- Row actions ------------------------------------------------------------------

vesk_process::Status<std::string_view> list_delete_row(NodeId list, std::uint64_t row) {
    auto config = tree_list_config(list);
    if (!config) return Err(std::string_view("no list at this node"));
    if (!config->can_delete) return Err(std::string_view("list is not deletable"));
    if (row >= config->row_count()) return Err(std::string_view("row index out of bounds"));
    if (!config->can_delete(row)) return Err(std::string_view("delete denied by the guard"));
    // The guard has agreed by now. The reload follows the callback, so the native list asks for
    // its rows after the data has changed.
    if (config->on_delete) config->on_delete(row);
    tree_list_reload(list);
    return vesk_process::Unit{};
}

vesk_process::Result<std::uint64_t, std::string> list_move_row(NodeId list, std::uint64_t from,
                                                                std::uint64_t to) {
    // A mover registered for the list takes over the whole move, including its own checks and
    // result.
    if (auto mover = row_mover_for(list)) return (*mover)(from, to);
    auto config = tree_list_config(list);
    if (!config) return Err(std::string("no list at this node"));
    if (!config->move_target) return Err(std::string("list is not reorderable"));
    const std::uint64_t count = config->row_count();
    if (from >= count || to >= count) return Err(std::string("row index out of bounds"));

    std::optional<RowLayout::SectionRange> range;
    if (auto layout = row_layout_for(list)) {
        if (auto from_row = layout->row_of_item(from)) {
            range = layout->section_range(*from_row);
            if (range) {
                // Keeps the target inside the dragged row's section. With rows 7 to 9 and offset
                // 2, a target in row 15 is held at row 9, which is item 7. A target without a row
                // counts as the section's end.
                const std::uint64_t target = layout->row_of_item(to).value_or(range->end);
                to = std::clamp(target, range->start, range->end) - range->offset;
            }
        }
    }
    std::int64_t h = config->move_target(from, to);
    if (h < 0) return Err(std::string("reorder denied by the guard"));
    // The callback may answer with another position than asked for. A negative one refuses the
    // move, and one past the end becomes the last item, so the section has to be checked again.
    std::uint64_t accepted = std::min(static_cast<std::uint64_t>(h), count - 1);
    if (range && (accepted + range->offset < range->start || accepted + range->offset > range->end)) {
        return Err(std::string("reorder would leave the row's section"));
    }
    if (accepted != from && config->on_move) config->on_move(from, accepted);
    tree_list_reload(list);
    return accepted;
}

vesk_process::Result<std::string, std::string> list_swipe_row(NodeId list, std::uint64_t row,
                                                               std::uint8_t edge, std::uint64_t action,
                                                               std::optional<std::string_view> expected) {
    auto config = tree_list_config(list);
    if (!config) return Err(std::string("no list at this node"));
    if (!config->swipe_actions) return Err(std::string("list has no swipe actions"));
    if (row >= config->row_count()) return Err(std::string("row index out of bounds"));
    const std::vector<SwipeAction> offer = config->swipe_actions(row, edge);
    if (action >= offer.size()) return Err(std::string("no such action in this row's offer"));
    // The offer is asked for at press time and may differ from what the caller saw. With "Archive"
    // and "Delete" on offer, action 1 with "Archive" expected is refused before on_swipe runs.
    if (expected && *expected != offer[action].label) {
        return Err(fmt::format("the offer holds {}, expected {} — not pressed", offer[action].label, *expected));
    }
    std::string label = offer[action].label;
    if (config->on_swipe) config->on_swipe(row, edge, action);
    return label;
}

// --- Event translation --------------------------------------------------------------

std::optional<NodeEvent> translate_list_event(NodeId list, NodeEvent event) {
    if (!is_list_row_event(event)) return event;
    auto layout = row_layout_for(list);
    if (!layout) return event;
    if (auto* multi = event.get_if<event::SelectionSetChanged>()) {
        std::vector<std::int64_t> rows;
        for (std::uint64_t row : multi->indices) {
            // The layout takes signed rows, so a larger index is dropped instead of turning
            // negative.
            if (row <= static_cast<std::uint64_t>(INT64_MAX)) rows.push_back(static_cast<std::int64_t>(row));
        }
        multi->indices = layout->rows_to_items(rows);
        return event;
    }
    std::uint64_t* index = nullptr;
    if (auto* selected = event.get_if<event::Selected>()) {
        // A cleared selection stays cleared.
        if (selected->index == kNoIndex) return event;
        index = &selected->index;
    } else {
        // Relies on is_list_row_event letting through only the three event kinds handled here; a
        // further kind needs its own branch.
        index = &event.get_if<event::RowActivated>()->index;
    }
    const RowEntry e = layout->row_at(*index);
    // Headers, spacers and other rows without an item yield no event at all, so listeners see item
    // indices only.
    if (e.kind != RowKind::Item) return std::nullopt;
    *index = e.value;
    return event;
}

}  // namespace vesk_core
