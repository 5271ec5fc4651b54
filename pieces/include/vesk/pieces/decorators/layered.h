#pragma once
// Layered: a layout-only node whose first child is the content, measured as
// the node and given its whole rect; any further child (a popover, a menu
// region) gets an empty rect at the origin. After the build the node takes
// the content node's edge-to-edge hint, so it lays out as the content would.

#include <concepts>
#include <type_traits>
#include <utility>

#include "vesk/pieces/decorators/decorated.h"
#include "vesk/reactive/unique_function.h"

namespace vesk_pieces {

// Called with the layer node and the content node, after the content's
// build and before the hint is copied; what it builds under the layer node
// comes after the content.
using LayerStep = vesk_reactive::UniqueFunction<void(NodeId layer, NodeId content)>;

// Builds `content` in a fresh layer node under `parent`; answers the layer node.
NodeId build_layered(BoxedPiece content, NodeId parent, LayerStep step = {});

class Layered : public Decoratable<Layered> {
public:
    explicit Layered(BoxedPiece content) : content_(std::move(content)) {}
    // The own type is ruled out first: deciding whether Layered is movable
    // looks at this constructor, and a PieceType check of Layered here
    // would depend on itself (clang refuses it).
    template <typename T>
        requires(!std::same_as<std::remove_cvref_t<T>, Layered> && PieceType<T>)
    explicit Layered(T content) : content_(box_piece(std::move(content))) {}

    NodeId build(NodeId parent) && { return build_layered(std::move(content_), parent); }

private:
    BoxedPiece content_;
};

}  // namespace vesk_pieces
