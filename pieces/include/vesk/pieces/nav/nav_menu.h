#pragma once
// The navigation menu: the sidebar drawn natively by the backend, one
// "vesk.nav_menu" node whose rows are the sidebar routes. This is the form
// the split view builds; its reactions read the view's row routes and
// titles cells when an event arrives, so they always see the current rows.
//
//   6 single selection  navigate, show the route, tell the view, and in the
//                       gated stacked presentation show the content layer
//   7 row activated     the application's row-activation callable
//   54 row moved        the reorder configuration, when it is handed to the
//                       backend (positions index the row routes)
//   55 regroup          a regroup configuration handed to the backend
//                       (nav_menu_events.h)
//
// A configuration handed to the backend also gives the native list its
// validator, asked on every drop: the reorder rule in reorder mode, the
// regroup rules in regroup mode.
//
// No reaction holds a cell across a call out: route and title are copied
// first, so a sidebar rows effect running inside `navigate` or the
// after-selection callable finds the cells free.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/nav_reorder_checks.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_menu_events.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/nav_scope.h"
#include "vesk/pieces/nav/regroup.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// The menu's rows in the backend's form: the row columns without the
// section ids.
template <typename Route>
vesk_core::NavMenuRows nav_menu_rows(const NavRows<Route>& rows) {
    vesk_core::NavMenuRows out;
    out.titles = rows.titles;
    out.leading_images = rows.icon_names;
    out.trailing_texts = rows.badges;
    out.trailing_images = rows.alternate_icon_names;
    out.trailing_colors = rows.alternate_icon_tints;
    out.section_titles = rows.section_titles;
    out.leading_colors = rows.icon_tints;
    out.row_menus = rows.actions;
    return out;
}

template <typename Route>
std::vector<std::string> route_keys(const std::vector<Route>& routes) {
    std::vector<std::string> out;
    out.reserve(routes.size());
    for (const Route& route : routes) out.push_back(route_key(route));
    return out;
}

template <typename Route>
struct NavMenu {
    using RouteTest = std::shared_ptr<const std::function<bool(const Route&)>>;

    NavRows<Route> rows;
    std::vector<std::string> row_keys;  // only with documents, else empty
    std::optional<std::uint32_t> selected;
    RouteStack<Route> path{std::vector<Route>{}};
    std::shared_ptr<std::vector<Route>> row_routes;
    std::shared_ptr<std::vector<std::string>> row_titles;
    std::shared_ptr<std::optional<NodeId>> sidebar_node;
    std::shared_ptr<std::uint8_t> presentation;
    NodeId nav_node;
    std::shared_ptr<const std::function<void(const vesk_core::NodeEvent&)>> on_event;
    std::shared_ptr<const std::function<void(const Route&)>> on_row_activated;
    RouteTest route_predicate;
    std::optional<vesk_reactive::Binding<bool>> content_presented;
    std::shared_ptr<const std::function<void()>> after_select;
    bool content_gating = false;
    // The configuration handed to the backend (reorder mode only).
    std::optional<NavReorder<Route>> handed_reorder;
    // Navigation menu events: show requests, regroups, the shown flag, the
    // node reference and the initial model update (nav_menu_events.h).
    std::optional<NavMenuEvents<Route>> events = std::nullopt;
    // The rows' model, which the validator of a handed reorder flattens.
    std::shared_ptr<const NavModel<Route>> model = nullptr;

    NodeId build(NodeId parent) &&;
};

// The single-selection reaction: row `index` of the row routes.
template <typename Route>
void nav_menu_select(const NavMenu<Route>& menu, std::uint64_t index) {
    const auto i = static_cast<std::size_t>(index);
    std::optional<Route> route;
    std::optional<std::string> title;
    {
        const std::vector<Route>& routes = *menu.row_routes;
        if (i >= routes.size()) return;
        route = routes[i];
        if (i < menu.row_titles->size()) title = (*menu.row_titles)[i];
    }
    navigate(route_key(*route), title ? std::optional<std::string_view>(*title) : std::nullopt);
    menu.path.set(stack_for(*route));
    if (menu.after_select) (*menu.after_select)();
    if (menu.content_gating && *menu.presentation == kStacked && menu.content_presented &&
        !menu.content_presented->get_untracked() && (!menu.route_predicate || (*menu.route_predicate)(*route))) {
        detail::nav_send(menu.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::ContentLayer{true}});
    }
}

// The row-moved reaction of a reorder configuration handed to the backend:
// both rows must be movable (the second asked only when the first is).
template <typename Route>
void nav_menu_moved(const std::vector<Route>& routes, const NavReorder<Route>& reorder, std::size_t from,
                    std::size_t to) {
    if (from >= routes.size() || to >= routes.size()) return;
    const Route moved = routes[from];
    const Route target = routes[to];
    auto movable = [&](const Route& r) { return !reorder.mobility || (*reorder.mobility)(r) != 0; };
    if (!movable(moved) || !movable(target)) return;
    if (reorder.on_move) (*reorder.on_move)(moved, target);
}

// The validator of a reorder handed to the backend: the current rows,
// flattened without subscribing, judged by the reorder rule (which tells
// `on_move` itself when it accepts a move between two rows).
template <typename Route>
std::variant<std::size_t, std::string> menu_reorder_check(const NavModel<Route>& model,
                                                          const NavReorder<Route>& reorder, std::size_t from,
                                                          std::size_t to) {
    NavRows<Route> rows = vesk_reactive::untrack([&] { return model.flatten(); });
    const std::vector<Route> routes = std::move(rows.routes);
    const std::vector<std::optional<std::string>> sections = std::move(rows.section_titles);
    return reorder_rule(routes, sections, reorder, from, to);
}

// The validator of a regroup handed to the backend: the current rows,
// flattened without subscribing, judged by the regroup rules at the drop's
// display positions. A refusal answers its text; an accepted move is told
// to `on_regroup` before `to` is answered; an unchanged drop answers `to`
// and tells nobody.
template <typename Route>
std::variant<std::size_t, std::string> menu_regroup_check(const NavModel<Route>& model,
                                                          const NavReorder<Route>& reorder, std::size_t from,
                                                          std::size_t to) {
    // The columns go before anyone is told.
    RegroupOutcome<Route> outcome = [&] {
        const SectionModel<Route> sections =
            SectionModel<Route>::from_table(vesk_reactive::untrack([&] { return model.flatten(); }));
        return regroup_at(sections, regroup_mobility(reorder), from, to);
    }();
    if (const auto* denied = std::get_if<RegroupDenied>(&outcome)) return std::string(denied->message);
    if (const auto* move = std::get_if<RegroupMove<Route>>(&outcome); move && reorder.on_regroup) {
        (*reorder.on_regroup)(*move);
    }
    return to;
}

// A menu check bound to the view's model and the configuration, callable
// again and again (on an lvalue) or once (on an rvalue, which releases the
// model and the configuration when it returns). Both forms answer alike.
template <typename Route, auto Check>
class BoundMenuCheck {
public:
    BoundMenuCheck(std::shared_ptr<const NavModel<Route>> model, NavReorder<Route> reorder)
        : model_(std::move(model)), reorder_(std::move(reorder)) {}

    std::variant<std::size_t, std::string> operator()(std::size_t from, std::size_t to) const& {
        return Check(*model_, reorder_, from, to);
    }
    std::variant<std::size_t, std::string> operator()(std::size_t from, std::size_t to) && {
        const BoundMenuCheck once = std::move(*this);
        return once(from, to);
    }

private:
    std::shared_ptr<const NavModel<Route>> model_;
    NavReorder<Route> reorder_;
};

template <typename Route>
using MenuReorderCheck = BoundMenuCheck<Route, &menu_reorder_check<Route>>;
template <typename Route>
using MenuRegroupCheck = BoundMenuCheck<Route, &menu_regroup_check<Route>>;

// The reorder rule's answer in the form the native list takes.
inline vesk_core::NavReorderVerdict nav_reorder_verdict(std::variant<std::size_t, std::string> outcome) {
    if (auto* text = std::get_if<std::string>(&outcome)) return vesk_core::NavReorderVerdict(std::move(*text));
    return vesk_core::NavReorderVerdict(static_cast<std::uint64_t>(std::get<std::size_t>(outcome)));
}

template <typename Route>
NodeId NavMenu<Route>::build(NodeId parent) && {
    // Navigation menu events: the initial model, taken before the rows go
    // into the props.
    std::optional<vesk_core::NavMenuModel> initial_model;
    if (events && events->initial_update) initial_model = vesk_core::NavMenuModel{nav_menu_rows(rows), row_keys, std::nullopt};
    vesk_core::NavMenuProps props;
    props.selected = selected;
    props.entry_keys = std::move(row_keys);
    props.rows = nav_menu_rows(rows);
    const NodeId node = vesk_core::add_native_node(parent, "vesk.nav_menu", std::any(std::move(props)), {});
    *sidebar_node = node;
    const bool handed = handed_reorder.has_value();
    // A regroup handed to the backend also answers the regroup event with
    // the application's callable. A producer that both asks the hook and
    // sends the event for one drop tells the application twice; no GTK
    // widget sends the event.
    if (handed && handed_reorder->mode == NavReorderMode::Regroup && handed_reorder->on_regroup && model) {
        if (!events) events.emplace();
        if (!events->regroup) {
            events->regroup =
                NavMenuRegroup<Route>{handed_reorder->on_regroup, regroup_mobility(*handed_reorder), model};
        }
    }
    if (events) attach_nav_menu_events(node, std::move(*events), std::move(initial_model), selected);
    vesk_core::tree_set_element_id(
        node, std::string(vesk_core::ElementId(handed ? ids::kNavReorderList : ids::kNavMenu).text()));
    if (on_event) {
        vesk_core::register_event_handler(node, [f = on_event](const vesk_core::NodeEvent& e) { (*f)(e); });
    }
    if (on_row_activated) {
        vesk_core::register_event_handler(
            node, [routes = row_routes, f = on_row_activated](const vesk_core::NodeEvent& e) {
                const auto* activated = e.get_if<vesk_core::event::RowActivated>();
                if (!activated) return;
                std::optional<Route> route;
                if (activated->index < routes->size()) route = (*routes)[activated->index];
                if (route) (*f)(*route);
            });
    }
    if (handed && model) {
        // The native list asks this on every drop, before it moves a row.
        const auto hook = [node](auto check) {
            vesk_core::tree_set_nav_reorder_check(
                node, std::make_shared<const std::function<vesk_core::NavReorderVerdict(std::uint64_t, std::uint64_t)>>(
                          [check = std::move(check)](std::uint64_t from, std::uint64_t to) {
                              return nav_reorder_verdict(check(from, to));
                          }));
        };
        if (handed_reorder->mode == NavReorderMode::Reorder) {
            hook(MenuReorderCheck<Route>(model, *handed_reorder));
        } else {
            hook(MenuRegroupCheck<Route>(model, *handed_reorder));
        }
        vesk_reactive::on_cleanup(vesk_reactive::Owner::current(),
                                  [node] { vesk_core::tree_set_nav_reorder_check(node, nullptr); });
    }
    if (handed && handed_reorder->mode == NavReorderMode::Reorder) {
        vesk_core::register_event_handler(
            node, [routes = row_routes, reorder = *handed_reorder](const vesk_core::NodeEvent& e) {
                const auto* moved = e.get_if<vesk_core::event::RowMoved>();
                if (!moved) return;
                const std::vector<Route> copied = *routes;
                nav_menu_moved(copied, reorder, moved->from, moved->to);
            });
    }
    auto shared = std::make_shared<const NavMenu<Route>>(std::move(*this));
    vesk_core::register_event_handler(node, [shared](const vesk_core::NodeEvent& e) {
        if (const auto* selection = e.get_if<vesk_core::event::Selected>()) {
            nav_menu_select(*shared, selection->index);
        }
    });
    return node;
}

}  // namespace vesk_pieces
