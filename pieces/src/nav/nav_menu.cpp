// The navigation view's sidebar menu over boxed routes.

#include "any_route_instances.h"

namespace vesk_pieces {

template NodeId NavMenu<AnyRoute>::build(NodeId) &&;

}  // namespace vesk_pieces
