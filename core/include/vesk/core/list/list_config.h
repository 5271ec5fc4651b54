#pragma once
// What a "vesk.list" node is registered with, and the records built from it.
//
// The native list owns the scrolling widget and recycles its row widgets;
// the tree supplies the rows' count, identity and content through the
// callbacks of ListCallbacks, built from the list's ListConfig. Indices
// passed to ListConfig callbacks are item indices (positions in the
// caller's item sequence); ListCallbacks entries take display rows.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "vesk/core/list/row_diff.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/owner_key.h"
#include "vesk/process/result.h"

namespace vesk_core {

// The content built under a cell: the reactive owner it was built under
// and a callback that re-points it at another item (or section) index when
// the native list reuses the cell.
struct RowContent {
    OwnerKey owner;
    std::function<void(std::uint64_t index)> rebind;
};

// One offered swipe action. The tree reads only the label (automation
// compares and returns it); the rest belongs to the list piece and the
// toolkit.
struct SwipeAction {
    std::string label;
    std::any details;
};

using RowBuilder = std::function<RowContent(std::uint64_t index, NodeId cell)>;
using SpecialRowBuilder = std::function<RowContent(NodeId cell)>;

struct ListConfig {
    // 0 every row is row_height high, 1 rows are measured.
    std::uint8_t row_height_mode = 0;
    double row_height = 44;
    std::function<std::uint64_t()> row_count;
    std::function<std::uint64_t(std::uint64_t item)> item_key;
    RowBuilder build_row;
    // Reorder guard (accepted target, negative refuses), with on_move.
    std::function<std::int64_t(std::uint64_t from, std::uint64_t to)> move_target;
    std::function<void(std::uint64_t from, std::uint64_t to)> on_move;
    // Delete guard; its presence makes the list deletable. With on_delete.
    std::function<bool(std::uint64_t item)> can_delete;
    std::function<void(std::uint64_t item)> on_delete;
    std::function<std::vector<SwipeAction>(std::uint64_t item, std::uint8_t edge)> swipe_actions;
    std::function<void(std::uint64_t item, std::uint8_t edge, std::uint64_t action)> on_swipe;
    // Its presence turns sections on.
    SectionKeyFn section_key;
    RowBuilder build_section_header;  // (first item of the section, cell)
    double top_spacer = 0;            // 0 or less: no such row
    double inset_leading = 0;
    double bottom_spacer = 0;
    double inset_trailing = 0;
    SpecialRowBuilder build_header;
    SpecialRowBuilder build_footer;
    SpecialRowBuilder build_empty;  // shown only while row_count is 0
    bool report_visible_range = false;
    bool report_scroll_reset = false;

    RowFlags row_flags() const {
        return RowFlags{top_spacer > 0, static_cast<bool>(build_header),
                        static_cast<bool>(build_empty), static_cast<bool>(build_footer),
                        bottom_spacer > 0};
    }
    // Whether display rows differ from items (and a RowLayout is kept).
    bool needs_row_layout() const { return static_cast<bool>(section_key) || row_flags().any(); }
};

// The display rows of a list, rebuilt lazily: when marked dirty (reload,
// applied operations, a performed reorder) or when row_count changed.
// Callbacks of the native list hold it while the tree is not taken, so it
// keeps its own borrow flag; a refresh during a query is a fatal error.
class RowLayout {
public:
    explicit RowLayout(std::shared_ptr<const ListConfig> config) : config_(std::move(config)) {}

    void mark_dirty() { dirty_ = true; }
    bool is_dirty() const { return dirty_; }
    const ListConfig& config() const { return *config_; }

    std::optional<std::uint64_t> row_of_item(std::uint64_t item);
    std::optional<std::uint64_t> special_row(SpecialRow sub);
    std::optional<std::uint64_t> section_id_at(std::uint64_t row);
    std::uint64_t row_count();
    RowEntry row_at(std::uint64_t row);
    // The row of item 0; with no items the first footer or bottom spacer
    // row, or the row count when there is none.
    std::uint64_t first_item_row();
    struct SectionRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t offset = 0;  // row − item index inside the range
    };
    // The rows an item row may be reordered within: its section, or every
    // item row when the list has no sections.
    std::optional<SectionRange> section_range(std::uint64_t row);
    // Items of display rows; rows past the end and non-item rows dropped.
    std::vector<std::uint64_t> rows_to_items(const std::vector<std::int64_t>& rows);
    // Items whose row lies before `row` (a lower bound over item rows).
    std::uint64_t items_before_row(std::uint64_t row);
    std::vector<RowEntry> rows_snapshot();

private:
    void refresh();
    struct Borrow {
        explicit Borrow(RowLayout& l);
        ~Borrow();
        RowLayout& layout;
    };

    std::shared_ptr<const ListConfig> config_;
    BuiltRows built_;
    bool dirty_ = true;
    int borrowed_ = 0;
};

// Row-layout registry: weak, keyed by the list node.
std::shared_ptr<RowLayout> new_row_layout(NodeId list, std::shared_ptr<const ListConfig> config);
void register_row_layout(NodeId list, const std::shared_ptr<RowLayout>& layout);
std::shared_ptr<RowLayout> row_layout_for(NodeId list);

// Row movers: pieces whose rows are no "vesk.list" (the navigation menu)
// answer reorders of their rows themselves.
using RowMoveResult = vesk_process::Result<std::uint64_t, std::string>;
using RowMover = std::function<RowMoveResult(std::uint64_t from, std::uint64_t to)>;
void register_row_mover(NodeId node, RowMover mover);
std::shared_ptr<const RowMover> row_mover_for(NodeId node);

struct ScrolledRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    double remaining = 0;  // scroll distance left below the visible area
};

// What a native list calls; entries that the config leaves out are empty.
struct ListCallbacks {
    std::function<std::uint64_t()> row_count;                          // 0
    std::function<std::uint64_t(std::uint64_t)> row_key;               // 1
    std::function<void(std::uint64_t, const ViewRef&)> bind;           // 2
    std::function<void(std::uint64_t, const ViewRef&)> bind_hidden;    // 3
    std::function<void(const ViewRef&)> unbind;                        // 4
    std::function<void(const ViewRef&)> release;                       // 5
    std::function<bool(const ViewRef&, double)> measure;               // 6
    std::function<double(const ViewRef&)> cell_height;                 // 7
    std::function<void(std::uint64_t, std::uint64_t, double)> range_changed;  // 8
    std::function<void(const ScrolledRange&)> scrolled;                // 9
    std::function<void()> scroll_reset;                                // 10
    std::function<bool(std::uint64_t)> is_special_row;                 // 11
    std::function<bool(std::uint64_t)> is_section_header;              // 12
    std::function<std::int64_t(std::uint64_t, std::uint64_t)> move_target;  // 13
    std::function<void(std::uint64_t, std::uint64_t)> move;            // 14
    std::function<bool(std::uint64_t)> can_delete;                     // 15
    std::function<void(std::uint64_t)> remove;                         // 16
    std::function<std::vector<SwipeAction>(std::uint64_t, std::uint8_t)> swipe_actions;  // 17
    std::function<void(std::uint64_t, std::uint8_t, std::uint64_t)> swipe;  // 18
};

std::shared_ptr<ListCallbacks> build_list_callbacks(NodeId list,
                                                    std::shared_ptr<const ListConfig> config,
                                                    std::shared_ptr<RowLayout> layout);

// Cell kinds: the special rows' sub-kinds, then item rows and headers.
inline constexpr std::uint8_t kCellItem = 5;
inline constexpr std::uint8_t kCellSectionHeader = 6;

}  // namespace vesk_core

namespace vesk_core {

// What the tree sends to a list's native view (Toolkit::update_view with
// kind "vesk.list").
struct ListUpdate {
    struct Reload {};
    struct ApplyOps { std::vector<RowOp> ops; };
    struct RowHeight { ViewRef cell; double height = 0; };
    struct ScrollToEnd {};
    struct ScrollToRow { std::uint64_t row = 0; };
    struct SetSelection { std::vector<std::uint64_t> rows; };
    struct Flag { bool value = false; };
    std::variant<Reload, ApplyOps, RowHeight, ScrollToEnd, ScrollToRow, SetSelection, Flag> value;
};

}  // namespace vesk_core
