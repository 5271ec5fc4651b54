#pragma once
// The piece-operation registry is part of the thread's core state: the
// state's reset clears it too, so an embedder restarting the interface, or
// the next test, starts without the registrations of the last one.

namespace vesk_core::detail {

// Drops every registration of this thread; nothing after thread teardown.
void clear_piece_ops();

}  // namespace vesk_core::detail
