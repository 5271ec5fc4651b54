#include "vesk/pieces/inputs/stepper_press.h"

#include <optional>

#include "inputs/detail/short_decimals.h"
#include "vesk/pieces/stepper/stepper.h"

namespace vesk_pieces {

void press_stepper(const vesk_reactive::Signal<double>& value, double min, double max, double step,
                   StepDirection direction) {
    const double current = value.get_untracked();
    // The sum is the decimal the field shows: ten presses of 0.1 from 0
    // made 0.9999999999999999, which showed 1.0 below a maximum of 1, and
    // ten back made 1.4e-16, which showed 0.0 above the minimum.
    const double candidate =
        detail::at_decimals_of(direction == StepDirection::Increment ? current + step : current - step, current, step);
    // The shared range rule: a NaN step (or value) writes nothing.
    if (const std::optional<double> next = stepper_range(min, max, candidate)) value.set(*next);
}

StoredCallable<void()> stepper_press_action(vesk_reactive::Signal<double> value, double min, double max, double step,
                                            StepDirection direction) {
    return StoredCallable<void()>(
        [value, min, max, step, direction] { press_stepper(value, min, max, step, direction); });
}

}  // namespace vesk_pieces
