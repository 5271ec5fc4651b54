#pragma once
// Per-thread sets of nodes that take keyboard input and text from the input
// method, keyed by the 64-bit form of a node id. The backend's input handling
// and the automation server's key step ask them; the element tree forgets a
// node when it removes it.

#include <cstdint>

namespace vesk_spec {

// Whether `node` takes keyboard input.
bool node_in_input_set(std::uint64_t node);

// Whether `node` takes text input: in the text-input set and in the input set.
bool node_accepts_input(std::uint64_t node);

// Adds `node` to the set of nodes that take keyboard input, and to the set
// of those that also take text.
void node_sets_add_input(std::uint64_t node);
void node_sets_add_text_input(std::uint64_t node);

// Removes `node` from both sets; called for every node the tree removes.
void spec_node_sets_forget(std::uint64_t node);

}  // namespace vesk_spec
