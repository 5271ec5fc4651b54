#include "vesk/pieces/stepper/stepper.h"

#include <any>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/process/fatal.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/effect.h"
#include "vesk/spec/controls/stepper/stepper_props.h"
#include "vesk/spec/controls/stepper/stepper_value_text.h"

namespace vesk_pieces {

std::optional<double> stepper_range(double min, double max, double candidate) {
    // `!(max >= min)` is also true when either bound is NaN.
    if (!(max >= min)) {
        vesk_process::fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", min, max));
    }
    if (std::isnan(candidate)) return std::nullopt;
    if (candidate < min) return min;
    if (candidate > max) return max;
    return candidate;
}

namespace {

// Writes a candidate through the range rule; answers what was written.
std::optional<double> write_through_range(const StepperValue& target, double candidate) {
    const std::optional<double> next = stepper_range(target.min, target.max, candidate);
    if (next) target.value.set(*next);
    return next;
}

// A finite number read from a text the user or a native control gave; the
// range rule then decides what is written.
std::optional<double> finite_number(std::string_view text) {
    const std::optional<double> number = vesk_process::parse_double(text);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

}  // namespace

std::optional<double> stepper_commit(const StepperValue& target, std::string_view text) {
    const std::optional<double> number = finite_number(text);
    if (!number) return std::nullopt;
    return write_through_range(target, *number);
}

vesk_core::NodeId Stepper::build(vesk_core::NodeId parent) && {
    const StepperValue target{value, min, max};
    // A value the application set outside the range is shown clamped; a NaN
    // value has no place in the range and is shown at min.
    const double shown = stepper_range(min, max, value.get_untracked()).value_or(min);
    const vesk_core::NodeId node = vesk_core::add_native_node(
        parent, "vesk.piece.stepper", std::any(vesk_spec::StepperProps{shown, min, max, step, decimals}), {});
    vesk_core::tree_set_element_id(node, std::string(id.text()));
    vesk_core::tree_set_value_text(node, vesk_spec::stepper_value_text(decimals, shown), shown);

    vesk_reactive::property_effect_from<double>(
        shown,
        [value = value, min = min, max = max] { return stepper_range(min, max, value.get()).value_or(min); },
        [node, decimals = decimals](const double& next) {
            vesk_core::tree_update_node(node, std::any(vesk_spec::StepperUpdate{next}), false);
            vesk_core::tree_set_value_text(node, vesk_spec::stepper_value_text(decimals, next), next);
        });

    vesk_core::register_event_handler(node, [target](const vesk_core::NodeEvent& event) {
        namespace ev = vesk_core::event;
        if (const auto* text = event.get_if<ev::TextChanged>()) {
            (void)stepper_commit(target, text->text);
        } else if (const auto* changing = event.get_if<ev::ValueChanging>()) {
            (void)write_through_range(target, changing->value);
        } else if (const auto* committed = event.get_if<ev::ValueCommitted>()) {
            (void)write_through_range(target, committed->value);
        } else if (const auto* data = event.get_if<ev::Custom>()) {
            const std::string_view key = data->name_view();
            if (key.empty() || key == "stepper:value") (void)stepper_commit(target, data->text);
        }
    });
    return node;
}

}  // namespace vesk_pieces
