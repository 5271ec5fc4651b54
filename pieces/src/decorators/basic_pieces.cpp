/*
 * Adds bare layout nodes that hold no content: both pieces share the default layout, and the flag
 * in the layout params is what sets a spacer apart from an empty piece.
 */
#include "vesk/pieces/decorators/basic_pieces.h"

#include <memory>

#include "vesk/core/layout/single_child_layouts.h"

namespace vesk_pieces {

NodeId EmptyPiece::build(NodeId parent) && {
    return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), vesk_core::LayoutParams{},
                                      false);
}

NodeId Spacer::build(NodeId parent) && {
    vesk_core::LayoutParams params;
    params.is_spacer = 1;
    return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), params, false);
}

}  // namespace vesk_pieces
