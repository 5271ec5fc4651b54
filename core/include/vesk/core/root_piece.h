#pragma once
// What an application's root builder hands `run`: a piece that is built
// once, under the main window's root node, and answers the node it placed
// there. The piece model's boxed pieces are root pieces, so a builder can
// answer any boxed piece.

#include <functional>
#include <memory>

#include "vesk/core/tree/node_id.h"

namespace vesk_core {

class RootPiece {
public:
    virtual ~RootPiece() = default;
    // Consumes the piece.
    virtual NodeId build(NodeId parent) && = 0;
};

using RootBuilder = std::function<std::unique_ptr<RootPiece>()>;

}  // namespace vesk_core
