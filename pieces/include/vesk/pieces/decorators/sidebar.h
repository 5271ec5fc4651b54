#pragma once
// The computations behind the navigation sidebar: route keys, per-route
// flags, index sets of changed rows, and the callables the sidebar hands to
// its list and tree (row keys, parents, ids, section toggles, spacers).
//
// They are written over what they use of the navigation view's values: a
// route has `path()`; a flattened row has `is_header()`, `route()`, `key()`,
// `parent_key()` and `columns()` (a tuple of the optional texts and colours
// it shows).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/theme.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/binding.h"

namespace vesk_pieces {

template <typename Route>
std::vector<std::string> nav_route_keys(std::span<const Route> routes) {
    std::vector<std::string> keys;
    keys.reserve(routes.size());
    for (const Route& route : routes) keys.push_back(std::string(route.path()));
    return keys;
}

// One flag per route: the predicate's answer (a yes-or-no predicate), or
// true exactly where a three-way predicate answers 2.
template <typename Route, typename Predicate>
std::vector<bool> row_flags(std::span<const Route> routes, Predicate predicate) {
    using Answer = std::decay_t<std::invoke_result_t<Predicate&, const Route&>>;
    std::vector<bool> flags;
    flags.reserve(routes.size());
    for (const Route& route : routes) {
        if constexpr (std::is_same_v<Answer, bool>) {
            flags.push_back(predicate(route));
        } else {
            flags.push_back(predicate(route) == 2);
        }
    }
    return flags;
}

// The indices start..end−1 whose test holds, in increasing order.
template <typename Test>
std::vector<std::size_t> indices_where(std::size_t start, std::size_t end, Test test) {
    std::vector<std::size_t> out;
    for (std::size_t i = start; i < end; ++i) {
        if (test(i)) out.push_back(i);
    }
    return out;
}

// Every index of start..end−1 except `skip`.
std::vector<std::size_t> indices_except(std::size_t start, std::size_t end, std::size_t skip);

// f(start), …, f(end−1), allocated once; nothing is called when end ≤ start.
template <typename F>
auto collect_indexed(std::size_t start, std::size_t end, F f) {
    using T = std::decay_t<std::invoke_result_t<F&, std::size_t>>;
    std::vector<T> out;
    if (end <= start) return out;
    out.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) out.push_back(f(i));
    return out;
}

// Appends the entries in order up to the first absent one.
template <typename T, typename Range>
void collect_present_entries(std::vector<T>& into, Range&& entries) {
    for (auto&& entry : entries) {
        if (!entry) return;
        into.push_back(*std::forward<decltype(entry)>(entry));
    }
}

// Whether one column differs: texts by content, colours as theme colours;
// an absent value differs from every present one.
inline bool column_differs(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a != b; }
inline bool column_differs(const std::optional<vesk_core::ThemeColor>& a, const std::optional<vesk_core::ThemeColor>& b) {
    if (a.has_value() != b.has_value()) return true;
    return a && !(*a == *b);
}

// The row test of two flattened sidebars: row i changed when any column
// differs there, or when only one of them has a row i.
template <typename Row>
auto sidebar_row_changed(const std::vector<Row>& before, const std::vector<Row>& after) {
    return [&before, &after](std::size_t i) {
        if (i >= before.size() || i >= after.size()) return i < before.size() || i < after.size();
        return std::apply(
            [&](const auto&... a) {
                return std::apply([&](const auto&... b) { return (column_differs(a, b) || ...); }, after[i].columns());
            },
            before[i].columns());
    };
}

// A row's status: the state of the first pair for the row's path whose state
// is not 2; 2 when there is none, without a status list and for a header.
template <typename Route>
std::uint8_t sidebar_row_status(std::string_view path, bool is_header,
                                const std::optional<std::vector<std::pair<Route, std::uint8_t>>>& statuses) {
    if (is_header || !statuses) return 2;
    for (const auto& [route, state] : *statuses) {
        if (state != 2 && route.path() == path) return state;
    }
    return 2;
}

inline constexpr std::string_view kHeaderKeyPrefix = "header:";

using SectionCallback = std::function<void(std::string title, bool expanded)>;

// The tree's expansion callable: for a key "header:<title>", removes the
// title from the collapsed set when expanded or adds it when collapsed (the
// set read without subscribing), then tells the section callback. Other
// keys are ignored.
void sidebar_section_toggle(std::string_view key, bool expanded,
                            const vesk_reactive::Binding<std::set<std::string>>& collapsed,
                            const SectionCallback* on_section);

// The row's element id: the keyed "sidebar" id of its key.
vesk_core::ElementId sidebar_row_id(std::string_view key);

// A copy of a row's key, and of its section's key (none at top level).
template <typename Row>
std::string sidebar_row_key(const Row& row) {
    return std::string(row.key());
}
template <typename Row>
std::optional<std::string> sidebar_row_parent(const Row& row) {
    if (auto parent = row.parent_key()) return std::string(*parent);
    return std::nullopt;
}

// The entries of a tree row's context menu: the tree's menu callable's
// answer for the row's item, each converted; none when the key names no item.
template <typename ItemForKey, typename MenuFor, typename Convert>
auto sidebar_row_menu_entries(std::string_view key, ItemForKey item_for_key, MenuFor menu_for, Convert convert) {
    using Entry = std::decay_t<std::invoke_result_t<Convert&, const typename std::decay_t<
                                                                  decltype(menu_for(*item_for_key(key)))>::value_type&>>;
    std::vector<Entry> out;
    auto item = item_for_key(key);
    if (!item) return out;
    const auto entries = menu_for(*item);
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(convert(entry));
    return out;
}

// The empty layout-only piece framed to 20 × 20 or 16 × 16.
inline BoxedPiece sidebar_spacer_20() { return box_piece(EmptyPiece().frame(20, 20)); }
inline BoxedPiece sidebar_spacer_16() { return box_piece(EmptyPiece().frame(16, 16)); }

}  // namespace vesk_pieces
