#include "vesk/core/main_tasks.h"

#include <algorithm>
#include <string>

#include "vesk/core/core_state.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/poster.h"

namespace vesk_core {
void register_for_window(NodeId node, NodeId window) {
    CoreState& state = core_state();
    if (state.window_registrations_guard != 0) {
        vesk_process::fatal("vesk: window registrations already in use (core/src/lib)");
    }
    state.window_registrations_guard = -1;
    std::erase_if(state.window_registrations, [&](const auto& e) { return e.second == node; });
    state.window_registrations.emplace_back(window, node);
    state.window_registrations_guard = 0;
}

void unregister_from_window(NodeId node) {
    CoreState* state = try_core_state();
    if (!state) return;
    std::erase_if(state->window_registrations, [&](const auto& e) { return e.second == node; });
}

std::optional<NodeId> last_registered_for_window(NodeId window) {
    CoreState& state = core_state();
    for (auto it = state.window_registrations.rbegin(); it != state.window_registrations.rend(); ++it) {
        if (it->first == window) return it->second;
    }
    return std::nullopt;
}

}  // namespace vesk_core
