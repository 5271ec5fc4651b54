#pragma once
// The effects that keep a navigation view's sidebar in step with its
// destinations, which may change while the view is shown (dynamic groups
// read signals): the rows themselves (routes, titles, keys, the pages of
// routes that left the sidebar, the sidebar node's rows and selection), the
// row records of a list or tree sidebar, the open sections of a tree
// sidebar, and the per-row progress and marks.
//
// Each compares with what it saw last and does nothing when unchanged;
// everything it writes or sends happens untracked. None holds a cell across
// `nav_gate_effect`, the default-route chooser or an application callable.

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/core/tree/nav_tree_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_menu.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

template <typename Route>
struct SidebarRowsState {
    using Chooser = std::shared_ptr<const std::function<std::optional<Route>(const std::vector<Route>&)>>;
    using RouteTest = std::shared_ptr<const std::function<bool(const Route&)>>;

    std::shared_ptr<const NavModel<Route>> model;
    std::shared_ptr<NavPageHost<Route>> host;
    std::shared_ptr<std::vector<std::string>> row_keys = std::make_shared<std::vector<std::string>>();
    vesk_reactive::Signal<std::uint64_t> revision{std::uint64_t{0}};
    std::optional<vesk_reactive::Signal<std::uint64_t>> second_revision;  // bumped only when present
    Chooser chooser;
    RouteTest keep_page_predicate;
    bool keyed = false;  // the sidebar's entry keys are sent
    // What the sidebar node was sent last, so that a change of row contents
    // only refreshes the changed rows.
    std::shared_ptr<std::optional<NavRows<Route>>> sent = std::make_shared<std::optional<NavRows<Route>>>();
};

namespace detail {

inline void send_sidebar(NodeId sidebar, vesk_core::NavMenuUpdate update) {
    vesk_core::tree_update_node(sidebar, std::any(std::move(update)), false);
    vesk_core::pump_events();
    vesk_core::drain_posted_callbacks();
}

inline bool contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The body of the rows effect after its comparison, untracked.
template <typename Route>
void apply_sidebar_rows(const SidebarRowsState<Route>& s, const NavRows<Route>& rows,
                        const std::vector<std::string>& keys) {
    NavPageHost<Route>& host = *s.host;
    std::optional<std::vector<std::uint32_t>> changed;
    if (const std::optional<NavRows<Route>>& sent = *s.sent;
        sent && route_keys(sent->routes) == keys && sent->section_titles == rows.section_titles &&
        sent->actions == rows.actions) {
        changed = changed_rows(*sent, rows);
    }
    *s.sent = rows;
    *host.row_routes = rows.routes;
    *host.row_titles = rows.titles;
    *s.row_keys = keys;
    s.revision.update([](std::uint64_t& n) { ++n; });

    const Route top = top_route(host.path);
    const std::string top_key = route_key(top);
    const bool keep_top = !top_key.empty() && !contains(keys, top_key) && s.keep_page_predicate &&
                          (*s.keep_page_predicate)(top);
    auto [kept, dropped] = partition_pages(*host.pages, [&](const PageEntry& page) {
        return contains(keys, page.key) || (keep_top && page.key == top_key);
    });
    *host.pages = std::move(kept);
    if (!dropped.empty()) {
        for (const PageEntry& page : dropped) {
            if (*host.current_key && **host.current_key == page.key) host.current_key->reset();
        }
        // Side by side and stacked, the one page was pushed with its back
        // handler and goes as a replaced page does; a tab only goes.
        for (const PageEntry& page : dropped) {
            if (sidebar_based(*host.presentation)) {
                close_taken_page(host, page, PageRelayout::AfterNextPage);
            } else {
                dispose_page(host, page);
            }
        }
        request_relayout();
    }

    std::string show = route_key(top_route(host.path));
    const std::uint8_t p = *host.presentation;
    if (p != kStacked && show.empty() && s.chooser) {
        if (std::optional<Route> chosen = (*s.chooser)(rows.routes)) {
            host.path.set(stack_for(*chosen));
            show = route_key(*chosen);
        }
    }
    std::optional<std::uint32_t> selection;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == show) {
            selection = static_cast<std::uint32_t>(i);
            break;
        }
    }
    if (const std::optional<NodeId> sidebar = *host.sidebar_node) {
        vesk_core::sidebar_rows_update(*sidebar, std::move(changed), s.keyed, keys, nav_menu_rows(rows), selection);
    }
    if (s.second_revision) s.second_revision->update([](std::uint64_t& n) { ++n; });

    if (p == kTabbed || p == kTabbedSecond) {
        for (const std::string& key : keys) {
            const bool has_page = std::any_of(host.pages->begin(), host.pages->end(),
                                              [&](const PageEntry& page) { return page.key == key; });
            if (!has_page) nav_gate_effect(s.host, key);
        }
        const std::vector<std::size_t> positions = page_positions(keys, *host.pages);
        bool in_order = true;
        for (std::size_t i = 0; i < positions.size(); ++i) in_order = in_order && positions[i] == i;
        if (positions.size() == host.pages->size() && !in_order) {
            std::vector<std::optional<PageEntry>> slots;
            slots.reserve(host.pages->size());
            for (PageEntry& page : *host.pages) slots.emplace_back(std::move(page));
            // Equal route keys can name one page twice; such positions are
            // no order, and the pages stay as they are.
            if (std::optional<std::vector<PageEntry>> ordered = take_pages_in_order(slots, positions)) {
                *host.pages = std::move(*ordered);
                std::vector<std::uint64_t> order(positions.begin(), positions.end());
                nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::PageOrder{std::move(order)}});
                host.current_key->reset();
            } else {
                host.pages->clear();
                for (std::optional<PageEntry>& slot : slots) host.pages->push_back(std::move(*slot));
            }
        }
    }
    nav_gate_effect(s.host, show);
}

}  // namespace detail

// Follows the flattened rows; see the file comment. The section ids take no
// part: they change nothing the sidebar shows.
template <typename Route>
void sidebar_rows_effect(SidebarRowsState<Route> state) {
    auto previous = std::make_shared<std::optional<NavRows<Route>>>();
    vesk_reactive::create_effect(
        vesk_reactive::make_shared_fn<void>([state = std::move(state), previous] {
            NavRows<Route> rows = state.model->flatten();
            rows.section_ids.assign(rows.size(), std::nullopt);
            if (*previous && **previous == rows) return;
            const std::vector<std::string> keys = route_keys(rows.routes);
            vesk_reactive::untrack([&] { detail::apply_sidebar_rows(state, rows, keys); });
            *previous = std::move(rows);
        }),
        vesk_reactive::kPropertyPriority, std::source_location::current());
}

// The row records of a list or tree sidebar.
template <typename Route>
void sidebar_records_effect(std::shared_ptr<const NavModel<Route>> model,
                            vesk_reactive::Signal<std::vector<SidebarRow<Route>>> rows) {
    vesk_reactive::property_effect([model] { return sidebar_row_keys(model->flatten()); },
                                   [rows](const std::vector<SidebarRow<Route>>& records) {
                                       rows.set_if_changed(records);
                                   });
}

// The section key of a header row key: without "header:" when it starts
// with it, else the whole key.
inline std::string section_key_of(const std::string& header_key) {
    constexpr std::string_view prefix = "header:";
    if (header_key.size() >= prefix.size() && header_key.compare(0, prefix.size(), prefix) == 0)
        return header_key.substr(prefix.size());
    return header_key;
}

// Every header row whose section is not collapsed.
template <typename Route>
void expanded_sections_effect(vesk_reactive::Binding<std::set<std::string>> collapsed,
                              vesk_reactive::Signal<std::vector<SidebarRow<Route>>> rows,
                              vesk_reactive::Signal<std::set<std::string>> expanded) {
    vesk_reactive::property_effect(
        [collapsed, rows] {
            const std::set<std::string> closed = collapsed.get();
            std::set<std::string> open;
            rows.with([&](const std::vector<SidebarRow<Route>>& records) {
                for (const SidebarRow<Route>& row : records) {
                    if (row.is_header() && !closed.contains(section_key_of(row.key))) open.insert(row.key);
                }
            });
            return open;
        },
        [expanded](const std::set<std::string>& open) { expanded.set_if_changed(open); });
}

// Row progress: (row index, fraction) for each item whose route is a row;
// a fraction only for a finite number, clamped to [0, 1]. Re-sent whenever
// the rows revision moves, since a rows update replaced what it decorated.
template <typename Route>
void sidebar_progress_effect(vesk_reactive::Signal<std::uint64_t> revision, RouteProgress<Route> source,
                             std::shared_ptr<std::vector<Route>> row_routes,
                             std::shared_ptr<std::optional<NodeId>> sidebar) {
    using Entry = std::pair<std::uint64_t, std::optional<double>>;
    vesk_reactive::property_effect(
        [revision, source, row_routes] {
            const std::uint64_t rev = revision.get();
            const auto items = (*source)();
            const std::unordered_map<std::string, std::size_t> first = first_route_positions(*row_routes);
            std::vector<Entry> out;
            for (const auto& [route, number] : items) {
                const auto row = first.find(route_key(route));
                if (row == first.end()) continue;
                std::optional<double> fraction;
                if (number && std::isfinite(*number)) fraction = std::clamp(*number, 0.0, 1.0);
                out.emplace_back(row->second, fraction);
            }
            return std::make_pair(rev, std::move(out));
        },
        [sidebar](const std::pair<std::uint64_t, std::vector<Entry>>& result) {
            if (const std::optional<NodeId> node = *sidebar)
                detail::send_sidebar(*node, vesk_core::NavMenuUpdate{vesk_core::NavMenuUpdate::Progress{result.second}});
        });
}

// Marked rows: the row indices of the listed routes, ascending, each once.
template <typename Route>
void sidebar_marks_effect(vesk_reactive::Signal<std::uint64_t> revision, RouteMarks<Route> source,
                          std::shared_ptr<std::vector<Route>> row_routes,
                          std::shared_ptr<std::optional<NodeId>> sidebar) {
    vesk_reactive::property_effect(
        [revision, source, row_routes] {
            const std::uint64_t rev = revision.get();
            const std::vector<Route> listed = (*source)();
            const std::vector<Route> routes = *row_routes;
            std::vector<std::size_t> positions = route_positions(listed, routes);
            std::sort(positions.begin(), positions.end());
            positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
            return std::make_pair(rev, std::vector<std::uint64_t>(positions.begin(), positions.end()));
        },
        [sidebar](const std::pair<std::uint64_t, std::vector<std::uint64_t>>& result) {
            if (const std::optional<NodeId> node = *sidebar)
                detail::send_sidebar(*node, vesk_core::NavMenuUpdate{vesk_core::NavMenuUpdate::Marks{result.second}});
        });
}

}  // namespace vesk_pieces
