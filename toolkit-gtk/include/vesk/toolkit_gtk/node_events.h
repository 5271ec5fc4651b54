#pragma once
// The one road by which node events leave the backend: every signal handler,
// controller callback and deferred job that reports something ends in
// emit_node_event, which hands the event to the sink the core installed.

#include <cstdint>
#include <limits>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_event.h"

namespace vesk_toolkit_gtk {

// Events addressed to the application as a whole.
inline constexpr std::uint64_t kApplicationNode = std::numeric_limits<std::uint64_t>::max();

// Calls the installed sink with the event; drops it when none is installed.
// The sink cell is not borrowed during the call, so the sink may emit
// further events, replace itself or call back into the backend; the sink
// that was current when the call began lives until it returns.
void emit_node_event(std::uint64_t node, vesk_core::NodeEvent event);

// Replaces the thread's sink (the previous one is released).
void install_event_sink(vesk_core::EventSink sink);

}  // namespace vesk_toolkit_gtk
