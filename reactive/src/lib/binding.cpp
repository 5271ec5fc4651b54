#include "vesk/reactive/binding.h"

namespace vesk_reactive::detail {

std::source_location binding_creation_location() {
    // Binding::from_signal: one place for every binding, so that a disposed
    // binding's message names the runtime library rather than a piece.
    return std::source_location::current();
}

}  // namespace vesk_reactive::detail
