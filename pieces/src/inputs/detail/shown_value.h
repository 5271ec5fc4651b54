#pragma once
// The mirror of a value control (a toggle, a slider, a date picker): what
// it last gave the control, and what the control shows since. They part
// when the user changes the control: a change the application then turns
// back before the mirror runs (an effect of its own that refuses it and
// runs first) leaves the value where the mirror last put it, and a mirror
// that compared with that alone would leave the user's choice on screen.

#include <memory>
#include <source_location>
#include <utility>

#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::detail {

template <typename T>
struct ShownValue {
    T applied;  // what the mirror pushed last, or the value built with
    T shown;    // what the control shows: the user's choice since then
};

// Creates the mirror at property priority: it pushes the value, read
// tracked, whenever it differs (T's ==) from what was applied last or from
// what the control shows; `push` runs untracked. A NaN differs from
// everything and is pushed on every run.
template <typename T, typename Push>
void mirror_value(vesk_reactive::Signal<T> signal, std::shared_ptr<ShownValue<T>> state, Push push,
                  std::source_location location = std::source_location::current()) {
    vesk_reactive::create_effect(
        vesk_reactive::make_shared_fn<void>([signal, state = std::move(state), push = std::move(push)] {
            const T value = signal.get();
            if (value == state->applied && value == state->shown) return;
            vesk_reactive::untrack([&] { push(value); });
            state->applied = value;
            state->shown = value;
        }),
        vesk_reactive::kPropertyPriority, location);
}

}  // namespace vesk_pieces::detail
