#pragma once
// The per-thread state behind side tables and node sets.

#include <cstdint>
#include <vector>

#include "lib/detail/node_set_table.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/spec/side_table.h"

namespace vesk_spec::detail {

inline constexpr const char* kThreadStorageGone =
    "cannot access a Thread Local Storage value during or after destruction";

inline constexpr std::uint8_t kInputNode = 1;
inline constexpr std::uint8_t kTextInputNode = 2;

struct SpecThreadState {
    SpecThreadState() = default;
    SpecThreadState(const SpecThreadState&) = delete;
    SpecThreadState& operator=(const SpecThreadState&) = delete;
    ~SpecThreadState();

    vesk_process::BorrowCell<std::vector<SideTableHandle>> registry;
    // The node sets as one table of a node to the sets it is in (the
    // kInputNode and kTextInputNode bits), so the key step's question,
    // whether a node is in both, is one lookup and forgetting a node one
    // removal.
    vesk_process::BorrowCell<NodeSetTable> input_nodes;
};

// The calling thread's state, created on first use; fatal once the thread's
// storage is being torn down.
SpecThreadState& spec_thread_state();

}  // namespace vesk_spec::detail
