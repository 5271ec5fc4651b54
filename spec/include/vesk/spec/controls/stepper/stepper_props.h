#pragma once
// What the stepper renderer reads: the props a "vesk.piece.stepper" node is
// created with and the update that moves its shown value.

#include <cstdint>

namespace vesk_spec {

struct StepperProps {
    double value = 0;  // already inside [min, max]
    double min = 0;
    double max = 0;
    double step = 1;
    std::uint32_t decimals = 0;
    friend bool operator==(const StepperProps&, const StepperProps&) = default;
};

// The value the control shows now, already inside the range.
struct StepperUpdate {
    double value = 0;
};

}  // namespace vesk_spec
