/*
 * Sends a picker's update to its node, wrapped in a std::any.
 */
#include "vesk/pieces/inputs/picker.h"

namespace vesk_pieces::detail {

void picker_update(NodeId node, vesk_core::PickerUpdate update, bool relayout) {
    vesk_core::tree_update_node(node, std::any(std::move(update)), relayout);
}

}  // namespace vesk_pieces::detail
