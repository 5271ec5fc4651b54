/*
 * Keeps a per-thread list of purge callbacks and runs them in registration order for a widget.
 */
#include "vesk/spec/side_table.h"

#include "lib/detail/thread_state.h"

namespace vesk_spec {

void register_side_table(SideTableHandle handle) {
    auto registry = detail::spec_thread_state().registry.borrow_mut();
    registry->push_back(std::move(handle));
}

std::vector<SideTableHandle> side_table_registry_snapshot() {
    auto registry = detail::spec_thread_state().registry.borrow();
    return *registry;
}

void purge_native_handle(NativeHandle widget) {
    // Iterates over a copy, so a callback may register another; that one waits for the next purge.
    for (const SideTableHandle& purge : side_table_registry_snapshot()) purge(widget);
}

}  // namespace vesk_spec
