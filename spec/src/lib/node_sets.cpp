#include "vesk/spec/node_sets.h"

#include "lib/detail/thread_state.h"

namespace vesk_spec {

bool node_in_input_set(std::uint64_t node) {
    auto set = detail::spec_thread_state().input_nodes.borrow();
    return set->contains(node);
}

bool node_accepts_input(std::uint64_t node) {
    auto& state = detail::spec_thread_state();
    {
        auto text = state.text_input_nodes.borrow();
        if (!text->contains(node)) return false;
    }
    auto input = state.input_nodes.borrow();
    return input->contains(node);
}

void node_sets_add_input(std::uint64_t node) { detail::spec_thread_state().input_nodes.borrow_mut()->insert(node); }

void node_sets_add_text_input(std::uint64_t node) {
    detail::spec_thread_state().text_input_nodes.borrow_mut()->insert(node);
}

void spec_node_sets_forget(std::uint64_t node) {
    auto& state = detail::spec_thread_state();
    state.input_nodes.borrow_mut()->erase(node);
    state.text_input_nodes.borrow_mut()->erase(node);
}

}  // namespace vesk_spec
