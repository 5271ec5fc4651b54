#pragma once
// The stepper: a number held in a signal, kept inside a closed range and
// moved by a fixed step. The native form is one "vesk.piece.stepper" node
// drawn by the backend's stepper renderer; the node mirrors the value and
// its text so that automation reads what the user sees. The composite form
// is a row of a decrement button, a number field that commits on Enter and
// on focus loss, and an increment button; it serves backends without a
// native stepper and steppers with a number format of their own.
//
// Every write goes through the range rule: a broken range (min > max, or a
// NaN bound) is fatal; a candidate outside the range is moved to its
// nearest end; a NaN candidate writes nothing, so the value stays a number
// of the range whatever a native control or a text reports.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// The candidate moved into [min, max]; none for a NaN candidate. Fatal
// with "min > max, or either was NaN. min = {}, max = {}" unless max ≥ min.
std::optional<double> stepper_range(double min, double max, double candidate);

// The value record a text commit writes through.
struct StepperValue {
    vesk_reactive::Signal<double> value;
    double min = 0;
    double max = 0;
};

// Parses `text` as a number and, when it is finite, writes it through the
// range rule. Answers what was written, or none (nothing was).
std::optional<double> stepper_commit(const StepperValue& target, std::string_view text);

struct Stepper {
    vesk_core::ElementId id;
    vesk_reactive::Signal<double> value;
    double min = 0;
    double max = 0;
    double step = 1;
    std::uint32_t decimals = 0;
    // A number text of the application's own; forces the composite form.
    std::optional<NumberCodec> format = std::nullopt;
    // 0 native unless `format` is set; 1 always composite; otherwise
    // composite where the backend has no native stepper.
    std::uint8_t mode = 0;

    // The native node, or the composite's row (paired with its field).
    vesk_core::NodeId build(vesk_core::NodeId parent) &&;
    vesk_core::NodeId build_native(vesk_core::NodeId parent) &&;
    vesk_core::NodeId build_composite(vesk_core::NodeId parent) &&;
};

}  // namespace vesk_pieces
