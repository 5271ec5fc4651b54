#pragma once
// Node handlers: what the tree keeps per node and calls with each event.
//
// A handler is a shared, read-only callable. A delivery holds the node's
// list (one reference to the shared list, or a copy of the references when
// wrappers' handlers are added) and calls each entry by reference, so a
// handler may be removed with its node while a delivery still holds it.
//
// Pieces install the owner-scoped form with register_event_handler
// (tree_functions.h): the owner key and the reaction's captures live in the
// handler's one allocation.

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/owner_key.h"

namespace vesk_core {

class NodeHandlerBody {
public:
    virtual ~NodeHandlerBody() = default;
    virtual void operator()(const NodeEvent& event) const = 0;
};

using NodeHandler = std::shared_ptr<const NodeHandlerBody>;

namespace detail {

template <typename F>
class FunctionHandler final : public NodeHandlerBody {
public:
    explicit FunctionHandler(F body) : body_(std::move(body)) {}
    void operator()(const NodeEvent& event) const override { body_(event); }

private:
    mutable F body_;
};

}  // namespace detail

// A plain handler: `body` runs for every event, whatever owner is current.
template <typename F>
NodeHandler make_node_handler(F body) {
    return std::make_shared<const detail::FunctionHandler<std::decay_t<F>>>(std::move(body));
}

// The body of every owner-scoped handler: nothing once `owner` is gone (no
// message); otherwise the reaction runs with `owner` current, the previous
// owner restored also when the reaction throws. The reaction reads the
// dispatcher's event in place: it is read-only to every handler and lives,
// unchanged, until the last of them has returned, so a copy per handler
// would show nothing and cost an allocation for every text it carries.
template <typename R>
void owned_event_handler(OwnerKey owner, R& reaction, const NodeEvent& event) {
    CoreState& state = core_state();
    if (state.reactive.owner_alive && !state.reactive.owner_alive(owner)) return;
    if (state.reactive.run_with_owner) {
        state.reactive.run_with_owner(owner, [&] { reaction(event); });
    } else {
        reaction(event);
    }
}

template <typename R>
class OwnedEventHandler final : public NodeHandlerBody {
public:
    OwnedEventHandler(OwnerKey owner, R reaction) : owner_(owner), reaction_(std::move(reaction)) {}
    void operator()(const NodeEvent& event) const override { owned_event_handler(owner_, reaction_, event); }

private:
    OwnerKey owner_;
    mutable R reaction_;
};

}  // namespace vesk_core
