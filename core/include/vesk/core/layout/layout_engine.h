#pragma once
// The layout engine's entry points: cached measurement, placing one node,
// the whole pass over every root, and the proposal quantisation the caches
// key on.

#include <cstdint>
#include <optional>

#include "vesk/core/layout/layout_behaviour.h"

namespace vesk_core {

// Ten times the component rounded half away from zero; negative and NaN
// results count as 0; saturated at 2^64 − 1. An absent component keys as
// 2^64 − 1.
std::uint64_t quantise(std::optional<double> component);

// The node's size for the proposal, from its four-entry cache when the
// proposal's keys match and its measurement is not stale; (0, 0) for a
// dead node.
Size measure_cached(Tree& tree, NodeId node, SizeProposal proposal);

// Places the node at `rect` offset by the origin, sends its native
// geometry when it moved by more than 0.25, and places its children.
void layout_node(Tree& tree, NodeId node, Frame rect, bool is_root, double origin_x,
                 double origin_y);

// The layout pass: does nothing unless the tree-wide flag is set.
void layout_pass(Tree& tree);

}  // namespace vesk_core
