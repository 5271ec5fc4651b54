// The navigation view's own reorderable sidebar list over boxed routes.

#include "any_route_instances.h"

namespace vesk_pieces {

template BoxedPiece detail::reorderable_sidebar<AnyRoute>(std::shared_ptr<const NavModel<AnyRoute>>,
                                                          const NavRows<AnyRoute>&, NavReorder<AnyRoute>,
                                                          AnyRouteStack, std::optional<RouteMarks<AnyRoute>>,
                                                          std::optional<RouteProgress<AnyRoute>>);

}  // namespace vesk_pieces
