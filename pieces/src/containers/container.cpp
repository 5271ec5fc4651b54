/*
 * Adds a container node under the parent, with default properties and the layout it is handed, and
 * returns it.
 */
#include "vesk/pieces/containers/container.h"

#include <any>

namespace vesk_pieces::detail {

NodeId add_container_node(NodeId parent, std::shared_ptr<vesk_core::LayoutBehaviour> layout) {
    return vesk_core::add_node(parent, "vesk.container", std::any(vesk_core::ContainerProps{}), std::move(layout), {},
                               false);
}

}  // namespace vesk_pieces::detail
