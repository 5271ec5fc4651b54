#pragma once
// Pieces and the build protocol.
//
// A piece is a value that, built under a parent node, creates its node or
// nodes in the thread's element tree and answers the node it placed under
// the parent. Building consumes it: a piece type has
//
//   NodeId build(NodeId parent) &&;
//
// and is built once, as an rvalue. A boxed piece is owned through a
// single-owner pointer to the `Piece` interface; building it releases its
// storage as soon as the build returns. Wrappers (decorations) hold their
// child boxed, since its type is open.
//
// Building never switches the reactive owner: what a build creates belongs
// to the owner current when it is called. A piece that needs a scope of its
// own opens it inside its build.

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk/core/root_piece.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/unique_function.h"

namespace vesk_pieces {

using vesk_core::NodeId;

template <typename T>
concept PieceType = std::move_constructible<T> && requires(T&& piece, NodeId parent) {
    { std::move(piece).build(parent) } -> std::same_as<NodeId>;
};

// The interface of boxed pieces; a boxed piece is what `run`'s root
// builder answers.
class Piece : public vesk_core::RootPiece {
public:
    // Consumes the piece's contents; the box is released by build_boxed.
    NodeId build(NodeId parent) && override = 0;
};

using BoxedPiece = std::unique_ptr<Piece>;

namespace detail {
template <PieceType T>
class PieceBox final : public Piece {
public:
    explicit PieceBox(T piece) : piece_(std::move(piece)) {}
    NodeId build(NodeId parent) && override { return std::move(piece_).build(parent); }

private:
    T piece_;
};
}  // namespace detail

template <PieceType T>
BoxedPiece box_piece(T piece) {
    return std::make_unique<detail::PieceBox<T>>(std::move(piece));
}
inline BoxedPiece box_piece(BoxedPiece piece) { return piece; }

// Builds and then releases a boxed piece (also when the build fails). An
// empty box is what a wrapper holds once it was built (its child went with
// that build) or what a moved-from box holds: a second build of the same
// value, which is stopped with a message rather than followed into nothing.
inline NodeId build_boxed(BoxedPiece piece, NodeId parent) {
    BoxedPiece held = std::move(piece);
    if (!held) vesk_process::fatal("vesk: no piece to build (a piece is built once; an empty box holds none)");
    return std::move(*held).build(parent);
}

// A one-shot callable from a boxed piece to a boxed piece, normally a
// wrapper that owns the given piece as its child.
using Modifier = vesk_reactive::UniqueFunction<BoxedPiece(BoxedPiece)>;
// A one-shot callable given a built node.
using NodeCallback = vesk_reactive::UniqueFunction<void(NodeId)>;

// Runs each callback once, in order, with `node`, releasing each right after
// its call and the emptied vector at the end. On a failure the callbacks not
// yet run are destroyed unrun with the vector.
inline void run_node_callbacks(std::vector<NodeCallback> callbacks, NodeId node) {
    for (NodeCallback& slot : callbacks) {
        NodeCallback callback = std::move(slot);
        callback(node);
    }
}

}  // namespace vesk_pieces
