/*
 * Builds a navigation menu node from a config and turns the node's events into calls on the
 * application's callbacks. build() adds the node, can send the starting rows again as a model
 * update, ties visibility to the node through an effect, and then registers the handlers. The
 * handlers own copies of the shared pointers and bindings they use, so they don't depend on the
 * menu value that built them. Row events find their route by index in the shared route list, while
 * a regroup works from the navigation model.
 */
#pragma once
// The navigation list drawn by the backend: one "vesk.nav_menu" node whose
// rows are the routes of a navigation model. Selection, activation, moves
// and regroups come back as node events; each configured callback enables
// the handler of one event kind.
//
// The menu keeps no copy of its rows: every event reads the shared route
// and title lists at that moment (under a shared borrow), and indices
// outside them make the handler do nothing.

#include <any>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/decorators/node_ref.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/nav_scope.h"
#include "vesk/pieces/nav/regroup.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// The regroup event's "no row to land before".
inline constexpr std::uint64_t kNoBeforeRow = ~std::uint64_t{0};

template <typename Route>
struct NavMenuConfig {
    using RouteList = std::shared_ptr<vesk_process::BorrowCell<std::vector<Route>>>;
    using TitleList = std::shared_ptr<vesk_process::BorrowCell<std::vector<std::optional<std::string>>>>;
    using RouteTest = std::shared_ptr<const std::function<bool(const Route&)>>;

    // A missing callback or model makes the regroup handler return without doing anything.
    struct Regroup {
        std::shared_ptr<const std::function<void(const RegroupMove<Route>&)>> on_regroup;
        MobilityTest<Route> mobility;
        std::shared_ptr<const NavModel<Route>> model;
    };
    // The test applies to both the moved row and the target row; without a test every pair is
    // accepted.
    struct Reorder {
        std::shared_ptr<const std::function<void(const Route& moved, const Route& target)>> on_reorder;
        RouteTest can_move;
    };
    // There is no default constructor, because the handler writes the stack signal on each
    // selection that finds a route.
    struct Selection {
        explicit Selection(vesk_reactive::Signal<std::vector<Route>> route_stack) : stack(route_stack) {}
        vesk_reactive::Signal<std::vector<Route>> stack;
        std::shared_ptr<const std::function<void()>> on_select;
        bool collapse = false;
        // Shared so that the handler's copy of this struct still sees a mode written later through
        // the same pointer.
        std::shared_ptr<std::uint8_t> layout_mode = std::make_shared<std::uint8_t>(0);
        std::optional<vesk_reactive::Binding<bool>> visibility;
        RouteTest predicate;
        NodeId split_view;
    };

    vesk_core::NavMenuProps props;
    NodeRef node_ref;
    bool initial_update = false;
    std::optional<vesk_reactive::Binding<bool>> shown;
    // Routes and titles are separate lists matched by index. Titles may be the shorter one: with
    // three routes and one title, selecting index 2 still navigates, just without a title.
    RouteList routes = std::make_shared<vesk_process::BorrowCell<std::vector<Route>>>();
    TitleList titles = std::make_shared<vesk_process::BorrowCell<std::vector<std::optional<std::string>>>>();

    std::shared_ptr<const std::function<void()>> on_show_request;
    std::shared_ptr<const std::function<void(const vesk_core::NodeEvent&)>> on_event;
    std::shared_ptr<const std::function<void(const Route&)>> on_activate;
    std::optional<Regroup> regroup;
    std::optional<Reorder> reorder;
    std::optional<Selection> selection;
};

namespace detail {

inline void nav_menu_send(NodeId node, vesk_core::NavMenuUpdate update) {
    vesk_core::tree_update_node(node, std::any(std::move(update)), false);
}

// The route at `index` copied out under a shared borrow, or none.
template <typename Route>
std::optional<Route> route_at(const typename NavMenuConfig<Route>::RouteList& routes, std::uint64_t index) {
    // The borrow ends when this function returns, so the caller's callback runs on its own copy
    // with this borrow released. In a list of 3, index 3 already gives none.
    auto list = routes->borrow();
    if (index >= list->size()) return std::nullopt;
    return (*list)[static_cast<std::size_t>(index)];
}

}  // namespace detail

template <typename Route>
class NavMenu : public Decoratable<NavMenu<Route>> {
public:
    explicit NavMenu(NavMenuConfig<Route> config) : config_(std::move(config)) {}

    // Callable only on an rvalue, since a menu is meant to be built once.
    NodeId build(NodeId parent) && {
        NavMenuConfig<Route>& c = config_;
        // The props are copied, not moved, because the initial update below reads rows, keys and
        // selection from them again.
        const NodeId node = vesk_core::add_node(parent, "vesk.nav_menu", std::any(c.props),
                                                std::make_shared<vesk_core::NativeLayout>(), {}, false);
        c.node_ref.set(node);
        if (c.initial_update) {
            vesk_core::NavMenuModel model{c.props.rows, c.props.entry_keys, std::nullopt};
            // With a selection, rows and selected entry travel in one update, so the node gets no
            // new model without its selection in between.
            if (c.props.selected) {
                detail::nav_menu_send(node, {vesk_core::NavMenuUpdate::SelectedModel{std::move(model), *c.props.selected}});
            } else {
                detail::nav_menu_send(node, {vesk_core::NavMenuUpdate::Model{std::move(model)}});
            }
        }
        if (c.shown) {
            vesk_reactive::property_effect([shown = *c.shown] { return shown.get(); },
                                           [node](const bool& value) {
                                               detail::nav_menu_send(node, {vesk_core::NavMenuUpdate::Shown{value}});
                                           });
        }
        install_handlers(node);
        return node;
    }

private:
    // Each typed handler checks the event kind itself and returns on others; only the on_event
    // handler passes everything through.
    void install_handlers(NodeId node) {
        NavMenuConfig<Route>& c = config_;
        if (c.on_show_request) {
            vesk_core::register_event_handler(
                node, [node, shown = c.shown, request = c.on_show_request](const vesk_core::NodeEvent& event) {
                    if (!event.is<vesk_core::event::Kind57>()) return;
                    // Read twice on purpose: the request callback may change the binding. If it
                    // was false and the callback sets it to true, the node is sent true; if the
                    // callback leaves it alone, the node is sent false. Without a binding the
                    // value counts as false, so the callback runs each time.
                    const auto read = [&] { return shown ? shown->get_untracked() : false; };
                    if (!read()) (*request)();
                    detail::nav_menu_send(node, {vesk_core::NavMenuUpdate::Shown{read()}});
                });
        }
        if (c.on_event) {
            vesk_core::register_event_handler(
                node, [pass = c.on_event](const vesk_core::NodeEvent& event) { (*pass)(event); });
        }
        if (c.on_activate) {
            vesk_core::register_event_handler(
                node, [routes = c.routes, activate = c.on_activate](const vesk_core::NodeEvent& event) {
                    const auto* row = event.get_if<vesk_core::event::RowActivated>();
                    if (!row) return;
                    if (std::optional<Route> route = detail::route_at<Route>(routes, row->index)) (*activate)(*route);
                });
        }
        if (c.regroup) {
            vesk_core::register_event_handler(node, [regroup = *c.regroup](const vesk_core::NodeEvent& event) {
                const auto* drag = event.get_if<vesk_core::event::Kind55>();
                if (!drag || !regroup.model || !regroup.on_regroup) return;
                // before (all ones: none), dragged row, first row of the
                // target section.
                const std::uint64_t before = drag->values[0];
                // Flattened afresh for each drag, so the row numbers are applied to the model as
                // it is now. Untracked, so the read subscribes nothing that happens to be running.
                NavRows<Route> table = vesk_reactive::untrack([&] { return regroup.model->flatten(); });
                const SectionModel<Route> sections = SectionModel<Route>::from_table(std::move(table));
                // The all-ones value must become none before it could be used as a row. Values
                // {all ones, 4, 2} mean row 4 moves into the section starting at row 2, with no
                // row to land before.
                const RegroupOutcome<Route> outcome = regroup_rows(
                    sections, regroup.mobility, static_cast<std::size_t>(drag->values[1]),
                    static_cast<std::size_t>(drag->values[2]),
                    before == kNoBeforeRow ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(before)));
                // Any outcome other than a move ends here without calling the application.
                if (const auto* move = std::get_if<RegroupMove<Route>>(&outcome)) (*regroup.on_regroup)(*move);
            });
        }
        if (c.reorder) {
            vesk_core::register_event_handler(
                node, [routes = c.routes, reorder = *c.reorder](const vesk_core::NodeEvent& event) {
                    const auto* moved = event.get_if<vesk_core::event::RowMoved>();
                    if (!moved || !reorder.on_reorder) return;
                    const std::optional<Route> from = detail::route_at<Route>(routes, moved->from);
                    const std::optional<Route> to = detail::route_at<Route>(routes, moved->to);
                    // Both ends must exist: a move from 1 to 9 in a list of 4 is dropped.
                    if (!from || !to) return;
                    if (reorder.can_move && !(*reorder.can_move)(*from)) return;
                    if (reorder.can_move && !(*reorder.can_move)(*to)) return;
                    (*reorder.on_reorder)(*from, *to);
                });
        }
        if (c.selection) {
            vesk_core::register_event_handler(
                node, [routes = c.routes, titles = c.titles, selection = *c.selection](const vesk_core::NodeEvent& event) {
                    const auto* selected = event.get_if<vesk_core::event::Selected>();
                    if (!selected) return;
                    const std::optional<Route> route = detail::route_at<Route>(routes, selected->index);
                    if (!route) return;
                    std::optional<std::string> title;
                    {
                        auto list = titles->borrow();
                        if (selected->index < list->size()) title = (*list)[static_cast<std::size_t>(selected->index)];
                    }
                    // The view points into the local title, which lives until the handler returns.
                    navigate(route_key(*route), title ? std::optional<std::string_view>(*title) : std::nullopt);
                    // Replaces the whole stack instead of pushing onto it, and does so before
                    // on_select, so that callback already reads the new stack.
                    selection.stack.set(stack_for(*route));
                    if (selection.on_select) (*selection.on_select)();
                    // The content layer is requested only if all of this holds: collapse is on,
                    // the mode is 1, a visibility binding exists and reads false, and the
                    // predicate, if there is one, accepts the route. The presence checks come
                    // first because the later terms dereference.
                    if (selection.collapse && *selection.layout_mode == 1 && selection.visibility &&
                        !selection.visibility->get_untracked() && (!selection.predicate || (*selection.predicate)(*route))) {
                        detail::nav_send(selection.split_view,
                                         vesk_core::NavUpdate{vesk_core::NavUpdate::ContentLayer{true}});
                    }
                });
        }
    }

    NavMenuConfig<Route> config_;
};

}  // namespace vesk_pieces
