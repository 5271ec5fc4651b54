/*
 * Delivers node events to a single installed sink held in the toolkit state, and swaps that sink
 * for another on request.
 */
#include "vesk/toolkit_gtk/node_events.h"

#include "toolkit_state.h"

namespace vesk_toolkit_gtk {

void emit_node_event(std::uint64_t node, vesk_core::NodeEvent event) {
    // The shared copy keeps the sink alive through the call and lets the borrow end first, so the
    // sink may itself install another.
    std::shared_ptr<const vesk_core::EventSink> sink;
    {
        auto cell = detail::toolkit_state().sink.borrow();
        sink = *cell;
    }
    if (!sink || !*sink) return;
    (*sink)(node, std::move(event));
}

void install_event_sink(vesk_core::EventSink sink) {
    auto next = std::make_shared<const vesk_core::EventSink>(std::move(sink));
    std::shared_ptr<const vesk_core::EventSink> previous;
    {
        auto cell = detail::toolkit_state().sink.borrow_mut();
        previous = std::exchange(*cell, std::move(next));
    }
    // Released outside the borrow: its captures may reach the backend.
    previous.reset();
}

}  // namespace vesk_toolkit_gtk
