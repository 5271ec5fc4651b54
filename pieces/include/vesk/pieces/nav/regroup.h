#pragma once
// Sidebar regroup rules: whether dropping a dragged sidebar row at another
// place is a legal move into a section (its own or another), and if so
// which row moved, in front of which row it lands and into which section.
//
// The sidebar shows a header in front of every row that opens a section;
// drags report positions in that display list. The checks are pure: they
// read the section model and the application's mobility test and keep
// nothing. Every refusal carries one fixed message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/pieces/structure/sidebar_rows.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// 0 the row may not be dragged and pins its section; 2 the row keeps its
// section's sort order (it may leave the section, not move inside it); any
// other value is movable.
enum class RowMobility : std::uint8_t { Fixed = 0, Movable = 1, Sorted = 2 };

template <typename Route>
using MobilityTest = std::shared_ptr<const std::function<RowMobility(const Route&)>>;

namespace regroup_denied {
inline constexpr const char* kHeaderOrOutOfRange = "regroup denied: the row is a section header or out of range";
inline constexpr const char* kTargetOutOfRange = "regroup denied: the target is out of range";
inline constexpr const char* kNoSectionAbove = "regroup denied: no section above the first header";
inline constexpr const char* kFixedOrOutOfRange = "regroup denied: the row is fixed or out of range";
inline constexpr const char* kNoSectionStarts = "regroup denied: no section starts at that row";
inline constexpr const char* kBeforeOutsideSection = "regroup denied: the row it lands before is not in that section";
inline constexpr const char* kFixedRowHolds = "regroup denied: a fixed row holds that section";
inline constexpr const char* kSortedOrder = "regroup denied: the row keeps its section's sorted order";
}  // namespace regroup_denied

template <typename Route>
struct RegroupMove {
    Route route;
    std::optional<Route> before;  // none: the end of the section
    std::optional<std::string> section_key;
};

struct RegroupDenied {
    const char* message;
};
struct RegroupUnchanged {};

template <typename Route>
using RegroupOutcome = std::variant<RegroupDenied, RegroupUnchanged, RegroupMove<Route>>;

// One element per sidebar row in display order (headers not counted). Row
// 0 always starts a section for the rules; without its flag the rows in
// front of the first header form a leading section without header or key.
template <typename Route>
struct SectionModel {
    std::vector<Route> rows;
    std::vector<bool> section_start;
    std::vector<std::optional<std::string>> section_key;

    // From the sidebar list's records: a header makes its section id the
    // pending section key of the next route row (the same key the table's
    // section-id column gives); a header right after a header, or at the
    // very end, is dropped.
    static SectionModel from_list_rows(const std::vector<SidebarRow<Route>>& records) {
        SectionModel model;
        bool pending = false;
        std::optional<std::string> pending_key;
        for (const SidebarRow<Route>& record : records) {
            if (record.is_header()) {
                pending = true;
                pending_key = record.section_id;
                continue;
            }
            model.rows.push_back(*record.route);
            model.section_start.push_back(pending);
            model.section_key.push_back(pending ? std::move(pending_key) : std::nullopt);
            pending = false;
            pending_key.reset();
        }
        return model;
    }

    // From the flattened sidebar table: a section title at row i starts a
    // section there, keyed by the section-id column.
    template <typename Table>
    static SectionModel from_table(Table table) {
        SectionModel model;
        model.rows = std::move(table.routes);
        model.section_start.reserve(table.section_titles.size());
        for (const auto& title : table.section_titles) model.section_start.push_back(title.has_value());
        model.section_key = std::move(table.section_ids);
        return model;
    }

    std::size_t size() const { return rows.size(); }
};

namespace detail {

// A display-list entry: a header (npos) or the index of a row.
inline constexpr std::size_t kHeaderEntry = static_cast<std::size_t>(-1);

template <typename Route>
std::vector<std::size_t> display_list(const SectionModel<Route>& model) {
    std::vector<std::size_t> list;
    list.reserve(model.size() * 2);
    for (std::size_t i = 0; i < model.size(); ++i) {
        if (model.section_start[i]) list.push_back(kHeaderEntry);
        list.push_back(i);
    }
    return list;
}

inline bool is_fixed(RowMobility mobility) { return mobility == RowMobility::Fixed; }
inline bool is_sorted(RowMobility mobility) { return mobility == RowMobility::Sorted; }

}  // namespace detail

// The row-level check: `row` dragged into the section starting at
// `target`, in front of `before` (none: its end).
template <typename Route>
RegroupOutcome<Route> regroup_rows(const SectionModel<Route>& model, const MobilityTest<Route>& mobility,
                                   std::size_t row, std::size_t target, std::optional<std::size_t> before) {
    namespace denied = regroup_denied;
    const std::size_t count = model.size();
    if (row >= count || detail::is_fixed((*mobility)(model.rows[row]))) return RegroupDenied{denied::kFixedOrOutOfRange};
    if (target >= count || (target != 0 && !model.section_start[target])) return RegroupDenied{denied::kNoSectionStarts};
    std::size_t end = target + 1;
    while (end < count && !model.section_start[end]) ++end;
    if (before && (*before == row || *before < target || *before >= end)) {
        return RegroupDenied{denied::kBeforeOutsideSection};
    }
    for (std::size_t i = target; i < end; ++i) {
        if (detail::is_fixed((*mobility)(model.rows[i]))) return RegroupDenied{denied::kFixedRowHolds};
    }
    std::size_t own_start = row;
    while (own_start > 0 && !model.section_start[own_start]) --own_start;
    if (own_start == target) {
        if (detail::is_sorted((*mobility)(model.rows[row]))) return RegroupDenied{denied::kSortedOrder};
        if (row + 1 < end) {
            if (before == row + 1) return RegroupUnchanged{};
        } else if (!before) {
            return RegroupUnchanged{};
        }
    }
    RegroupMove<Route> move{model.rows[row], std::nullopt, std::nullopt};
    if (before) move.before = model.rows[*before];
    if (model.section_start[target]) move.section_key = model.section_key[target];
    return move;
}

// The display-level check: the entry at display position `from` dropped at
// position `to`, both counted before the drag.
template <typename Route>
RegroupOutcome<Route> regroup_at(const SectionModel<Route>& model, const MobilityTest<Route>& mobility,
                                 std::size_t from, std::size_t to) {
    namespace denied = regroup_denied;
    const std::vector<std::size_t> shown = detail::display_list(model);
    if (from >= shown.size() || shown[from] == detail::kHeaderEntry) return RegroupDenied{denied::kHeaderOrOutOfRange};
    if (to >= shown.size()) return RegroupDenied{denied::kTargetOutOfRange};
    const std::size_t row = shown[from];
    // The order after the drop: every position but `from`, with `from`
    // inserted at `to`.
    std::vector<std::size_t> order;
    order.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i != from) order.push_back(i);
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), from);

    std::optional<std::size_t> target;
    bool header_found = false;
    for (std::size_t k = to; k-- > 0;) {
        const std::size_t h = order[k];
        if (shown[h] != detail::kHeaderEntry) continue;
        header_found = true;
        if (h + 1 < shown.size() && shown[h + 1] != detail::kHeaderEntry) target = shown[h + 1];
        break;
    }
    if (!header_found && !shown.empty() && shown[0] != detail::kHeaderEntry) target = 0;
    if (!target) return RegroupDenied{denied::kNoSectionAbove};

    std::optional<std::size_t> before;
    if (to + 1 < order.size()) {
        const std::size_t next = shown[order[to + 1]];
        if (next != detail::kHeaderEntry) before = next;
    }
    return regroup_rows(model, mobility, row, *target, before);
}

// The sidebar list's regroup callback: on a legal move the application's
// callback hears it once; refusals and unchanged drops do nothing.
template <typename Route>
std::function<void(std::size_t, std::size_t)> sidebar_regroup_handler(
    vesk_reactive::Signal<std::vector<SidebarRow<Route>>> records, MobilityTest<Route> mobility,
    std::shared_ptr<const std::function<void(const RegroupMove<Route>&)>> on_regroup) {
    return [records, mobility = std::move(mobility), on_regroup = std::move(on_regroup)](std::size_t from,
                                                                                         std::size_t to) {
        const SectionModel<Route> model = SectionModel<Route>::from_list_rows(records.get());
        RegroupOutcome<Route> outcome = regroup_at(model, mobility, from, to);
        if (const auto* move = std::get_if<RegroupMove<Route>>(&outcome)) (*on_regroup)(*move);
    };
}

// The sidebar list's plain reorder callback: both positions must name route
// rows of the list.
template <typename Route>
std::function<void(std::size_t, std::size_t)> sidebar_reorder_handler(
    vesk_reactive::Signal<std::vector<SidebarRow<Route>>> records,
    std::shared_ptr<const std::function<void(const Route&, const Route&)>> on_reorder) {
    return [records, on_reorder = std::move(on_reorder)](std::size_t from, std::size_t to) {
        const std::vector<SidebarRow<Route>> rows = records.get();
        if (from >= rows.size() || to >= rows.size()) return;
        if (rows[from].is_header() || rows[to].is_header()) return;
        (*on_reorder)(*rows[from].route, *rows[to].route);
    };
}

}  // namespace vesk_pieces
