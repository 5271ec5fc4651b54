#include "vesk/pieces/leaves/toggle.h"

#include <cmath>
#include <memory>
#include <source_location>

#include "inputs/detail/short_decimals.h"
#include "inputs/detail/shown_value.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/stepper/stepper.h"

namespace vesk_pieces {

using detail::mirror_value;
using detail::ShownValue;

NodeId Toggle::build(NodeId parent) && {
    const bool value = value_.get_untracked();
    const bool enabled = enabled_.get();
    const NodeId node = vesk_core::add_native_node(parent, "vesk.toggle",
                                                   std::any(vesk_core::ToggleProps{value, enabled, checkbox_}), {});
    const auto shown = std::make_shared<ShownValue<bool>>(ShownValue<bool>{value, value});
    mirror_value<bool>(
        value_, shown,
        [node](bool on) {
            vesk_core::tree_update_node(node, std::any(vesk_core::ToggleUpdate{vesk_core::ToggleUpdate::Value{on}}),
                                        false);
        },
        std::source_location::current());
    if (const auto* computed = enabled_.callable()) {
        bind_enabled(*computed, node,
                     [](bool on) { return vesk_core::ToggleUpdate{vesk_core::ToggleUpdate::Enabled{on}}; });
    }
    vesk_core::register_event_handler(node, [signal = value_, shown](const vesk_core::NodeEvent& event) {
        const auto* toggled = event.get_if<vesk_core::event::Toggled>();
        if (!toggled) return;
        shown->shown = toggled->on;
        // The backend's echo of a state the application set writes nothing.
        if (signal.get_untracked() != toggled->on) signal.set(toggled->on);
    });
    return node;
}

double slider_value(std::optional<double> step, double min, double max, double given) {
    if (!step || !(*step > 0)) return given;
    double v = min + std::round((given - min) / *step) * *step;
    // The product adds in binary: three steps of 0.1 made
    // 0.30000000000000004, which the application stored and showed. A grid
    // of short decimals is written back at the decimals its minimum and
    // step have, so the value is the number the grid names.
    v = detail::at_decimals_of(v, min, *step);
    // Explicit comparisons, so a NaN passes both and stays NaN.
    if (v < min) v = min;
    if (v > max) v = max;
    return v;
}

NodeId Slider::build(NodeId parent) && {
    // Snapping needs a range to snap into; the stepper's range rule is fatal
    // for a broken one, with the same message.
    if (step_ && *step_ > 0) (void)stepper_range(min_, max_, min_);
    const double value = value_.get_untracked();
    const bool enabled = enabled_.get();
    vesk_core::LayoutParams params;
    params.fills_width = 1;
    const NodeId node = vesk_core::add_native_node(
        parent, "vesk.slider", std::any(vesk_core::SliderProps{value, enabled, step_, min_, max_}), params);
    if (const auto* computed = enabled_.callable()) {
        bind_enabled(*computed, node,
                     [](bool on) { return vesk_core::SliderUpdate{vesk_core::SliderUpdate::Enabled{on}}; });
    }
    // Doubles compare with ==, so a NaN value is pushed on every run.
    const auto shown = std::make_shared<ShownValue<double>>(ShownValue<double>{value, value});
    mirror_value<double>(
        value_, shown,
        [node](double v) {
            vesk_core::tree_update_node(node, std::any(vesk_core::SliderUpdate{vesk_core::SliderUpdate::Value{v}}),
                                        false);
        },
        std::source_location::current());
    vesk_core::register_event_handler(
        node, [node, signal = value_, step = step_, min = min_, max = max_, shown](const vesk_core::NodeEvent& event) {
            namespace ev = vesk_core::event;
            std::optional<double> given;
            if (const auto* changing = event.get_if<ev::ValueChanging>()) given = changing->value;
            else if (const auto* committed = event.get_if<ev::ValueCommitted>()) given = committed->value;
            if (!given) return;
            const double kept = slider_value(step, min, max, *given);
            const bool held = signal.get_untracked() == kept;
            shown->shown = *given;
            signal.set(kept);
            // The mirror pushes a change of the value only: a drag the step
            // rounds back to the value held (7.3 on a slider at 7) left the
            // thumb between two steps, showing a value the application did
            // not have. The backend is told the kept value here.
            if (held && kept != *given) {
                vesk_core::tree_update_node(
                    node, std::any(vesk_core::SliderUpdate{vesk_core::SliderUpdate::Value{kept}}), false);
                shown->shown = kept;
            }
        });
    return node;
}

}  // namespace vesk_pieces
