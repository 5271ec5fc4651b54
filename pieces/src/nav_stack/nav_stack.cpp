/*
 * Stacks pages on top of each other, each filling the whole area, and handles the stack's events.
 * A path event is opened as a URL, and a back request goes to the newest back handler, or nowhere
 * when there is none.
 */
#include "vesk/pieces/nav_stack/nav_stack.h"

#include <algorithm>

namespace vesk_pieces {

// With both sides proposed the children are not measured. Otherwise the open side takes the
// largest child: a proposed width of 300 with children 200 and 450 high gives 300 by 450, and no
// children give 0.
vesk_core::Size StackPagesLayout::measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                                          vesk_core::SizeProposal proposal) {
    if (proposal.width && proposal.height) return {*proposal.width, *proposal.height};
    vesk_core::Size largest{0, 0};
    for (NodeId child : children) {
        const vesk_core::Size s = context.measure_child(child, proposal);
        largest.width = std::max(largest.width, s.width);
        largest.height = std::max(largest.height, s.height);
    }
    return {proposal.width.value_or(largest.width), proposal.height.value_or(largest.height)};
}

void StackPagesLayout::place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                             vesk_core::Frame bounds) {
    for (NodeId child : children) context.place_child(child, vesk_core::Frame{0, 0, bounds.width, bounds.height});
}

void nav_stack_event(const BackHandlers& page_entries, const vesk_core::NodeEvent& event) {
    if (const auto* path = event.get_if<vesk_core::event::NavigatePath>()) {
        vesk_core::open_url(path->path);
    } else if (const auto* back = event.get_if<vesk_core::event::BackRequested>()) {
        if (page_entries->empty()) return;
        // Copied out: the entry shortens the route stack, whose change
        // pops the entry list.
        const NavBackHandler entry = page_entries->back();
        (*entry)(back->native ? 1 : 0);
    }
}

}  // namespace vesk_pieces
