// The navigation view's effects and route handler over boxed routes.

#include "any_route_instances.h"

namespace vesk_pieces {

// Takes its state by value. The build fills in the fields first and then moves the whole state in,
// so nothing can be added afterwards.
template void sidebar_rows_effect<AnyRoute>(SidebarRowsState<AnyRoute>);
template void sidebar_progress_effect<AnyRoute>(vesk_reactive::Signal<std::uint64_t>, RouteProgress<AnyRoute>,
                                                std::shared_ptr<std::vector<AnyRoute>>,
                                                std::shared_ptr<std::optional<NodeId>>);
template void sidebar_marks_effect<AnyRoute>(vesk_reactive::Signal<std::uint64_t>, RouteMarks<AnyRoute>,
                                             std::shared_ptr<std::vector<AnyRoute>>,
                                             std::shared_ptr<std::optional<NodeId>>);
// The binding is passed unwrapped, so the build makes this effect only when the view has one.
template void sidebar_toggle_effect<AnyRoute>(AnyRouteStack, vesk_reactive::Binding<bool>,
                                              vesk_reactive::Signal<std::uint8_t>, vesk_reactive::Signal<bool>,
                                              NavPageHost<AnyRoute>::RouteTest, std::shared_ptr<bool>, NodeId);
template vesk_core::RouteHandler nav_route_handler<AnyRoute>(std::shared_ptr<NavController<AnyRoute>>,
                                                             std::shared_ptr<std::uint64_t>, std::size_t,
                                                             std::vector<ScopeEntry>);
// Runs ahead of the other reactions that build_nav sets up, after the default route has been
// chosen.
template void top_route_effect<AnyRoute>(const std::shared_ptr<NavPageHost<AnyRoute>>&);
template void content_binding_effect<AnyRoute>(const std::shared_ptr<NavPageHost<AnyRoute>>&);
// Called with `revision` for a split that folds and with the second revision for a native drawer
// side by side. The first needs a drawer that is not native, so one view never gets both.
template void away_from_default_effect<AnyRoute>(vesk_reactive::Signal<std::uint64_t>,
                                                 const NavController<AnyRoute>&);
// Used only with such a drawer, when the content list is shown inside the pages.
template void stack_depth_effect<AnyRoute>(const std::shared_ptr<NavPageHost<AnyRoute>>&);

}  // namespace vesk_pieces
