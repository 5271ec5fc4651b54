// The page routines of the navigation view over boxed routes.

#include "any_route_instances.h"

namespace vesk_pieces {

template void nav_gate_effect<AnyRoute>(const std::shared_ptr<NavPageHost<AnyRoute>>&, const std::string&);
template void nav_effect<AnyRoute>(const NavController<AnyRoute>&, std::uint8_t);
template PageBuilder<AnyRoute> content_list_page_builder<AnyRoute>(
    ContentPageContext<AnyRoute>, std::shared_ptr<const std::function<BoxedPiece()>>, double,
    std::shared_ptr<const std::function<bool(const AnyRoute&)>>);

}  // namespace vesk_pieces
