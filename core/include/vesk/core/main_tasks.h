#pragma once
// Main-thread tasks: futures the core polls on the user-interface thread
// (the map view's loaders), and the record of which node belongs to which
// window.
//
// A spawned task is polled once at once and then again each time its waker
// fires; the wake posts the poll to the user-interface thread through the
// main poster, never polling inline. Task ids start at 1; 0 means nothing
// was spawned (after the application exited, or during thread teardown).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "vesk/async/future.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

namespace detail {
using ErasedPoll = std::function<bool(const vesk_async::Waker&)>;
std::uint64_t spawn_erased(ErasedPoll poll);
}  // namespace detail

template <vesk_async::Future F>
std::uint64_t spawn_task(F future) {
    auto holder = std::make_shared<F>(std::move(future));
    return detail::spawn_erased([holder](const vesk_async::Waker& waker) { return holder->poll(waker).has_value(); });
}

// Polls the task once; a task that completes leaves the table.
void present_task(std::uint64_t id);
// After the application exited: drops every pending task; later spawns
// answer 0.
void close_tasks();
std::size_t pending_task_count();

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
