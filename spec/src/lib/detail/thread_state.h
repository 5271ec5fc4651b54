#pragma once
// The per-thread state behind side tables and node sets.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "vesk/process/borrow_cell.h"
#include "vesk/spec/side_table.h"

namespace vesk_spec::detail {

inline constexpr const char* kThreadStorageGone =
    "cannot access a Thread Local Storage value during or after destruction";

struct SpecThreadState {
    SpecThreadState() = default;
    SpecThreadState(const SpecThreadState&) = delete;
    SpecThreadState& operator=(const SpecThreadState&) = delete;
    ~SpecThreadState();

    vesk_process::BorrowCell<std::vector<SideTableHandle>> registry;
    vesk_process::BorrowCell<std::unordered_set<std::uint64_t>> input_nodes;
    vesk_process::BorrowCell<std::unordered_set<std::uint64_t>> text_input_nodes;
};

// The calling thread's state, created on first use; fatal once the thread's
// storage is being torn down.
SpecThreadState& spec_thread_state();

}  // namespace vesk_spec::detail
