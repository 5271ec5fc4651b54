#pragma once
// Stacks: children lined up along one axis, with free space shared by
// weight among flexible children and overflow squeezed from the end.

#include <cstdint>
#include <vector>

#include "vesk/core/layout/layout_behaviour.h"

namespace vesk_core {

enum class StackAlignment : std::uint8_t {
    Start = 0,
    Center = 1,
    End = 2,
    Baseline = 3,  // horizontal stacks; a vertical stack centres instead
};

enum class StackAxis : std::uint8_t { Vertical = 0, Horizontal = 1 };

// The children a container lays out: transparent children are replaced, in
// place and at any depth, by their own children.
std::vector<NodeId> collect_layout_children(LayoutContext& context,
                                            const std::vector<NodeId>& children);

// Every child's size along and across the axis, in the order of `children`.
std::vector<Size> stack_measure_children(StackAxis axis, LayoutContext& context,
                                         const std::vector<NodeId>& children, double spacing,
                                         SizeProposal proposal);

class StackLayout final : public LayoutBehaviour {
public:
    StackLayout(double spacing, StackAlignment alignment, StackAxis axis)
        : spacing_(spacing), alignment_(alignment), axis_(axis) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override;
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override;
    std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                   double) override;

private:
    bool horizontal() const { return axis_ == StackAxis::Horizontal; }
    double cross_offset(double cross, double child_cross) const;

    double spacing_;
    StackAlignment alignment_;
    StackAxis axis_;
};

}  // namespace vesk_core
