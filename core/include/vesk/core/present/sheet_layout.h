#pragma once
// The layout behaviours of the sheet host: a container whose first child
// (the backdrop) covers it and whose second child (the sheet) is centred at
// a bounded size. Both children are OverlayLayout containers.

#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/core/layout/layout_behaviour.h"

namespace vesk_core {

// Measures the proposal (an absent component as 0); places every child at
// the origin with the whole size. Unlike FillLayout (the fill wrapper's), it
// never asks its children.
class OverlayLayout final : public LayoutBehaviour {
public:
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal proposal) override;
    void place(LayoutContext& context, const std::vector<NodeId>& children, Frame bounds) override;
};

// The sheet's size per axis: the container's less 40 wide and 80 high, at
// least 320 × 300, at most 640 × 620 (1040 × 880 when large), never larger
// than the container; centred on whole units. Children after the second are
// not placed.
class SheetLayout final : public LayoutBehaviour {
public:
    explicit SheetLayout(bool large) : large_(large) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal proposal) override;
    void place(LayoutContext& context, const std::vector<NodeId>& children, Frame bounds) override;

    // The sheet's frame within a container of this size.
    Frame sheet_frame(double width, double height) const;

private:
    std::uint8_t large_;
};

}  // namespace vesk_core
