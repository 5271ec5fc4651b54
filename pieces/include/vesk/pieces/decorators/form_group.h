#pragma once
// Building a piece in a scope of its own that carries a fresh label-width
// cell: the rows of a form group find the cell through the context and line
// their controls up on the widest caption.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vesk/pieces/decorators/piece.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {

// The widest caption width seen so far; it only grows while its group lives
// and the texts keep their sizes. The rows' caption labels are listed as
// they are built, so a row can take the column's width from every caption
// of the group before it lays itself out, instead of learning it only from
// the rows measured before it (which would arrange an early row for a
// narrower column than it is placed in). `generation` is the text-metrics
// generation (`vesk_core::text_metrics_generation`) the width was seen in.
struct LabelWidthCell {
    double width = 0;
    std::vector<NodeId> labels;
    std::uint64_t generation = 0;
};
// The context value: looked up by this type from the rows' owner.
using FormLabelColumn = std::shared_ptr<LabelWidthCell>;

// Creates a fresh cell (0) and a child owner of the current owner, provides
// the cell there and builds `piece` under that owner, the previous one
// restored afterwards (also when the build fails). The child owner lives on
// under its parent; disposing the parent disposes what the build created.
template <PieceType P>
NodeId build_in_child_owner(P piece, NodeId parent) {
    auto cell = std::make_shared<LabelWidthCell>();
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
    vesk_reactive::provide_context(owner, FormLabelColumn(std::move(cell)));
    return vesk_reactive::with_owner(owner, [&] { return std::move(piece).build(parent); });
}

// The nearest group's cell seen from the current owner, or none.
inline FormLabelColumn current_label_column() {
    return vesk_reactive::use_context<FormLabelColumn>(vesk_reactive::Owner::current()).value_or(nullptr);
}

}  // namespace vesk_pieces
