#pragma once
// The per-list state the tree keeps for a registered "vesk.list" node: its
// configuration, its display rows, and one record per native cell.

#include <memory>
#include <optional>
#include <unordered_map>

#include "vesk/core/list/list_config.h"
#include "vesk/core/tree/tree.h"

namespace vesk_core::detail {

struct CellRecord {
    std::optional<double> offered_width;
    std::optional<double> measured_width;
    std::optional<double> height;
    NodeId cell;
    OwnerKey owner;
    std::function<void(std::uint64_t)> rebind;
    std::uint64_t key = 0;
    bool bound = true;
    bool changed = false;  // content invalidated: element ids stay set aside
    std::uint8_t kind = kCellItem;
    ViewRef handle;
};

// Cell class: item rows, section headers, special rows.
inline int cell_class(std::uint8_t kind) { return kind == kCellItem ? 0 : kind == kCellSectionHeader ? 1 : 2; }

class ListState final : public CellHost {
public:
    std::shared_ptr<const ListConfig> config;
    std::shared_ptr<RowLayout> layout;
    std::unordered_map<const View*, CellRecord> cells_by_handle;
    bool was_empty = true;
    bool list_has_view = false;

    std::vector<Cell> cells() const override {
        std::vector<Cell> out;
        out.reserve(cells_by_handle.size());
        for (const auto& [key, r] : cells_by_handle) out.push_back(Cell{r.owner, r.cell, r.handle, r.bound, r.kind});
        return out;
    }
    bool has_empty_state_row() const override { return config && config->build_empty; }
    std::optional<ListCellProps> cell_props(std::uint8_t kind) const override;
    CellRecord* record(const ViewRef& handle) {
        auto it = cells_by_handle.find(handle.get());
        return it == cells_by_handle.end() ? nullptr : &it->second;
    }
};

// The cell layout a new cell of `kind` gets in a list (with or without a
// native view of its own).
ListCellProps list_cell_props(const ListConfig* config, bool list_has_view, std::uint8_t kind);

}  // namespace vesk_core::detail
