/*
 * Two layouts that take the size they are proposed. One stretches its children over the whole
 * bounds; the other does so with its first child and centres the second above it as a sheet of
 * limited size.
 */
#include "vesk/core/present/sheet_layout.h"

#include <cmath>

namespace vesk_core {
namespace {

Size proposed(SizeProposal proposal) { return Size{proposal.width.value_or(0.0), proposal.height.value_or(0.0)}; }

// The container wins over the minimum: with margin 40, least 320 and most 640, a container of 500
// gives 460, 2000 gives 640 and 300 gives 300.
double sheet_extent(double container, double margin, double least, double most) {
    return std::fmin(container, std::fmin(most, std::fmax(least, container - margin)));
}

}  // namespace

Size OverlayLayout::measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal proposal) {
    return proposed(proposal);
}

void OverlayLayout::place(LayoutContext& context, const std::vector<NodeId>& children, Frame bounds) {
    for (NodeId child : children) context.place_child(child, Frame{0, 0, bounds.width, bounds.height});
}

Size SheetLayout::measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal proposal) {
    return proposed(proposal);
}

Frame SheetLayout::sheet_frame(double width, double height) const {
    const double w = sheet_extent(width, 40, 320, large_ != 0 ? 1040 : 640);
    const double h = sheet_extent(height, 80, 300, large_ != 0 ? 880 : 620);
    // Rounding down keeps the origin on whole units: 1000 by 700, not large, gives a 640 by 620
    // sheet at 180, 40.
    return Frame{std::floor((width - w) * 0.5), std::floor((height - h) * 0.5), w, h};
}

void SheetLayout::place(LayoutContext& context, const std::vector<NodeId>& children, Frame bounds) {
    if (children.empty()) return;
    context.place_child(children[0], Frame{0, 0, bounds.width, bounds.height});
    if (children.size() < 2) return;
    context.place_child(children[1], sheet_frame(bounds.width, bounds.height));
}

}  // namespace vesk_core
