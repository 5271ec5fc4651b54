/*
 * Keeps marks on node ids as bits in the thread state's input_nodes table, so a mark added on one
 * thread does not show in another thread's queries.
 */
#include "vesk/spec/node_sets.h"

#include "lib/detail/thread_state.h"

namespace vesk_spec {

namespace {

bool in_sets(std::uint64_t node, std::uint8_t sets) {
    // Comparing with the full mask demands every requested bit; a non-zero test would accept a
    // node that has just one of them.
    return (detail::spec_thread_state().input_nodes.borrow()->sets_of(node) & sets) == sets;
}

void add_to(std::uint64_t node, std::uint8_t set) { detail::spec_thread_state().input_nodes.borrow_mut()->add(node, set); }

}  // namespace

bool node_in_input_set(std::uint64_t node) { return in_sets(node, detail::kInputNode); }

bool node_accepts_input(std::uint64_t node) { return in_sets(node, detail::kInputNode | detail::kTextInputNode); }

void node_sets_add_input(std::uint64_t node) { add_to(node, detail::kInputNode); }

void node_sets_add_text_input(std::uint64_t node) { add_to(node, detail::kTextInputNode); }

void spec_node_sets_forget(std::uint64_t node) { detail::spec_thread_state().input_nodes.borrow_mut()->forget(node); }

}  // namespace vesk_spec
