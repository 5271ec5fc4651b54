#pragma once
// Main-thread tasks (the executor in present/ui_tasks.h), the record of
// which node belongs to which window, and the memory-profile summary.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

// Records that `node` belongs to `window`; a node has one entry, the
// newest registration last.
void register_for_window(NodeId node, NodeId window);
void unregister_from_window(NodeId node);
// The node registered last for the window.
std::optional<NodeId> last_registered_for_window(NodeId window);

// "Memory profile: min ... MB, max ... MB, avg ... MB, end ... MB (N
// samples; 1s interval)", or none while the profile is off. The sampler adds
// its samples with add_memory_sample; the final sample is folded in once.
// Starts the profile only when VESK_MEMORY_PROFILE is exactly "1".
void start_memory_profile();
// Starts it afresh whatever the environment says.
void restart_memory_profile();
void add_memory_sample(std::uint64_t resident_bytes);
std::optional<std::string> memory_profile_summary(std::optional<std::uint64_t> final_sample);

}  // namespace vesk_core
