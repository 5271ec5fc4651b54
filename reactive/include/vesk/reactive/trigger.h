#pragma once
// Trigger: a signal of a 64-bit counter used only for its notification
// (redraw requests, refresh requests). notify adds one (wrapping) and wakes
// the readers, which subscribe with track().

#include <cstdint>
#include <source_location>

#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_reactive {

class Trigger {
public:
    explicit Trigger(std::source_location location = std::source_location::current())
        : counter_(std::uint64_t{0}, location) {}

    ReactiveKey key() const { return counter_.key(); }
    const std::source_location& location() const { return counter_.location(); }

    // Subscribes the running effect or memo without reading the counter.
    void track() const { track_read(counter_.key()); }
    void notify() const {
        counter_.update([](std::uint64_t& count) { count += 1; });
    }
    // A tracked read of the counter.
    std::uint64_t get() const { return counter_.get(); }

private:
    Signal<std::uint64_t> counter_;
};

}  // namespace vesk_reactive
