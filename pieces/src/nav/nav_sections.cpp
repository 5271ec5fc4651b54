// The navigation view's sections sidebar over boxed routes.

#include "any_route_instances.h"

namespace vesk_pieces {

template BoxedPiece sections_sidebar<AnyRoute>(SectionsSidebar<AnyRoute>);

}  // namespace vesk_pieces
