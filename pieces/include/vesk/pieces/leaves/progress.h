#pragma once
// Progress and divider leaves. A progress with a fraction is a bar (the
// fraction clamped to [0, 1], a NaN kept and always sent again); without
// one it is an activity indicator that may spin. A divider is a line that
// takes the whole proposed width (horizontal) or height (vertical).

#include <cstdint>
#include <optional>

#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/sources/source.h"

namespace vesk_pieces {

// Below 0 gives 0, above 1 gives 1; NaN is kept.
double clamp_fraction(double fraction);

class Progress : public Decoratable<Progress> {
public:
    // A determinate bar.
    static Progress bar(Source<double> fraction) { return Progress(std::move(fraction), Source<bool>(false)); }
    // An activity indicator.
    static Progress activity(Source<bool> spinning) { return Progress(std::nullopt, std::move(spinning)); }

    Progress large() && {
        large_ = 1;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    Progress(std::optional<Source<double>> fraction, Source<bool> spinning)
        : fraction_(std::move(fraction)), spinning_(std::move(spinning)) {}

    std::optional<Source<double>> fraction_;
    Source<bool> spinning_;
    std::uint8_t large_ = 0;
};

enum class DividerAxis : bool { Horizontal, Vertical };

class Divider : public Decoratable<Divider> {
public:
    explicit Divider(DividerAxis axis = DividerAxis::Horizontal) : axis_(axis) {}
    NodeId build(NodeId parent) &&;

private:
    DividerAxis axis_;
};

// Measures the node's own widget with the proposal's sides exchanged, so a
// horizontal line widget serves as a vertical one.
class TransposedLayout final : public vesk_core::LayoutBehaviour {
public:
    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>&,
                            vesk_core::SizeProposal proposal) override {
        return context.measure_native(vesk_core::SizeProposal{proposal.height, proposal.width});
    }
    void place(vesk_core::LayoutContext&, const std::vector<NodeId>&, vesk_core::Frame) override {}
};

}  // namespace vesk_pieces
