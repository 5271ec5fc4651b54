#pragma once
// Owners: disposal scopes of reactive nodes, child owners, cleanups and
// context values.
//
// Every node and every cleanup belongs to the owner that was current when it
// was made. Disposing an owner tears down, in this order: its child owners
// (each whole subtree before the next), its context values and nodes, the
// cleanups of its nodes (node order, then registration order) and last its
// own cleanups, first registered first. Cleanups run with the runtime
// released and may use it freely; their reads are untracked, also when an
// effect or memo disposes the owner during its run.
//
// Context lookups walk from an owner up through its parents; the nearest
// provider wins, and a stale link ends the search.

#include <optional>
#include <type_traits>
#include <utility>

#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"

namespace vesk_reactive {

class Owner {
public:
    Owner() = delete;

    // A child of the current owner.
    static OwnerKey create();
    // A child of `parent`; depth 1 when the parent is not alive.
    static OwnerKey child_of(OwnerKey parent);
    // A detached root (null parent, depth 0) that no other owner lists: only
    // an explicit dispose ends it.
    static OwnerKey new_root();
    // The runtime's own root owner, never disposed by the runtime itself.
    static OwnerKey root();
    static OwnerKey current();
    static bool is_alive(OwnerKey key);
    // Nothing happens for a stale key, so disposing twice is harmless.
    static void dispose(OwnerKey key);
};

// Makes `key` the current owner, alive or not. Nodes and owners created
// under a disposed owner belong to no owner's lists.
void set_current_owner(OwnerKey key);

namespace detail {
OwnerKey exchange_current_owner(OwnerKey key);
void add_owner_cleanup(OwnerKey owner, CleanupFn cleanup);
void provide_boxed_context(OwnerKey owner, TypeTag tag, std::unique_ptr<ContextBox> value);
// Calls `visit` with the nearest boxed value under `tag`, while held.
bool find_context(OwnerKey owner, TypeTag tag, void (*visit)(const ContextBox&, void*), void* out);
}  // namespace detail

// Runs `f` with `key` as the current owner and restores the previous one
// afterwards, also when `f` unwinds. The key is not validated. The observer
// stack is untouched: reads in `f` are tracked by whatever is running.
template <typename F>
decltype(auto) with_owner(OwnerKey key, F&& f) {
    struct Restore {
        OwnerKey previous;
        ~Restore() { set_current_owner(previous); }
    } restore{detail::exchange_current_owner(key)};
    return std::forward<F>(f)();
}

// Registers a one-shot cleanup on `owner`; on a disposed owner it is dropped
// unrun at once.
template <typename F>
void on_cleanup(OwnerKey owner, F&& cleanup) {
    detail::add_owner_cleanup(owner, CleanupFn(std::forward<F>(cleanup)));
}

// Stores `value` as the owner's T context, replacing an earlier T of that
// owner; dropped when the owner is not alive.
template <typename T>
void provide_context(OwnerKey owner, T value) {
    detail::provide_boxed_context(owner, detail::type_tag<T>(),
                                  std::make_unique<detail::TypedContext<T>>(std::move(value)));
}

// A copy of the nearest T provided by `owner` or one of its ancestors. The
// copy is made while the runtime is held: T's copy must not call into it.
template <typename T>
std::optional<T> use_context(OwnerKey owner) {
    std::optional<T> out;
    detail::find_context(
        owner, detail::type_tag<T>(),
        [](const detail::ContextBox& box, void* result) {
            static_cast<std::optional<T>*>(result)->emplace(
                static_cast<const detail::TypedContext<T>&>(box).value);
        },
        &out);
    return out;
}

}  // namespace vesk_reactive
