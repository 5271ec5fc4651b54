#pragma once
// NodeRef: a shared handle to a single-thread cell holding an optional
// NodeId, empty when created. A piece given a holder stores its node into
// the cell when it is built; the other holders read it afterwards.
//
// Single-thread, like the element tree: the count is a plain integer.

#include <optional>
#include <utility>

#include "vesk/core/tree/node_id.h"

namespace vesk_pieces {

using vesk_core::NodeId;

class NodeRef {
public:
    // A fresh, empty cell with this one holder.
    static NodeRef create() { return NodeRef(new Cell{}); }

    NodeRef() = default;
    NodeRef(const NodeRef& other) : cell_(other.cell_) { acquire(); }
    NodeRef(NodeRef&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    NodeRef& operator=(NodeRef other) noexcept {
        std::swap(cell_, other.cell_);
        return *this;
    }
    ~NodeRef() { release(); }

    // Empty before the piece holding the other end was built.
    std::optional<NodeId> get() const { return cell_ ? cell_->node : std::nullopt; }
    void set(NodeId node) {
        if (cell_) cell_->node = node;
    }
    // Drops this holder; the handle is then empty.
    void reset() {
        release();
        cell_ = nullptr;
    }
    explicit operator bool() const { return cell_ != nullptr; }
    // How many holders share the cell (0 for an empty handle).
    int holders() const { return cell_ ? cell_->count : 0; }

private:
    struct Cell {
        int count = 1;
        std::optional<NodeId> node;
    };
    explicit NodeRef(Cell* cell) : cell_(cell) {}
    void acquire() {
        if (cell_) ++cell_->count;
    }
    void release() {
        if (cell_ && --cell_->count == 0) delete cell_;
    }
    Cell* cell_ = nullptr;
};

}  // namespace vesk_pieces
