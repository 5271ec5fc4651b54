#pragma once
// Trigger: a signal of a 64-bit counter used only for its notification
// (redraw requests, refresh requests). notify adds one (wrapping) and wakes
// the readers, which subscribe with track().

#include <cstdint>
#include <optional>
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
    // A read and a set rather than an update, which would give the counter a
    // cell: the counter stays a word in its node. Nothing for a disposed one.
    void notify() const {
        const std::optional<std::uint64_t> count = untrack([this] { return counter_.try_get(); });
        if (count) counter_.set(*count + 1);
    }
    // A tracked read of the counter.
    std::uint64_t get() const { return counter_.get(); }

private:
    Signal<std::uint64_t> counter_;
};

}  // namespace vesk_reactive
