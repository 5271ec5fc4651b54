#pragma once
// Children sequences: two to five pieces of any types, held by value, built
// in order under one parent. Each member's own build is called directly and
// its answer dropped: the nodes are the parent's children in build order. A
// member that fails leaves the earlier members' nodes in place; the later
// members are destroyed unbuilt with the sequence.

#include <cstddef>
#include <tuple>
#include <utility>

#include "vesk/pieces/decorators/piece.h"

namespace vesk_pieces {

template <PieceType... Members>
    requires(sizeof...(Members) >= 2 && sizeof...(Members) <= 5)
class Children {
public:
    explicit Children(Members... members) : members_(std::move(members)...) {}

    void build(NodeId parent) && {
        std::apply([parent](Members&... members) { (static_cast<void>(std::move(members).build(parent)), ...); },
                   members_);
    }

private:
    std::tuple<Members...> members_;
};

template <PieceType... Members>
Children(Members...) -> Children<Members...>;

template <PieceType... Members>
void build_children(Children<Members...> sequence, NodeId parent) {
    std::move(sequence).build(parent);
}

}  // namespace vesk_pieces
