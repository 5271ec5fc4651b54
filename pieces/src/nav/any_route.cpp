/*
 * Backs a stack of boxed routes with a signal of its own when it is made from a plain list.
 */
#include "vesk/pieces/nav/any_route.h"

#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"

namespace vesk_pieces {

void AnyRoute::wrong_type() {
    vesk_process::fatal("a boxed route was read as a type it does not hold");
}

// A stack of boxed routes held as they are.
struct AnyRouteStack::OwnAccess final : AnyRouteStack::Access {
    explicit OwnAccess(std::vector<AnyRoute> initial) : signal(std::move(initial)) {}
    std::vector<AnyRoute> get() const override { return signal.get(); }
    void set(std::vector<AnyRoute> routes) const override { signal.set(std::move(routes)); }
    AnyRoute default_route() const override { return AnyRoute(); }
    // No text parses, so a view over such a stack never takes up a stored route, even with a
    // restore key.
    std::optional<AnyRoute> parse(std::string_view) const override { return std::nullopt; }
    vesk_reactive::Signal<std::vector<AnyRoute>> signal;
};

AnyRouteStack::AnyRouteStack(std::vector<AnyRoute> initial)
    : access_(std::make_shared<const OwnAccess>(std::move(initial))) {}

std::vector<AnyRoute> AnyRouteStack::get_untracked() const {
    // The signal's get subscribes a running effect; untrack lets callers look without that.
    return vesk_reactive::untrack([this] { return access_->get(); });
}

}  // namespace vesk_pieces
