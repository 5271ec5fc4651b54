/*
 * Builds two leaf nodes, a progress indicator and a divider line. Each build reads its inputs once
 * for the node's first props and returns the new node's id. Progress then adds at most one effect,
 * which sends later changes to that node; the divider is fixed once built.
 */
#include "vesk/pieces/leaves/progress.h"

#include <any>
#include <cmath>

#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {

// 1.4 becomes 1 and -0.2 becomes 0. NaN fails both comparisons and comes back unchanged.
double clamp_fraction(double fraction) {
    if (fraction < 0) return 0;
    if (fraction > 1) return 1;
    return fraction;
}

NodeId Progress::build(NodeId parent) && {
    vesk_core::ProgressProps props;
    if (fraction_) props.fraction = clamp_fraction(fraction_->get());
    props.spinning = spinning_.get() ? 1 : 0;
    props.large = large_;
    // Both first values are copied out before props is moved into the node; the effects below
    // start from them.
    const std::optional<double> first_fraction = props.fraction;
    const bool first_spinning = props.spinning != 0;
    const NodeId node = vesk_core::add_native_node(parent, "vesk.progress", std::any(std::move(props)), {});
    // With a fraction bound, spinning is read only at build and gets no effect.
    if (!fraction_ && !spinning_.is_fixed()) {
        vesk_reactive::property_effect_from<bool>(
            first_spinning, [spinning = spinning_] { return spinning.get_tracked(); },
            [node](const bool& on) {
                vesk_core::tree_update_node(
                    node, std::any(vesk_core::ProgressUpdate{vesk_core::ProgressUpdate::Byte{on ? std::uint8_t{1} : std::uint8_t{0}}}),
                    false);
            });
    }
    // The clamped value is what gets compared, so a source going from 1.2 to 1.5 stays at 1.
    if (fraction_ && !fraction_->is_fixed()) {
        // A NaN is unequal to itself, so a NaN fraction is sent on every run.
        vesk_reactive::property_effect_from<double>(
            *first_fraction, [fraction = *fraction_] { return clamp_fraction(fraction.get_tracked()); },
            [node](const double& value) {
                vesk_core::tree_update_node(
                    node, std::any(vesk_core::ProgressUpdate{vesk_core::ProgressUpdate::Fraction{value}}), false);
            });
    }
    return node;
}

NodeId Divider::build(NodeId parent) && {
    vesk_core::LayoutParams params;
    if (axis_ == DividerAxis::Horizontal) {
        params.fills_width = 1;
        return vesk_core::add_native_node(parent, "vesk.divider", std::any(vesk_core::DividerProps{0}), params);
    }
    params.fills_height = 1;
    // The vertical line also needs a transposed layout, which the horizontal one does without.
    return vesk_core::add_node(parent, "vesk.divider", std::any(vesk_core::DividerProps{1}),
                               std::make_shared<TransposedLayout>(), params, false);
}

}  // namespace vesk_pieces
