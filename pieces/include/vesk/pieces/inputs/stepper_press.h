#pragma once
// The stepper's two press actions. Each reads the value without
// subscribing, checks the bounds, steps, clamps to [min, max] and writes
// the value; a NaN result writes nothing (the stepper's range rule). A range with min above max, or a NaN
// bound, is a fatal error ("min > max, or either was NaN. min = {}, max =
// {}") and writes nothing.

#include "vesk/pieces/inputs/stored_callable.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

enum class StepDirection : bool { Decrement, Increment };

// One press: `value` moved by `step` in `direction`, clamped.
void press_stepper(const vesk_reactive::Signal<double>& value, double min, double max, double step,
                   StepDirection direction);

// The stored press actions the stepper gives its two buttons.
StoredCallable<void()> stepper_press_action(vesk_reactive::Signal<double> value, double min, double max, double step,
                                            StepDirection direction);

}  // namespace vesk_pieces
