#pragma once
// Decorated pieces: a piece with the modifiers, on-built and after-build
// callbacks its decorations added.
//
// Any piece type that derives from Decoratable<Self> takes decorations by
// value and answers a Decorated<Self>; a Decorated takes further ones into
// its own vectors, so decorations chain (`p.padding(8).fill(2)`). The
// decorations themselves are built on the three entry points here:
// with_modifier (a wrapper around the piece), with_on_built (a callback
// given the piece's own node) and after_build_effect (a callback given the
// outermost node).
//
// The build (Decorated::build):
//   1. take the piece and the three vectors out of the decorated value;
//   2. make a fresh NodeRef, held by this build and by the capture;
//   3. box a RefCapture of the piece, the on-built callbacks and the NodeRef;
//   4. apply the modifiers in the order added, each to the current piece,
//      releasing each after its call: the first added wraps the capture,
//      the last added is the outermost wrapper;
//   5. build the outermost piece under the parent: the outer node;
//   6. with at least one modifier and a filled NodeRef, record the alias
//      (inner node, outer node) with tree_set_alias, once per level;
//   7. run the after-build callbacks with the outer node;
//   8. drop this build's NodeRef holder and answer the outer node.
// The capture's build: build the piece (the inner node), run the on-built
// callbacks with it, store it into the NodeRef, drop the capture's holder,
// answer the inner node.
//
// A failure anywhere passes through; what has not run yet (modifiers,
// callbacks, an unbuilt capture) is destroyed unrun, nodes already made stay
// and no alias is recorded. A modifier that drops its piece unbuilt leaves
// the NodeRef empty: no alias, but the after-build callbacks still run.

#include <utility>
#include <vector>

#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/decoration_methods.h"
#include "vesk/pieces/decorators/node_ref.h"
#include "vesk/pieces/decorators/piece.h"

namespace vesk_pieces {

template <PieceType T>
class Decorated;

namespace detail {
template <typename T>
struct IsDecorated : std::false_type {};
template <typename T>
struct IsDecorated<Decorated<T>> : std::true_type {};
}  // namespace detail

// The decoration entry points every piece type offers, and the decorations
// written on them (decoration_methods.h).
template <typename Self>
class Decoratable : public DecorationMethods<Self> {
public:
    // The decorated form: a Decorated<Self> with empty vectors, or the
    // piece itself when it already is one.
    auto decorated() && {
        if constexpr (detail::IsDecorated<Self>::value) {
            return std::move(self());
        } else {
            return Decorated<Self>(std::move(self()));
        }
    }
    auto with_modifier(Modifier modifier) && {
        auto d = std::move(*this).decorated();
        d.modifiers.push_back(std::move(modifier));
        return d;
    }
    auto with_on_built(NodeCallback callback) && {
        auto d = std::move(*this).decorated();
        d.on_built.push_back(std::move(callback));
        return d;
    }
    auto after_build_effect(NodeCallback callback) && {
        auto d = std::move(*this).decorated();
        d.after_build.push_back(std::move(callback));
        return d;
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// The innermost piece the wrappers hold: the wrapped piece with its on-built
// callbacks and the NodeRef through which its node reaches the decorated
// build.
template <PieceType T>
class RefCapture {
public:
    RefCapture(T inner, std::vector<NodeCallback> on_built, NodeRef node_ref)
        : inner(std::move(inner)), on_built(std::move(on_built)), node_ref(std::move(node_ref)) {}

    NodeId build(NodeId parent) && {
        const NodeId node = std::move(inner).build(parent);
        run_node_callbacks(std::move(on_built), node);
        node_ref.set(node);
        node_ref.reset();
        return node;
    }

    T inner;
    std::vector<NodeCallback> on_built;
    NodeRef node_ref;
};

template <PieceType T>
class Decorated : public Decoratable<Decorated<T>> {
public:
    explicit Decorated(T piece) : inner(std::move(piece)) {}

    NodeId build(NodeId parent) && {
        T piece = std::move(inner);
        std::vector<Modifier> mods = std::move(modifiers);
        std::vector<NodeCallback> built = std::move(on_built);
        std::vector<NodeCallback> after = std::move(after_build);

        NodeRef node_ref = NodeRef::create();
        BoxedPiece current = box_piece(RefCapture<T>(std::move(piece), std::move(built), node_ref));
        const bool wrapped = !mods.empty();
        for (Modifier& slot : mods) {
            Modifier modifier = std::move(slot);
            current = modifier(std::move(current));
        }
        std::vector<Modifier>().swap(mods);

        const NodeId outer = build_boxed(std::move(current), parent);
        if (wrapped) {
            if (const auto inner_node = node_ref.get()) vesk_core::tree_set_alias(*inner_node, outer);
        }
        run_node_callbacks(std::move(after), outer);
        node_ref.reset();
        return outer;
    }

    T inner;
    std::vector<Modifier> modifiers;
    std::vector<NodeCallback> on_built;
    std::vector<NodeCallback> after_build;
};

// A further level of decoration around an already decorated piece: its own
// modifiers wrap the inner level's outermost node and record their own alias.
template <PieceType T>
Decorated<Decorated<T>> nest(Decorated<T> piece) {
    return Decorated<Decorated<T>>(std::move(piece));
}

}  // namespace vesk_pieces
