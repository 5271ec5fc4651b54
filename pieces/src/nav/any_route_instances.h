/*
 * Keeps the navigation templates for boxed routes from being instantiated in each file that uses
 * them. An extern template line only promises that an instance exists, and a matching template
 * line in one source file creates it. The two must agree in their full signature: a promise
 * without its instance fails at link time. A change to a parameter of one of these templates
 * therefore has to be made here and at the instance as well.
 */
#pragma once
// The navigation view's templates over boxed routes, instantiated once
// each, spread over a few files so that no one of them costs much more to
// compile than an ordinary file: nav_build.cpp builds the view with them,
// and each file named below holds the instances listed under its name.

#include "vesk/pieces/nav/nav_build.h"

namespace vesk_pieces {

// nav_pages.cpp
extern template void nav_gate_effect<AnyRoute>(const std::shared_ptr<NavPageHost<AnyRoute>>&, const std::string&);
// Applies a new presentation to the view. It is reached from two sides, the window's size class
// and an event of the backend, and the build sets up at most one of them.
extern template void nav_effect<AnyRoute>(const NavController<AnyRoute>&, std::uint8_t);
extern template PageBuilder<AnyRoute> content_list_page_builder<AnyRoute>(
    ContentPageContext<AnyRoute>, std::shared_ptr<const std::function<BoxedPiece()>>, double,
    std::shared_ptr<const std::function<bool(const AnyRoute&)>>);

// nav_sections.cpp
extern template BoxedPiece sections_sidebar<AnyRoute>(SectionsSidebar<AnyRoute>);

// nav_reorder_list.cpp
extern template BoxedPiece detail::reorderable_sidebar<AnyRoute>(std::shared_ptr<const NavModel<AnyRoute>>,
                                                                 const NavRows<AnyRoute>&, NavReorder<AnyRoute>,
                                                                 AnyRouteStack, std::optional<RouteMarks<AnyRoute>>,
                                                                 std::optional<RouteProgress<AnyRoute>>);

// nav_menu.cpp
extern template NodeId NavMenu<AnyRoute>::build(NodeId) &&;

// nav_effects.cpp
extern template void sidebar_rows_effect<AnyRoute>(SidebarRowsState<AnyRoute>);
// The two shared pointers are the page host's own row routes and sidebar node, not copies, so the
// effect sees later changes to either. The marks effect below is given the same two.
extern template void sidebar_progress_effect<AnyRoute>(vesk_reactive::Signal<std::uint64_t>, RouteProgress<AnyRoute>,
                                                       std::shared_ptr<std::vector<AnyRoute>>,
                                                       std::shared_ptr<std::optional<NodeId>>);
extern template void sidebar_marks_effect<AnyRoute>(vesk_reactive::Signal<std::uint64_t>, RouteMarks<AnyRoute>,
                                                    std::shared_ptr<std::vector<AnyRoute>>,
                                                    std::shared_ptr<std::optional<NodeId>>);
// The shared bool is the toggle state that the view's event handler and the built view also hold.
extern template void sidebar_toggle_effect<AnyRoute>(AnyRouteStack, vesk_reactive::Binding<bool>,
                                                     vesk_reactive::Signal<std::uint8_t>, vesk_reactive::Signal<bool>,
                                                     NavPageHost<AnyRoute>::RouteTest, std::shared_ptr<bool>, NodeId);
// Only makes the handler. The caller registers it and has to unregister it when the view's owner
// is cleaned up.
extern template vesk_core::RouteHandler nav_route_handler<AnyRoute>(std::shared_ptr<NavController<AnyRoute>>,
                                                                    std::shared_ptr<std::uint64_t>, std::size_t,
                                                                    std::vector<ScopeEntry>);
extern template void top_route_effect<AnyRoute>(const std::shared_ptr<NavPageHost<AnyRoute>>&);
extern template void content_binding_effect<AnyRoute>(const std::shared_ptr<NavPageHost<AnyRoute>>&);
extern template void away_from_default_effect<AnyRoute>(vesk_reactive::Signal<std::uint64_t>,
                                                        const NavController<AnyRoute>&);
extern template void stack_depth_effect<AnyRoute>(const std::shared_ptr<NavPageHost<AnyRoute>>&);

}  // namespace vesk_pieces
