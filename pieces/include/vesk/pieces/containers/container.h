#pragma once
// Container: one "vesk.container" node with a layout object that arranges
// its children, and the child pieces built under it in list order.
//
// The three build forms differ only in the layout object:
//   build            a column, StackLayout {spacing, alignment, vertical};
//   build_row        a row, StackLayout {spacing, the argument, horizontal};
//   build_with_dynamic  the overlay form over exactly two Dynamic regions,
//                    ZStackLayout {largest child, alignment}.
// The node gets the default ContainerProps and LayoutParams and node flag 0.
//
// Child lists: a fixed list of typed pieces (`PieceList`), one or two boxed
// pieces, or a vector of boxed pieces (released after the build). A child
// whose build fails stops the build: the node stays attached with the
// children built so far and the unbuilt rest is destroyed with the list.

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/structure/dynamic.h"

namespace vesk_pieces {

// A fixed list of pieces of any types, built in order.
template <PieceType... Members>
class PieceList {
public:
    explicit PieceList(Members... members) : members_(std::move(members)...) {}
    void build_children(NodeId parent) && {
        std::apply([parent](Members&... members) { (static_cast<void>(std::move(members).build(parent)), ...); },
                   members_);
    }

private:
    std::tuple<Members...> members_;
};

namespace detail {

template <PieceType... Ms>
void build_child_list(PieceList<Ms...>&& list, NodeId parent) {
    std::move(list).build_children(parent);
}
inline void build_child_list(BoxedPiece&& piece, NodeId parent) { build_boxed(std::move(piece), parent); }
inline void build_child_list(std::array<BoxedPiece, 2>&& pieces, NodeId parent) {
    build_boxed(std::move(pieces[0]), parent);
    build_boxed(std::move(pieces[1]), parent);
}
inline void build_child_list(std::vector<BoxedPiece>&& pieces, NodeId parent) {
    std::vector<BoxedPiece> list = std::move(pieces);
    for (BoxedPiece& piece : list) build_boxed(std::move(piece), parent);
}
inline void build_child_list(std::pair<Dynamic, Dynamic>&& layers, NodeId parent) {
    std::move(layers.first).build(parent);
    std::move(layers.second).build(parent);
}

NodeId add_container_node(NodeId parent, std::shared_ptr<vesk_core::LayoutBehaviour> layout);

}  // namespace detail

template <typename List>
class Container : public Decoratable<Container<List>> {
public:
    Container(List children, double spacing, std::uint8_t alignment)
        : children_(std::move(children)), spacing_(spacing), alignment_(alignment) {}

    // Column build.
    NodeId build(NodeId parent) && { return std::move(*this).build_stack(parent, alignment_, 0); }
    // Row build with the caller's alignment (the overflow row passes its own).
    NodeId build_row(NodeId parent, std::uint8_t alignment) && {
        return std::move(*this).build_stack(parent, alignment, 1);
    }
    // Overlay build: the alignment byte is a nine-position grid index.
    NodeId build_with_dynamic(NodeId parent) &&
        requires std::is_same_v<List, std::pair<Dynamic, Dynamic>>
    {
        const NodeId node = detail::add_container_node(
            parent, std::make_shared<vesk_core::ZStackLayout>(vesk_core::ZStackLayout::Sizing::LargestChild,
                                                              static_cast<vesk_core::Alignment>(alignment_)));
        detail::build_child_list(std::move(children_), node);
        return node;
    }

    double spacing() const { return spacing_; }
    std::uint8_t alignment() const { return alignment_; }
    List&& take_children() && { return std::move(children_); }

private:
    NodeId build_stack(NodeId parent, std::uint8_t alignment, std::uint8_t axis) && {
        const NodeId node = detail::add_container_node(
            parent, std::make_shared<vesk_core::StackLayout>(spacing_, static_cast<vesk_core::StackAlignment>(alignment),
                                                             static_cast<vesk_core::StackAxis>(axis)));
        detail::build_child_list(std::move(children_), node);
        return node;
    }

    List children_;
    double spacing_;
    std::uint8_t alignment_;
};

// Column and row containers over any child-list form.
template <PieceType... Ms>
Container<PieceList<Ms...>> stack(double spacing, std::uint8_t alignment, Ms... children) {
    return Container<PieceList<Ms...>>(PieceList<Ms...>(std::move(children)...), spacing, alignment);
}
inline Container<BoxedPiece> stack_of(double spacing, std::uint8_t alignment, BoxedPiece child) {
    return Container<BoxedPiece>(std::move(child), spacing, alignment);
}
inline Container<std::array<BoxedPiece, 2>> stack_of(double spacing, std::uint8_t alignment, BoxedPiece first,
                                                     BoxedPiece second) {
    return Container<std::array<BoxedPiece, 2>>({std::move(first), std::move(second)}, spacing, alignment);
}
inline Container<std::vector<BoxedPiece>> stack_of(double spacing, std::uint8_t alignment,
                                                   std::vector<BoxedPiece> children) {
    return Container<std::vector<BoxedPiece>>(std::move(children), spacing, alignment);
}
// The overlay container of two layers; `alignment` is the grid index 0..8.
inline Container<std::pair<Dynamic, Dynamic>> overlay_of(std::uint8_t alignment, Dynamic first, Dynamic second) {
    return Container<std::pair<Dynamic, Dynamic>>({std::move(first), std::move(second)}, 0, alignment);
}

}  // namespace vesk_pieces
