#pragma once
// ScrollView: a "vesk.scroll" node around one content piece, scrolling
// along one axis, with optional links to the application: a ScrollState
// (position memory, through a ScrollBinding that is also the node's
// layout), a scroll-request binding, an offset binding, a scrolling binding
// and an on-scroll callable.
//
// What the backend must report follows from the links: offsets when a
// state, an on-scroll callable or an offset binding is present (the offset
// binding learns the user's offset only from offset reports), and phases
// when a scrolling binding is present or keyboard dismissing is emulated.
// Without native phases the offset reports stand in for them: each report
// marks scrolling and restarts a 150 ms task whose end clears it.
//
// OverflowRow: a row of pieces that does nothing (mode 0), wraps (1, 2 with
// equal item widths) or scrolls horizontally (any other mode) when it is
// wider than its space.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/scroll_target.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/scroll_state/scroll_state.h"
#include "vesk/reactive/binding.h"

namespace vesk_pieces {

using OnScroll = std::shared_ptr<const std::function<void(double x, double y)>>;

struct ScrollView : public Decoratable<ScrollView> {
    explicit ScrollView(BoxedPiece content) : content(std::move(content)) {}
    // The own type is ruled out first: deciding whether ScrollView is movable
    // looks at this constructor, and a PieceType check of ScrollView here
    // would depend on itself (clang refuses it).
    template <typename P>
        requires(!std::same_as<std::remove_cvref_t<P>, ScrollView> && PieceType<P>)
    explicit ScrollView(P piece) : content(box_piece(std::move(piece))) {}

    BoxedPiece content;
    std::optional<std::pair<double, double>> offset_range;
    std::optional<double> extra;
    std::optional<vesk_reactive::Binding<std::optional<vesk_core::ScrollTarget>>> scroll_request;
    vesk_core::Insets layout_settings;
    std::optional<ScrollState> state;
    OnScroll on_scroll;
    std::optional<vesk_reactive::Binding<bool>> scrolling;
    std::optional<vesk_reactive::Binding<double>> offset;
    std::uint8_t axis = 0;
    bool hide_indicators = false;
    std::uint8_t first_setting = 0;
    std::uint8_t second_setting = 0;
    bool keyboard_dismiss = false;

    NodeId build(NodeId parent) &&;
};

namespace detail {
NodeId build_overflow_node(NodeId parent, std::uint64_t mode, double item_spacing, double line_spacing,
                           std::uint8_t alignment, bool& children_direct);
}  // namespace detail

template <typename List>
struct OverflowRow : public Decoratable<OverflowRow<List>> {
    OverflowRow(Container<List> content, std::uint64_t overflow) : content(std::move(content)), overflow(overflow) {}

    Container<List> content;
    std::uint64_t overflow = 0;  // 0 none, 1 wrap, 2 wrap at equal widths, other: scroll
    double item_spacing = 0;
    double line_spacing = 0;
    std::uint8_t alignment = 0;

    NodeId build(NodeId parent) && {
        if (overflow == 0) return std::move(content).build_row(parent, alignment);
        bool direct = false;
        const NodeId node =
            detail::build_overflow_node(parent, overflow, item_spacing, line_spacing, alignment, direct);
        if (direct) {
            // Wrapping: the content's children go straight under the flow
            // node; the content's own spacing is not used.
            detail::build_child_list(std::move(content).take_children(), node);
        } else {
            std::move(content).build_row(node, alignment);
        }
        return node;
    }
};

}  // namespace vesk_pieces
