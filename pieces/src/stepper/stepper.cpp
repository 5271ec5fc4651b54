#include "vesk/pieces/stepper/stepper.h"

#include <any>
#include <cmath>
#include <memory>
#include <source_location>
#include <string>

#include <fmt/format.h>

#include "inputs/detail/shown_value.h"

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/updates.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/pieces/forms/form.h"
#include "vesk/pieces/inputs/stepper_press.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/owner.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/effect.h"
#include "vesk/spec/controls/stepper/stepper_props.h"
#include "vesk/spec/controls/stepper/stepper_value_text.h"

namespace vesk_pieces {
namespace {

constexpr double kFieldWidth = 56.0;
constexpr double kRowSpacing = 4.0;
constexpr std::uint8_t kCentred = 1;
constexpr std::uint8_t kSteppingButtonStyle = 4;
constexpr std::uint8_t kAddSymbol = 0;
constexpr std::uint8_t kRemoveSymbol = 1;

}  // namespace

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
    bool composite = format.has_value();
    if (mode == 1) {
        composite = true;
    } else if (mode != 0 && vesk_core::cap_support(vesk_core::Cap::Stepper) != vesk_core::CapSupport::Native) {
        composite = true;
    }
    if (composite) return std::move(*this).build_composite(parent);
    return std::move(*this).build_native(parent);
}

vesk_core::NodeId Stepper::build_native(vesk_core::NodeId parent) && {
    const StepperValue target{value, min, max};
    // A value the application set outside the range is shown clamped; a NaN
    // value has no place in the range and is shown at min.
    const double shown = stepper_range(min, max, value.get_untracked()).value_or(min);
    const vesk_core::NodeId node = vesk_core::add_native_node(
        parent, "vesk.piece.stepper", std::any(vesk_spec::StepperProps{shown, min, max, step, decimals}), {});
    vesk_core::tree_set_element_id(node, std::string(id.text()));
    vesk_core::tree_set_value_text(node, vesk_spec::stepper_value_text(decimals, shown), shown);

    // The mirror pushes the value when it differs from what it pushed last
    // or from what the control shows since: a number the user gave that the
    // application turns back before the mirror runs (an effect of its own
    // that refuses it), or one the range keeps at the value held, would
    // otherwise stay on screen.
    const auto mirror = std::make_shared<detail::ShownValue<double>>(detail::ShownValue<double>{shown, shown});
    vesk_reactive::create_effect(
        vesk_reactive::make_shared_fn<void>([value = value, min = min, max = max, mirror, node, decimals = decimals] {
            const double next = stepper_range(min, max, value.get()).value_or(min);
            if (next == mirror->applied && next == mirror->shown) return;
            vesk_reactive::untrack([&] {
                vesk_core::tree_update_node(node, std::any(vesk_spec::StepperUpdate{next}), false);
                vesk_core::tree_set_value_text(node, vesk_spec::stepper_value_text(decimals, next), next);
            });
            mirror->applied = next;
            mirror->shown = next;
        }),
        vesk_reactive::kPropertyPriority, std::source_location::current());

    vesk_core::register_event_handler(node, [target, mirror](const vesk_core::NodeEvent& event) {
        namespace ev = vesk_core::event;
        // What the control shows now: the number it reported.
        const auto given = [&](std::optional<double> number) {
            if (number && std::isfinite(*number)) mirror->shown = *number;
            return number;
        };
        if (const auto* text = event.get_if<ev::TextChanged>()) {
            if (given(finite_number(text->text))) (void)stepper_commit(target, text->text);
        } else if (const auto* changing = event.get_if<ev::ValueChanging>()) {
            (void)given(changing->value);
            (void)write_through_range(target, changing->value);
        } else if (const auto* committed = event.get_if<ev::ValueCommitted>()) {
            (void)given(committed->value);
            (void)write_through_range(target, committed->value);
        } else if (const auto* data = event.get_if<ev::Custom>()) {
            const std::string_view key = data->name_view();
            if ((key.empty() || key == "stepper:value") && given(finite_number(data->text)))
                (void)stepper_commit(target, data->text);
        }
    });
    return node;
}

}  // namespace vesk_pieces

namespace vesk_pieces {

vesk_core::NodeId Stepper::build_composite(vesk_core::NodeId parent) && {
    const StepperValue target{value, min, max};
    // Checked before anything is built: a broken range never shows.
    (void)stepper_range(min, max, min);
    const vesk_core::ElementId decrement_id = vesk_core::ElementId::keyed(ids::kStepperDecrement, id.text());
    const vesk_core::ElementId increment_id = vesk_core::ElementId::keyed(ids::kStepperIncrement, id.text());
    const auto field_node = std::make_shared<std::optional<vesk_core::NodeId>>();
    const NumberBinding number{value, min, max, format, static_cast<std::int32_t>(decimals)};

    // The field takes no caption from an enclosing form row: it is built
    // under an owner of its own that offers none.
    auto field = FnPiece([number, target, field_node, has_format = format.has_value()](vesk_core::NodeId into) {
        const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
        vesk_reactive::provide_context(owner, FieldLabelContext{std::nullopt, std::make_shared<std::uint8_t>(0)});
        return vesk_reactive::with_owner(owner, [&] {
            const vesk_core::NodeId node = TextField(number).build(into);
            vesk_core::register_event_handler(
                node, [number, target, node, has_format](const vesk_core::NodeEvent& event) {
                    namespace ev = vesk_core::event;
                    if (const auto* changing = event.get_if<ev::ValueChanging>()) {
                        (void)write_through_range(target, changing->value);
                        return;
                    }
                    if (const auto* committed = event.get_if<ev::ValueCommitted>()) {
                        (void)write_through_range(target, committed->value);
                        return;
                    }
                    const auto* focus = event.get_if<ev::FocusChanged>();
                    const bool committing = event.get_if<ev::Submitted>() || (focus && !focus->focused);
                    if (!committing || !has_format) return;
                    // After a commit the field shows the value's own text
                    // again, replacing an input that did not parse or was
                    // clamped.
                    std::string shown = vesk_reactive::untrack([&] { return number.display(number.value.get()); });
                    vesk_core::tree_update_node(
                        node, std::any(vesk_core::TextFieldUpdate{vesk_core::TextFieldUpdate::Text{std::move(shown), 0}}),
                        false);
                });
            *field_node = node;
            return node;
        });
    });

    auto press = [value = value, min = min, max = max, step = step](StepDirection direction) {
        return std::make_shared<const std::function<void()>>(
            [=] { press_stepper(value, min, max, step, direction); });
    };
    auto button = [&](const char* title_key, std::uint8_t symbol, StepDirection direction, vesk_core::ElementId button_id) {
        return box_piece(Button(Source<std::string>::computed([title_key] { return vesk_localization::tr(title_key); }))
                             .icon(vesk_core::ListItemIcon{symbol})
                             .style(vesk_core::ButtonStyle{kSteppingButtonStyle, std::nullopt})
                             .on_press(press(direction))
                             .id(std::move(button_id)));
    };
    std::vector<BoxedPiece> row;
    row.push_back(button("vesk_stepper_decrement", kRemoveSymbol, StepDirection::Decrement, decrement_id));
    row.push_back(box_piece(std::move(field).id(id).frame_width(kFieldWidth)));
    row.push_back(button("vesk_stepper_increment", kAddSymbol, StepDirection::Increment, increment_id));
    const vesk_core::NodeId container =
        OverflowRow<std::vector<BoxedPiece>>(stack_of(kRowSpacing, kCentred, std::move(row)), 0).build(parent);
    if (!*field_node) vesk_process::fatal("the field was built");
    vesk_core::tree_link_nodes(container, **field_node);
    return container;
}

}  // namespace vesk_pieces
