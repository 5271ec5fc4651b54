#include "vesk/core/text_entry.h"

#include <optional>
#include <utility>

#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core {

void enter_text(NodeId node, std::string text) {
    tree_set_text(node, text);
    // The control may hold less than it was given (GTK's one-line entry
    // stops at its length limit and at a NUL). The change reports what it
    // holds, as a person's paste would, so that the application's value
    // never keeps text its field does not show.
    if (std::optional<std::string> held = tree_held_text(node)) text = std::move(*held);
    end_of_access();
    post_event(node, NodeEvent(event::TextChanged{std::move(text)}));
}

}  // namespace vesk_core
