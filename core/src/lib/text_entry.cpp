#include "vesk/core/text_entry.h"

#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core {

void enter_text(NodeId node, std::string text) {
    tree_set_text(node, text);
    end_of_access();
    post_event(node, NodeEvent(event::TextChanged{std::move(text)}));
}

}  // namespace vesk_core
