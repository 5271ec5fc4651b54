#pragma once
// The two pieces every other is built beside: the empty piece (a layout-only
// node with the default single-child behaviour) and FnPiece (a one-shot
// callable from the parent to the node it made).

#include <utility>

#include "vesk/pieces/decorators/decorated.h"

namespace vesk_pieces {

class EmptyPiece : public Decoratable<EmptyPiece> {
public:
    NodeId build(NodeId parent) &&;
};

class FnPiece : public Decoratable<FnPiece> {
public:
    using Body = vesk_reactive::UniqueFunction<NodeId(NodeId)>;
    explicit FnPiece(Body body) : body_(std::move(body)) {}

    // Calls the callable once with the parent; its storage goes with it.
    NodeId build(NodeId parent) && {
        Body body = std::move(body_);
        return body(parent);
    }

private:
    Body body_;
};

}  // namespace vesk_pieces

namespace vesk_pieces {

// A layout-only node without content marked as a spacer: a stack gives it
// the room its other children leave.
class Spacer : public Decoratable<Spacer> {
public:
    NodeId build(NodeId parent) &&;
};

}  // namespace vesk_pieces
