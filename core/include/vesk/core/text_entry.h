#pragma once
// Text typed into a node as if the user had typed it (automation's text
// entry). A text control gets its native text first and a TextChanged
// event afterwards, the order a user's typing gives; any other node gets the
// "vesk:synthesized-text" event and then TextChanged.

#include <string>

#include "vesk/core/tree/node_id.h"

namespace vesk_core {

// Fatal without an installed tree.
void enter_text(NodeId node, std::string text);

}  // namespace vesk_core
