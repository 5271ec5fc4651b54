/*
 * Answers questions about a list's rows from a cached build_rows result, and keeps registries of
 * layouts and row movers by node. Each query first calls refresh, which rebuilds when the layout
 * is dirty or the item count has changed, and then reads the cache, mostly under a Borrow.
 * borrowed_ counts those readers and is -1 during a rebuild. The layout registry holds weak
 * references, so the caller of new_row_layout must keep the pointer, while movers are owned by
 * their registry.
 */
#include <algorithm>

#include "vesk/core/core_state.h"
#include "vesk/core/list/list_config.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

RowLayout::Borrow::Borrow(RowLayout& l) : layout(l) {
    if (layout.borrowed_ < 0) vesk_process::fatal("vesk: row layout already mutably borrowed (core/src/list)");
    ++layout.borrowed_;
}
RowLayout::Borrow::~Borrow() { --layout.borrowed_; }

void RowLayout::refresh() {
    const std::uint64_t count = config_->row_count ? config_->row_count() : 0;
    // Only a changed count is noticed here; new section keys or flags with the same count need
    // dirty_ to be set.
    if (!dirty_ && count == built_.item_rows.size()) return;
    // Replacing built_ would pull the rows from under a reader. A section_key callback that
    // queries this same layout can end here too, since borrowed_ is then -1.
    if (borrowed_ != 0) vesk_process::fatal("vesk: row layout already borrowed (core/src/list)");
    borrowed_ = -1;
    built_ = build_rows(count, config_->section_key ? &config_->section_key : nullptr,
                        config_->row_flags());
    borrowed_ = 0;
    dirty_ = false;
}

std::optional<std::uint64_t> RowLayout::row_of_item(std::uint64_t item) {
    refresh();
    Borrow b(*this);
    if (item >= built_.item_rows.size()) return std::nullopt;
    return built_.item_rows[item];
}

std::optional<std::uint64_t> RowLayout::special_row(SpecialRow sub) {
    refresh();
    Borrow b(*this);
    for (std::size_t i = 0; i < built_.rows.size(); ++i) {
        const RowEntry& r = built_.rows[i];
        if (r.kind == RowKind::Special && r.sub == static_cast<std::uint8_t>(sub)) return i;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RowLayout::section_id_at(std::uint64_t row) {
    refresh();
    Borrow b(*this);
    // Only the header row itself matches; an item row inside the section gives none.
    auto it = std::lower_bound(built_.sections.begin(), built_.sections.end(), row,
                               [](const Section& s, std::uint64_t r) { return s.row < r; });
    if (it == built_.sections.end() || it->row != row) return std::nullopt;
    return it->id;
}

std::uint64_t RowLayout::row_count() {
    refresh();
    return built_.rows.size();
}

RowEntry RowLayout::row_at(std::uint64_t row) {
    refresh();
    Borrow b(*this);
    if (row >= built_.rows.size()) return RowEntry{};
    return built_.rows[row];
}

std::uint64_t RowLayout::first_item_row() {
    refresh();
    Borrow b(*this);
    if (!built_.item_rows.empty()) return built_.item_rows.front();
    for (std::size_t i = 0; i < built_.rows.size(); ++i) {
        const RowEntry& r = built_.rows[i];
        // With no items, the first one would go before the footer or bottom spacer. Codes from
        // Footer up are taken to lie below the items.
        if (r.kind == RowKind::Special && r.sub >= static_cast<std::uint8_t>(SpecialRow::Footer)) return i;
    }
    return built_.rows.size();
}

std::optional<RowLayout::SectionRange> RowLayout::section_range(std::uint64_t row) {
    refresh();
    Borrow b(*this);
    if (row >= built_.rows.size() || built_.rows[row].kind != RowKind::Item) return std::nullopt;
    if (built_.item_rows.empty()) return std::nullopt;
    // The offset is the number of non-item rows above, equal for the whole section, so row is item
    // plus offset within it. With headers at rows 0 and 3 and items at 1, 2 and 4, row 2 gives
    // start 1, end 2, offset 1, and row 4 gives 4, 4 and 2.
    const std::uint64_t offset = row - built_.rows[row].value;
    SectionRange range;
    if (config_->section_key) {
        auto next = std::upper_bound(built_.sections.begin(), built_.sections.end(), row,
                                     [](std::uint64_t r, const Section& s) { return r < s.row; });
        if (next == built_.sections.begin()) return std::nullopt;
        const Section& own = *(next - 1);
        range.start = own.row + 1;
        // The end is inclusive. The last section has no next header, so it ends at the last item
        // row, which leaves out a footer.
        range.end = next == built_.sections.end() ? built_.item_rows.back() : next->row - 1;
    } else {
        range.start = built_.item_rows.front();
        range.end = built_.item_rows.back();
    }
    if (range.end < range.start) vesk_process::fatal("vesk: inverted section range (core/src/list)");
    range.offset = offset;
    return range;
}

// Keeps the order and repeats of the input, and silently drops negative, out-of-range and non-item
// rows.
std::vector<std::uint64_t> RowLayout::rows_to_items(const std::vector<std::int64_t>& rows) {
    refresh();
    Borrow b(*this);
    std::vector<std::uint64_t> items;
    for (std::int64_t row : rows) {
        if (row < 0) continue;
        const auto r = static_cast<std::uint64_t>(row);
        if (r >= built_.rows.size() || built_.rows[r].kind != RowKind::Item) continue;
        items.push_back(built_.rows[r].value);
    }
    return items;
}

// Counts the items strictly above `row`: with items at rows 1, 2, 4 and 6, row 4 gives 2 and a row
// past the end gives 4.
std::uint64_t RowLayout::items_before_row(std::uint64_t row) {
    refresh();
    Borrow b(*this);
    return static_cast<std::uint64_t>(
        std::lower_bound(built_.item_rows.begin(), built_.item_rows.end(), row) - built_.item_rows.begin());
}

std::vector<RowEntry> RowLayout::rows_snapshot() {
    refresh();
    return built_.rows;
}

// --- Registries ---------------------------------------------------------------

std::shared_ptr<RowLayout> new_row_layout(NodeId list, std::shared_ptr<const ListConfig> config) {
    auto layout = std::make_shared<RowLayout>(std::move(config));
    register_row_layout(list, layout);
    return layout;
}

void register_row_layout(NodeId list, const std::shared_ptr<RowLayout>& layout) {
    CoreState& state = core_state();
    if (state.list_registry_guard != 0) vesk_process::fatal("vesk: row-layout registry already in use (core/src/list)");
    std::erase_if(state.row_layouts, [](const auto& entry) { return entry.second.expired(); });
    state.row_layouts[list] = layout;
}

std::shared_ptr<RowLayout> row_layout_for(NodeId list) {
    // Unlike registration, a lookup accepts a missing core state. Null also stands for an unknown
    // list or a layout already destroyed.
    CoreState* state = try_core_state();
    if (!state) return nullptr;
    auto it = state->row_layouts.find(list);
    return it == state->row_layouts.end() ? nullptr : it->second.lock();
}

void register_row_mover(NodeId node, RowMover mover) {
    // Callers of row_mover_for share ownership, so a mover replaced while in use stays alive until
    // they let go.
    core_state().row_movers[node] = std::make_shared<const RowMover>(std::move(mover));
}

std::shared_ptr<const RowMover> row_mover_for(NodeId node) {
    CoreState* state = try_core_state();
    if (!state) return nullptr;
    auto it = state->row_movers.find(node);
    return it == state->row_movers.end() ? nullptr : it->second;
}

}  // namespace vesk_core
