#include "vesk/pieces/decorators/basic_pieces.h"

#include <memory>

#include "vesk/core/layout/single_child_layouts.h"

namespace vesk_pieces {

NodeId EmptyPiece::build(NodeId parent) && {
    return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), vesk_core::LayoutParams{},
                                      false);
}

}  // namespace vesk_pieces
