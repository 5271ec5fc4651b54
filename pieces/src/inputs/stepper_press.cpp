#include "vesk/pieces/inputs/stepper_press.h"

#include <cmath>

#include <fmt/format.h>

#include "vesk/process/fatal.h"

namespace vesk_pieces {

void press_stepper(const vesk_reactive::Signal<double>& value, double min, double max, double step,
                   StepDirection direction) {
    const double current = value.get_untracked();
    if (std::isnan(min) || std::isnan(max) || max < min) {
        vesk_process::fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", min, max));
    }
    double next = direction == StepDirection::Increment ? current + step : current - step;
    // Comparisons with NaN are false: a NaN result passes through.
    if (next < min) {
        next = min;
    } else if (next > max) {
        next = max;
    }
    value.set(next);
}

StoredCallable<void()> stepper_press_action(vesk_reactive::Signal<double> value, double min, double max, double step,
                                            StepDirection direction) {
    return StoredCallable<void()>(
        [value, min, max, step, direction] { press_stepper(value, min, max, step, direction); });
}

}  // namespace vesk_pieces
