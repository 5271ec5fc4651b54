#pragma once
// Per-node split alignment: where a window-level split sits, so that a
// two-pane layout inside the window can line its own split up with it.
//
// The record is six numbers (the two-pane layout reads the first, third and
// fifth: split offset, split width, total width), an active flag, a further
// flag and a state byte (2: unset). It is created on first use, unset, and
// read through a signal, so effects that read it follow later writes.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "vesk/core/tree/node_id.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/signal.h"

namespace vesk_core {

struct NodeAlignment {
    static constexpr std::uint8_t kUnset = 2;

    std::array<double, 6> values{};
    std::uint8_t active = 0;
    std::uint8_t further = 0;
    std::uint8_t state = kUnset;

    double split_offset() const { return values[0]; }
    double split_width() const { return values[2]; }
    double total_width() const { return values[4]; }
    // Set, and sharing a bit with the active flag.
    bool applies() const { return state != kUnset && (state & active) != 0; }

    // Numbers by value (a NaN is never equal), bytes exactly; two unset
    // records are equal whatever their numbers.
    friend bool operator==(const NodeAlignment& a, const NodeAlignment& b) {
        if (a.state == kUnset && b.state == kUnset) return true;
        return a.values == b.values && a.active == b.active && a.further == b.further && a.state == b.state;
    }
};

// A node's record: its signal, under an owner of its own (a child of the
// runtime's root owner), so that forgetting the node disposes the signal.
struct AlignmentRecord {
    vesk_reactive::OwnerKey owner;
    vesk_reactive::Signal<NodeAlignment> signal;
};

struct AlignmentRecords {
    vesk_process::BorrowCell<std::unordered_map<NodeId, AlignmentRecord, NodeIdHash>> records;
};

// Tracked read of the node's record (unset until written). A node the tree
// no longer holds reads unset and makes no record.
NodeAlignment node_alignment(NodeId node);
NodeAlignment node_alignment_untracked(NodeId node);
// Writes the record; readers run again when it changed. A write to a node
// the tree no longer holds is dropped.
void set_node_alignment(NodeId node, NodeAlignment alignment);
// Drops the node's record and disposes its signal (the node went away; the
// tree calls it for every node it removes).
void forget_node_alignment(NodeId node);

}  // namespace vesk_core
