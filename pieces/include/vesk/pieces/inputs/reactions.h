#pragma once
// How pieces react to events on the nodes they build.
//
// A piece builds its node, then registers its handlers (register_event_handler,
// in the order they should run), then answers the node, so the handlers are
// in place before any event can name it; events queued meanwhile arrive by
// the registration's flush. Two shapes of reaction occur:
//   typed:      on_kinds<event::Toggled>(f) calls f with the payload of the
//               listed kinds and ignores every other kind;
//   forwarding: forwarding_reaction(callback) hands every event to a
//               callback the application supplied.

#include <utility>

#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/inputs/stored_callable.h"

namespace vesk_pieces {

namespace event = vesk_core::event;
using vesk_core::NodeEvent;
using vesk_core::NodeId;

// A reaction taking only the listed kinds; `body` is called with the
// kind's payload (const K&) and must accept each listed kind.
template <event::Kind... Kinds, typename F>
auto on_kinds(F body) {
    return [body = std::move(body)](const NodeEvent& e) mutable {
        static_cast<void>(((e.is<Kinds>() ? (body(*e.get_if<Kinds>()), true) : false) || ...));
    };
}

using EventCallback = StoredCallable<void(const NodeEvent&)>;

inline auto forwarding_reaction(EventCallback callback) {
    return [callback = std::move(callback)](const NodeEvent& e) { callback(e); };
}

// Registers each reaction on `node` in order and answers the node: the end
// of a piece's build.
template <typename... Reactions>
NodeId with_handlers(NodeId node, Reactions... reactions) {
    (vesk_core::register_event_handler(node, std::move(reactions)), ...);
    return node;
}

}  // namespace vesk_pieces
