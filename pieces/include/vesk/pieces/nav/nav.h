#pragma once
// The navigation split view's configuration: `Nav<Route>` is made from the
// application's route stack signal (the last route is on screen, an empty
// stack shows the default route) and set up through builder operations
// that take the value and return it. Every field starts at its default.
//
// Building boxes the configuration's routes and route callables
// (any_route.h) and hands it to the view's build, compiled once in the
// pieces library (nav_build.h) for boxed routes: what a file that builds a
// view instantiates is this header's boxing alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/text.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/nav/any_route.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/nav_presentation.h"
#include "vesk/pieces/nav_toolbar/nav_search.h"
#include "vesk/pieces/nav_toolbar/toolbar_scope.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

template <typename Route>
struct NavController;

// What a build leaves behind for the view's reactions (and for tests): the
// controller works on boxed routes whatever the view's route type.
struct NavBuiltView {
    NodeId nav_node;
    std::shared_ptr<NavController<AnyRoute>> controller;
    NavPresentationDecision decision;
    bool middle_column = false;
    std::shared_ptr<bool> sidebar_toggle_state;
};
template <typename Route>
using NavBuilt = NavBuiltView;

template <NavRoute Route>
class Nav;

// Builds a view of boxed routes under `parent`; a view that does not
// handle routes is built under an owner of its own marked as inside
// navigation.
NavBuiltView build_any_nav(Nav<AnyRoute> nav, NodeId parent);

// The fields of a view's configuration that name no route, kept apart so
// that boxing the configuration takes them over whole.
struct NavSettings {
    vesk_core::Text title;
    NavStyle style = NavStyle::Sidebar;
    std::uint8_t presentation_override = kNoPresentationOverride;
    bool handles_routes = true;
    bool sidebar_toggle = true;
    // The sidebar page's toolbar items, registered in order up to the first
    // absent entry.
    std::vector<std::optional<ToolbarItemsSource>> toolbar;
    std::optional<vesk_core::NavDocuments> documents;
    std::optional<NavSearchConfig> search;
    std::optional<std::string> restore_key;
    std::optional<vesk_core::Text> content_title;
    std::shared_ptr<const std::function<void(const vesk_core::NodeEvent&)>> on_event;
    Source<bool> node_flag{false};
    std::function<BoxedPiece()> sidebar_header;  // called once
    std::function<BoxedPiece()> sidebar_footer;  // called once
    std::optional<vesk_reactive::Binding<std::set<std::string>>> collapsed_sections;
    std::shared_ptr<const std::function<void(const std::string&, bool)>> on_section_toggled;
    std::shared_ptr<const std::function<BoxedPiece()>> content_list_builder;
    double content_list_width = 300.0;
    std::optional<double> sidebar_width;
    std::optional<vesk_reactive::Binding<bool>> content_presented;
};

template <NavRoute Route>
class Nav : public Decoratable<Nav<Route>>, public NavSettings {
public:
    using RouteTest = std::shared_ptr<const std::function<bool(const Route&)>>;
    using PieceFn = std::shared_ptr<const std::function<BoxedPiece()>>;
    // The field, not the decoration of the same name.
    using NavSettings::style;

    explicit Nav(RouteStack<Route> path) : path(path) {}

    // Appends each item as an item entry, in order.
    Nav items(std::vector<NavItem<Route>> added) && {
        for (NavItem<Route>& item : added) entries.push_back(NavEntry<Route>{std::move(item)});
        return std::move(*this);
    }
    // A dynamic group, flattened in place each time the rows are.
    Nav group(typename NavEntry<Route>::Group group) && {
        entries.push_back(NavEntry<Route>{std::move(group)});
        return std::move(*this);
    }
    // The page builder of routes whose item has none; replaces the earlier.
    template <typename F>
    Nav page_builder(F build) && {
        default_page_builder = std::make_shared<const std::function<BoxedPiece(const Route&)>>(std::move(build));
        return std::move(*this);
    }
    // The sidebar column's width; unset keeps the backend's own.
    Nav with_sidebar_width(double width) && {
        sidebar_width = width;
        return std::move(*this);
    }
    Nav with_title(vesk_core::Text text) && {
        title = std::move(text);
        return std::move(*this);
    }

    // Builds the view under `parent` and answers its "vesk.nav" node.
    NodeId build(NodeId parent) &&;
    // The same, answering what the build made for the view's reactions.
    NavBuilt<Route> build_view(NodeId parent) &&;

    // The model of a build: item page builders moved into the key map (a
    // later equal key replaces an earlier one), the entries without them.
    std::shared_ptr<const NavModel<Route>> make_model() const {
        return std::make_shared<const NavModel<Route>>(entries, default_page_builder);
    }

    RouteStack<Route> path;
    std::vector<NavEntry<Route>> entries;
    PageBuilder<Route> default_page_builder;
    std::optional<Route> initial_route;
    RouteProgress<Route> row_progress;
    RouteMarks<Route> row_marks;
    std::shared_ptr<const std::function<void(const Route&)>> on_row_activated;
    RouteTest keep_page_predicate;
    RouteTest route_predicate;
    std::optional<NavReorder<Route>> reorder;
};

namespace detail {

// The boxed form of a callable taking routes: each route is unboxed to the
// application's type before the call.
template <typename Route, typename R, typename... Args>
std::shared_ptr<const std::function<R(const AnyRoute&, Args...)>> unboxing(
    std::shared_ptr<const std::function<R(const Route&, Args...)>> f) {
    if (!f) return nullptr;
    return std::make_shared<const std::function<R(const AnyRoute&, Args...)>>(
        [f = std::move(f)](const AnyRoute& route, Args... args) { return (*f)(route.get<Route>(), args...); });
}

template <typename Route>
std::vector<AnyRoute> boxed_routes(std::vector<Route> routes) {
    std::vector<AnyRoute> out;
    out.reserve(routes.size());
    for (Route& route : routes) out.push_back(AnyRoute::box(std::move(route)));
    return out;
}

template <typename Route>
NavItem<AnyRoute> boxed_item(NavItem<Route> item) {
    NavItem<AnyRoute> out(AnyRoute::box(std::move(item.route)), std::move(item.title));
    out.actions = std::move(item.actions);
    out.icon_name = std::move(item.icon_name);
    out.badge = std::move(item.badge);
    out.alternate_icon_name = std::move(item.alternate_icon_name);
    out.section = std::move(item.section);
    out.icon_tint = item.icon_tint;
    out.alternate_icon_tint = item.alternate_icon_tint;
    out.page_builder = unboxing<Route>(std::move(item.page_builder));
    out.page_title = std::move(item.page_title);
    out.page_flag = item.page_flag;
    return out;
}

template <typename Route>
NavEntry<AnyRoute> boxed_entry(NavEntry<Route> entry) {
    if (auto* item = std::get_if<NavItem<Route>>(&entry.value)) return NavEntry<AnyRoute>{boxed_item(std::move(*item))};
    auto group = std::get<typename NavEntry<Route>::Group>(std::move(entry.value));
    if (!group) return NavEntry<AnyRoute>{typename NavEntry<AnyRoute>::Group()};
    return NavEntry<AnyRoute>{std::make_shared<const std::function<std::vector<NavItem<AnyRoute>>()>>([group] {
        std::vector<NavItem<AnyRoute>> out;
        for (NavItem<Route>& item : (*group)()) out.push_back(boxed_item(std::move(item)));
        return out;
    })};
}

template <typename Route>
NavReorder<AnyRoute> boxed_reorder(NavReorder<Route> reorder) {
    NavReorder<AnyRoute> out;
    out.mode = reorder.mode;
    out.mobility = unboxing<Route>(std::move(reorder.mobility));
    if (auto on_move = std::move(reorder.on_move)) {
        out.on_move = std::make_shared<const std::function<void(AnyRoute, AnyRoute)>>(
            [on_move](AnyRoute moved, AnyRoute target) { (*on_move)(moved.get<Route>(), target.get<Route>()); });
    }
    if (auto on_regroup = std::move(reorder.on_regroup)) {
        out.on_regroup = std::make_shared<const std::function<void(const RegroupMove<AnyRoute>&)>>(
            [on_regroup](const RegroupMove<AnyRoute>& move) {
                RegroupMove<Route> typed{move.route.get<Route>(), std::nullopt, move.section_key};
                if (move.before) typed.before = move.before->get<Route>();
                (*on_regroup)(typed);
            });
    }
    return out;
}

// The configuration with its routes boxed.
template <typename Route>
Nav<AnyRoute> boxed_nav(Nav<Route> nav) {
    Nav<AnyRoute> out{AnyRouteStack(nav.path)};
    static_cast<NavSettings&>(out) = std::move(static_cast<NavSettings&>(nav));
    out.entries.reserve(nav.entries.size());
    for (NavEntry<Route>& entry : nav.entries) out.entries.push_back(boxed_entry(std::move(entry)));
    out.default_page_builder = unboxing<Route>(std::move(nav.default_page_builder));
    if (nav.initial_route) out.initial_route = AnyRoute::box(std::move(*nav.initial_route));
    if (auto progress = std::move(nav.row_progress)) {
        out.row_progress = std::make_shared<
            const std::function<std::vector<std::pair<AnyRoute, std::optional<double>>>()>>([progress] {
            std::vector<std::pair<AnyRoute, std::optional<double>>> boxed;
            for (auto& [route, number] : (*progress)()) boxed.emplace_back(AnyRoute::box(std::move(route)), number);
            return boxed;
        });
    }
    if (auto marks = std::move(nav.row_marks)) {
        out.row_marks = std::make_shared<const std::function<std::vector<AnyRoute>()>>(
            [marks] { return boxed_routes((*marks)()); });
    }
    out.on_row_activated = unboxing<Route>(std::move(nav.on_row_activated));
    out.keep_page_predicate = unboxing<Route>(std::move(nav.keep_page_predicate));
    out.route_predicate = unboxing<Route>(std::move(nav.route_predicate));
    if (nav.reorder) out.reorder = boxed_reorder(std::move(*nav.reorder));
    return out;
}

}  // namespace detail

template <NavRoute Route>
NodeId Nav<Route>::build(NodeId parent) && {
    return std::move(*this).build_view(parent).nav_node;
}

template <NavRoute Route>
NavBuilt<Route> Nav<Route>::build_view(NodeId parent) && {
    if constexpr (std::same_as<Route, AnyRoute>) {
        return build_any_nav(std::move(*this), parent);
    } else {
        return build_any_nav(detail::boxed_nav(std::move(*this)), parent);
    }
}

}  // namespace vesk_pieces
