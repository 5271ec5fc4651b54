#include "vesk/pieces/inputs/stepper_press.h"

#include <optional>

#include "vesk/pieces/stepper/stepper.h"

namespace vesk_pieces {

void press_stepper(const vesk_reactive::Signal<double>& value, double min, double max, double step,
                   StepDirection direction) {
    const double current = value.get_untracked();
    const double candidate = direction == StepDirection::Increment ? current + step : current - step;
    // The shared range rule: a NaN step (or value) writes nothing.
    if (const std::optional<double> next = stepper_range(min, max, candidate)) value.set(*next);
}

StoredCallable<void()> stepper_press_action(vesk_reactive::Signal<double> value, double min, double max, double step,
                                            StepDirection direction) {
    return StoredCallable<void()>(
        [value, min, max, step, direction] { press_stepper(value, min, max, step, direction); });
}

}  // namespace vesk_pieces
