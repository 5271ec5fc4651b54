#include "vesk/core/layout/node_alignment.h"

#include <optional>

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

// Whether the node is known to be gone. The tree is asked only while no
// access holds it; a read from inside one comes from laying the node out.
bool known_removed(NodeId node) {
    const CoreState* state = try_core_state();
    return state != nullptr && state->tree && state->tree_guard == 0 && !state->tree->contains(node);
}

// The node's signal, made on first use under an owner of its own below the
// root owner: it outlives every piece that reads it, and goes with the
// node's record. A node already removed gets none: the tree forgot its
// record when it went, so one made now would stay for good.
std::optional<vesk_reactive::Signal<NodeAlignment>> signal_of(NodeId node) {
    AlignmentRecords& r = records();
    {
        auto map = r.records.borrow();
        if (auto it = map->find(node); it != map->end()) return it->second.signal;
    }
    if (known_removed(node)) return std::nullopt;
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::child_of(vesk_reactive::Owner::root());
    auto made =
        vesk_reactive::with_owner(owner, [] { return vesk_reactive::Signal<NodeAlignment>(NodeAlignment{}); });
    r.records.borrow_mut()->insert_or_assign(node, AlignmentRecord{owner, made});
    return made;
}

}  // namespace

NodeAlignment node_alignment(NodeId node) {
    auto signal = signal_of(node);
    return signal ? signal->get() : NodeAlignment{};
}

NodeAlignment node_alignment_untracked(NodeId node) {
    auto signal = signal_of(node);
    return signal ? signal->get_untracked() : NodeAlignment{};
}

void set_node_alignment(NodeId node, NodeAlignment alignment) {
    if (auto signal = signal_of(node)) signal->set_if_changed(std::move(alignment));
}

void forget_node_alignment(NodeId node) {
    CoreState* state = try_core_state();
    if (!state || !state->alignments) return;
    OwnerKey owner;
    {
        auto map = state->alignments->records.borrow_mut();
        auto it = map->find(node);
        if (it == map->end()) return;
        owner = it->second.owner;
        map->erase(it);
    }
    // Outside the borrow: the signal's readers are told as it goes.
    if (state->reactive.dispose_owner) state->reactive.dispose_owner(owner);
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
