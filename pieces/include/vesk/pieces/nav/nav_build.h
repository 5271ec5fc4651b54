#pragma once
// Building a navigation split view: the presentation decided once from the
// backend's answers, the style fields, the number of rows and the window's
// size class; the stored route restored; the "vesk.nav" node with its
// sidebar page and sidebar menu, an optional middle column; the shared
// cells every reaction works on; the effects in their order; and, for a
// view that takes part in navigation, its route handler and the route
// persisted under its restore key.
//
// A view built with `handles_routes` false is built under a child owner
// carrying the navigation context marker, so neither it nor anything built
// inside registers a route handler.

#include <any>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/nav_state_store.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/nav_tree_functions.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/nav/content_pages.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_menu.h"
#include "vesk/pieces/nav/nav_presentation.h"
#include "vesk/pieces/nav/nav_scope.h"
#include "vesk/pieces/nav/sections_sidebar.h"
#include "vesk/pieces/nav/sidebar_callables.h"
#include "vesk/pieces/nav/sidebar_effects.h"
#include "vesk/pieces/nav/sidebar_row_pieces.h"
#include "vesk/pieces/structure/list.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// The stack that shows `route` unless its key is already on top.
template <typename Route>
void show_route(const RouteStack<Route>& path, const Route& route) {
    path.set(stack_for(route));
}

// Returns to the default route the chooser picks, when enabled (a native
// drawer in the side-by-side presentation at build), unless the top route
// already has its key.
template <typename Route>
std::shared_ptr<const std::function<void()>> return_to_default(
    typename NavController<Route>::Chooser chooser, std::shared_ptr<std::vector<Route>> row_routes,
    RouteStack<Route> path, bool enabled) {
    return std::make_shared<const std::function<void()>>([=] {
        if (!enabled || !chooser) return;
        const std::vector<Route> rows = *row_routes;
        const std::optional<Route> chosen = (*chooser)(rows);
        if (!chosen) return;
        if (route_key(detail::top_route(path)) == route_key(*chosen)) return;
        path.set(stack_for(*chosen));
    });
}

// Told every sidebar route whose page is shown: with a middle column, shows
// or hides it by the route predicate (true without one).
template <typename Route>
std::shared_ptr<const std::function<void(const Route&)>> sidebar_select_callable(
    NodeId nav_node, bool middle_column, typename NavPageHost<Route>::RouteTest predicate,
    std::shared_ptr<bool> content_shown, std::shared_ptr<std::optional<vesk_reactive::Signal<bool>>> list_shown) {
    return std::make_shared<const std::function<void(const Route&)>>([=](const Route& route) {
        if (!middle_column) return;
        const bool shown = !predicate || (*predicate)(route);
        if (shown == *content_shown) return;
        *content_shown = shown;
        if (*list_shown) (*list_shown)->set(shown);
        detail::nav_send(nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::ContentList{shown}});
    });
}

// After a menu selection: tells a native drawer in the side-by-side
// presentation to close.
inline std::shared_ptr<const std::function<void()>> after_select_callable(NodeId nav_node, bool enabled) {
    return std::make_shared<const std::function<void()>>([nav_node, enabled] {
        if (enabled) detail::nav_send(nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::MenuSelected{}});
    });
}

// Shows or withdraws the sidebar toggle: wanted while the content is
// presented side by side on a wide window with a route on top (and the
// route predicate, when there is one, accepts it).
template <typename Route>
void sidebar_toggle_effect(RouteStack<Route> path, vesk_reactive::Binding<bool> presented,
                           vesk_reactive::Signal<std::uint8_t> presentation, vesk_reactive::Signal<bool> wide,
                           typename NavPageHost<Route>::RouteTest predicate, std::shared_ptr<bool> state,
                           NodeId nav_node) {
    vesk_reactive::property_effect(
        [=] {
            const std::vector<Route> stack = path.get();
            const Route top = stack.empty() ? default_route_of(path) : stack.back();
            if (!presented.get() || presentation.get() != kSideBySide || !wide.get() || route_key(top).empty())
                return false;
            return !predicate || (*predicate)(top);
        },
        [state, nav_node](const bool& wanted) {
            if (*state == wanted) return;
            *state = wanted;
            vesk_core::tree_request_sidebar_toggle(
                nav_node, wanted ? vesk_core::ToggleRequest::Raise : vesk_core::ToggleRequest::Withdraw);
        });
}

// The view's own event reaction: a navigation path opens it as a URL; back
// first withdraws content presented beside the sidebar, else runs the last
// back handler (taken out of the list before it is called).
template <typename Route>
void nav_event(const vesk_core::NodeEvent& event, const std::shared_ptr<bool>& toggle_state,
               const BackHandlers& back_handlers, const std::optional<vesk_reactive::Binding<bool>>& presented) {
    if (const auto* path = event.get_if<vesk_core::event::NavigatePath>()) {
        (void)vesk_core::open_url(path->path);
        return;
    }
    const auto* back = event.get_if<vesk_core::event::BackRequested>();
    if (!back) return;
    const std::uint8_t byte = back->native ? 1 : 0;
    if (byte == 0 && *toggle_state && back_handlers->size() <= 1 && presented) {
        presented->set(false);
        return;
    }
    if (back_handlers->empty()) return;
    const NavBackHandler handler = back_handlers->back();
    (*handler)(byte);
}

// The seven callables by which the core's navigation reaches the view: a
// segment is a row route's key (the empty one returns to the default
// route); back returns to the default route; the view adds no levels of
// its own. It takes part while every guard of its scope answers true.
template <typename Route>
vesk_core::RouteHandler nav_route_handler(std::shared_ptr<NavController<Route>> c,
                                          std::shared_ptr<std::uint64_t> depth_context, std::size_t scope_depth,
                                          std::vector<ScopeEntry> guards) {
    vesk_core::RouteHandler h;
    const auto host = c->host;
    h.open = [c, host](std::string_view segment) {
        const std::vector<Route> rows = *host->row_routes;
        std::optional<Route> route;
        if (segment.empty()) {
            route = c->chooser ? (*c->chooser)(rows) : std::nullopt;
            if (!route) {
                host->path.set({});
                return true;
            }
        } else {
            route = route_for_key(rows, segment);
        }
        if (!route) return false;
        host->path.set(stack_for(*route));
        return true;
    };
    h.back = [c, host] {
        const std::vector<Route> stack = host->path.get_untracked();
        if (stack.empty()) return false;
        const std::vector<Route> rows = *host->row_routes;
        const std::optional<Route> chosen = c->chooser ? (*c->chooser)(rows) : std::nullopt;
        if (chosen && route_key(*chosen) == route_key(stack.back())) return false;
        host->path.set(chosen ? stack_for(*chosen) : std::vector<Route>{});
        return true;
    };
    h.current_segment = [host] { return route_key(detail::top_route(host->path)); };
    h.push = [](std::string_view) { return false; };
    h.path = [host] {
        const std::vector<Route> stack = host->path.get_untracked();
        if (stack.empty()) return std::vector<std::string>{};
        return std::vector<std::string>{route_key(stack.back())};
    };
    h.priority = [depth_context, scope_depth] { return *depth_context + scope_depth; };
    h.is_active = [guards = std::move(guards)] {
        for (const ScopeEntry& guard : guards)
            if (guard && !(*guard)()) return false;
        return true;
    };
    h.depth = scope_depth;
    return h;
}

// The in-content search field's reports on the nav node: typed text is
// stored in the shared text cell before the binding is written, so the
// search's text effect sends nothing back; a submission goes to the
// submit callable. Reports of a toolbar field arrive through its action.
inline void nav_search_event(const NavSearchConfig& search, const vesk_core::NodeEvent& event) {
    if (const auto* changed = event.get_if<vesk_core::event::SearchChanged>()) {
        *search.text = changed->text;
        search.binding.set(changed->text);
    } else if (const auto* submitted = event.get_if<vesk_core::event::SearchSubmitted>()) {
        if (search.on_submit) (*search.on_submit)(submitted->text);
    }
}

namespace detail {

template <typename Route>
BoxedPiece sidebar_column(BoxedPiece sidebar, std::function<BoxedPiece()>& header, std::function<BoxedPiece()>& footer) {
    std::vector<BoxedPiece> column;
    if (header) column.push_back(header());
    column.push_back(std::move(sidebar));
    if (!footer) return box_piece(stack_of(4, 0, std::move(column)));
    return box_piece(stack_of(0, 1, box_piece(stack_of(4, 0, std::move(column)).fill(kFillBoth)), footer())
                         .fill(kFillBoth));
}

// The view's own reorderable list, where the backend only partly reorders:
// rows follow the flattened model. In reorder mode a drag is guarded row by
// row and tells `on_move` the routes of the two item rows; in regroup mode
// the regroup rules guard it and a move they accept reaches `on_regroup`.
template <typename Route>
BoxedPiece reorderable_sidebar(std::shared_ptr<const NavModel<Route>> model, const NavRows<Route>& rows,
                               NavReorder<Route> reorder, RouteStack<Route> path,
                               std::optional<RouteMarks<Route>> marks,
                               std::optional<RouteProgress<Route>> progress) {
    using Row = SidebarRow<Route>;
    SidebarRowsSignal<Route> records(sidebar_row_keys(rows));
    sidebar_records_effect<Route>(model, records);
    vesk_reactive::Signal<std::uint64_t> revision(std::uint64_t{0});
    const SidebarRowContent<Route> content = sidebar_row_content<Route>(std::move(marks), std::move(progress), false);
    RowReorder moves;
    if (reorder.mode == NavReorderMode::Regroup) {
        moves.guard = std::make_shared<const std::function<MoveDecision(std::uint64_t, std::uint64_t)>>(
            [records, mobility = regroup_mobility(reorder)](std::uint64_t from, std::uint64_t to) {
                return sidebar_move<Route>(records, mobility, from, to) ? MoveDecision::allow() : MoveDecision::deny();
            });
    } else {
        moves.guard = std::make_shared<const std::function<MoveDecision(std::uint64_t, std::uint64_t)>>(
            [records, reorder](std::uint64_t from, std::uint64_t to) {
                return sidebar_can_move<Route>(records, reorder, from, to) ? MoveDecision::allow()
                                                                           : MoveDecision::deny();
            });
    }
    moves.on_move = sidebar_list_on_move<Route>(records, reorder);
    auto list = List<Row, std::string>::of([records] { return records.get(); }, [](const Row& r) { return r.key; },
                                          [content](const SidebarHandle<Route>& h) -> BoxedPiece {
                                              return box_piece(FnPiece([h, content](NodeId cell) {
                                                  return sidebar_reorder_list_row<Route>(h, content, cell);
                                              }));
                                          })
                    .row_height(RowHeight::fixed(36))
                    .on_select(std::make_shared<const std::function<void(const std::string&)>>(
                        [revision, records, path](const std::string& key) {
                            sidebar_activate<Route>(revision, records, path, key);
                        }))
                    .selected_rows(std::make_shared<const std::function<std::vector<std::uint64_t>()>>(
                        [revision, records, path] { return sidebar_selection<Route>(revision, records, path); }))
                    .reorder(std::move(moves));
    return box_piece(std::move(list).id(vesk_core::ElementId(ids::kNavReorderList)).fill(kFillBoth));
}

// Steps 1 to 16 with the build owner current.
NavBuiltView build_nav(Nav<AnyRoute> nav, NodeId parent);

}  // namespace detail

}  // namespace vesk_pieces
