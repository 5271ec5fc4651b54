#include "vesk/core/layout/node_alignment.h"

#include "vesk/core/core_state.h"
#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/tree/tree.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {
namespace {

AlignmentRecords& records() {
    CoreState& state = core_state();
    if (!state.alignments) state.alignments = std::make_shared<AlignmentRecords>();
    return *state.alignments;
}

// The node's signal, made under the root owner on first use: it outlives
// every piece that reads it, like the record itself.
vesk_reactive::Signal<NodeAlignment> signal_of(NodeId node) {
    AlignmentRecords& r = records();
    {
        auto map = r.records.borrow();
        if (auto it = map->find(node); it != map->end()) return it->second;
    }
    auto made = vesk_reactive::with_owner(vesk_reactive::Owner::root(),
                                          [] { return vesk_reactive::Signal<NodeAlignment>(NodeAlignment{}); });
    r.records.borrow_mut()->insert_or_assign(node, made);
    return made;
}

}  // namespace

NodeAlignment node_alignment(NodeId node) { return signal_of(node).get(); }

NodeAlignment node_alignment_untracked(NodeId node) { return signal_of(node).get_untracked(); }

void set_node_alignment(NodeId node, NodeAlignment alignment) {
    signal_of(node).set_if_changed(std::move(alignment));
}

void forget_node_alignment(NodeId node) {
    CoreState* state = try_core_state();
    if (!state || !state->alignments) return;
    state->alignments->records.borrow_mut()->erase(node);
}

std::optional<double> LayoutContext::window_origin_x() const {
    const Node* n = tree_.node(node_);
    if (!n || !n->frame) return std::nullopt;
    double x = n->frame->x;
    const NodeId root = tree_.main_root();
    NodeId at = n->parent;
    // Frames are relative to the nearest native ancestor; the walk is
    // bounded by the tree's depth.
    for (std::size_t steps = 0; !at.is_null() && at != root && steps < (1u << 24); ++steps) {
        const Node* ancestor = tree_.node(at);
        if (!ancestor) break;
        if (ancestor->native_view && ancestor->frame) x += ancestor->frame->x;
        at = ancestor->parent;
    }
    return x;
}

}  // namespace vesk_core
