#pragma once
// The callables a list or tree sidebar is given: what a chosen row does,
// which row is selected, whether a drag may move a row and what a drop
// does, and a row's title by key. They read the rows signal when called,
// so they always judge the rows on screen. Header rows carry no route and
// are never navigated to.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/nav_scope.h"
#include "vesk/pieces/nav/regroup.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

template <typename Route>
using SidebarRowsSignal = vesk_reactive::Signal<std::vector<SidebarRow<Route>>>;

// A row chosen in the reorderable list: the selection revision grows first
// (also when no row matches, so the list's selection is sent again), then
// the row's route is navigated to and shown.
template <typename Route>
void sidebar_activate(vesk_reactive::Signal<std::uint64_t> revision, const SidebarRowsSignal<Route>& rows,
                      const RouteStack<Route>& path, const std::string& key) {
    revision.update([](std::uint64_t& n) { ++n; });
    std::optional<SidebarRow<Route>> chosen;
    rows.with([&](const std::vector<SidebarRow<Route>>& records) {
        for (const SidebarRow<Route>& row : records) {
            if (row.key != key) continue;
            if (!row.is_header()) chosen = row;
            return;
        }
    });
    if (!chosen) return;
    navigate(route_key(*chosen->route), std::string_view(chosen->title));
    path.set(stack_for(*chosen->route));
}

// The list's selected rows: the first item row whose route is on top (the
// default route of an empty stack); header rows count for the index.
template <typename Route>
std::vector<std::uint64_t> sidebar_selection(vesk_reactive::Signal<std::uint64_t> revision,
                                             const SidebarRowsSignal<Route>& rows,
                                             const RouteStack<Route>& path) {
    vesk_reactive::track_read(revision.key());
    const std::vector<SidebarRow<Route>> records = rows.get();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].is_header()) continue;
        if (route_key(*records[i].route) == route_key(detail::top_route_tracked(path))) return {i};
    }
    return {};
}

// The guard of the reorderable list: both positions are rows, and every row
// between them, both included, is a movable item (mobility is not asked for
// headers; the first blocking row ends the check).
template <typename Route>
bool sidebar_can_move(const SidebarRowsSignal<Route>& rows, const NavReorder<Route>& reorder, std::size_t from,
                      std::size_t to) {
    const std::vector<SidebarRow<Route>> records = rows.get_untracked();
    if (from >= records.size() || to >= records.size()) return false;
    for (std::size_t k = std::min(from, to); k <= std::max(from, to); ++k) {
        if (records[k].is_header()) return false;
        if (reorder.mobility && (*reorder.mobility)(*records[k].route) == 0) return false;
    }
    return true;
}

// The guard of the reorderable list in regroup mode: the rows on screen
// judged by the regroup rules; a refusal denies, a move or an unchanged
// drop allows. The plan is not kept: the list's move callable asks again.
template <typename Route>
bool sidebar_move(const SidebarRowsSignal<Route>& rows, const MobilityTest<Route>& mobility, std::size_t from,
                  std::size_t to) {
    const SectionModel<Route> sections = SectionModel<Route>::from_list_rows(rows.get_untracked());
    return !std::holds_alternative<RegroupDenied>(regroup_at(sections, mobility, from, to));
}

// What the reorderable list does with a drop its guard allowed, told the
// positions before the drag. Reorder mode: the routes of the two rows, when
// both are items, go to `on_move`. Regroup mode: the rules are asked again
// over the rows on screen and a move reaches `on_regroup`; an unchanged
// drop calls nothing.
template <typename Route>
std::shared_ptr<const std::function<void(std::uint64_t, std::uint64_t)>> sidebar_list_on_move(
    const SidebarRowsSignal<Route>& rows, const NavReorder<Route>& reorder) {
    std::function<void(std::size_t, std::size_t)> move;
    if (reorder.mode == NavReorderMode::Regroup) {
        if (reorder.on_regroup) move = sidebar_regroup_handler<Route>(rows, regroup_mobility(reorder), reorder.on_regroup);
    } else if (reorder.on_move) {
        move = sidebar_reorder_handler<Route>(
            rows, std::make_shared<const std::function<void(const Route&, const Route&)>>(
                      [on_move = reorder.on_move](const Route& moved, const Route& target) { (*on_move)(moved, target); }));
    }
    return std::make_shared<const std::function<void(std::uint64_t, std::uint64_t)>>(
        [move = std::move(move)](std::uint64_t from, std::uint64_t to) {
            if (move) move(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
        });
}

// The sections tree's selection: the first item row among the keys is
// navigated to and shown, then the after-selection callable runs.
template <typename Route>
void sidebar_select(const SidebarRowsSignal<Route>& rows, const RouteStack<Route>& path,
                    const std::shared_ptr<const std::function<void()>>& after_select,
                    const std::vector<std::string>& keys) {
    std::optional<SidebarRow<Route>> chosen;
    rows.with([&](const std::vector<SidebarRow<Route>>& records) {
        for (const SidebarRow<Route>& row : records) {
            if (!row.is_header() && std::find(keys.begin(), keys.end(), row.key) != keys.end()) {
                chosen = row;
                return;
            }
        }
    });
    if (!chosen) return;
    navigate(route_key(*chosen->route), std::string_view(chosen->title));
    path.set(stack_for(*chosen->route));
    if (after_select) (*after_select)();
}

// A row's title by key; the empty text when no row has the key.
template <typename Route>
std::string sidebar_row_title(const SidebarRowsSignal<Route>& rows, const std::string& key) {
    return rows.with([&](const std::vector<SidebarRow<Route>>& records) {
        for (const SidebarRow<Route>& row : records)
            if (row.key == key) return row.title;
        return std::string();
    });
}

}  // namespace vesk_pieces
