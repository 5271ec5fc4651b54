#include "vesk/reactive/owner.h"

#include <algorithm>
#include <exception>

#include "detail/runtime_state.h"
#include "vesk/reactive/runtime.h"

namespace vesk_reactive {

namespace {

// Takes `key` out of its parent's list of children by moving the last child
// into its place. The slot each owner keeps makes this constant time; a
// stale slot falls back to a search.
void unlink_from_parent(detail::RuntimeState& rt, detail::OwnerRecord& parent, OwnerKey key, std::size_t slot) {
    std::vector<OwnerKey>& list = parent.children;
    ++rt.owner_list_steps;
    if (slot >= list.size() || list[slot] != key) {
        auto it = std::find(list.begin(), list.end(), key);
        rt.owner_list_steps += static_cast<std::uint64_t>(it - list.begin());
        if (it == list.end()) return;
        slot = static_cast<std::size_t>(it - list.begin());
    }
    if (slot + 1 != list.size()) {
        list[slot] = list.back();
        if (detail::OwnerRecord* moved = rt.owners.get(list[slot])) moved->slot_in_parent = slot;
    }
    list.pop_back();
}

}  // namespace

OwnerKey Owner::create() {
    OwnerKey parent;
    {
        detail::Hold rt;
        parent = rt->current_owner;
    }
    return child_of(parent);
}

OwnerKey Owner::child_of(OwnerKey parent) {
    detail::Hold rt;
    const detail::OwnerRecord* parent_record = rt->owners.get(parent);
    detail::OwnerRecord record;
    record.parent = parent;
    record.depth = parent_record != nullptr ? parent_record->depth + 1 : 1;
    record.slot_in_parent = parent_record != nullptr ? parent_record->children.size() : 0;
    const OwnerKey key = rt->owners.insert(std::move(record));
    if (detail::OwnerRecord* alive_parent = rt->owners.get(parent)) alive_parent->children.push_back(key);
    return key;
}

OwnerKey Owner::new_root() {
    detail::Hold rt;
    detail::OwnerRecord record;
    record.parent = OwnerKey::null();
    record.depth = 0;
    return rt->owners.insert(std::move(record));
}

OwnerKey Owner::root() {
    detail::Hold rt;
    return rt->root_owner;
}

OwnerKey Owner::current() {
    detail::Hold rt;
    return rt->current_owner;
}

bool Owner::is_alive(OwnerKey key) {
    detail::Hold rt;
    return rt->owner_alive(key);
}

namespace {

// Runs one cleanup; a failure is kept (the first one only) rather than
// thrown, so that the cleanups after it, and the owners after this one,
// still go.
void run_kept(CleanupFn& cleanup, std::exception_ptr& failure) {
    CleanupFn once = std::move(cleanup);
    try {
        once();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
}

// Removes the owner (its children are gone by now) and runs its nodes' and
// its own cleanups; the first cleanup that failed is kept in `failure`.
void finish_disposal(OwnerKey key, std::exception_ptr& failure) {
    std::vector<CleanupFn> node_cleanups;
    std::vector<CleanupFn> own_cleanups;
    {
        detail::Hold rt;
        // A cleanup of a child may have disposed this owner already.
        std::optional<detail::OwnerRecord> record = rt->owners.remove(key);
        if (!record) return;
        record->children.clear();
        record->contexts.clear();
        if (detail::OwnerRecord* parent = rt->owners.get(record->parent))
            unlink_from_parent(*rt, *parent, key, record->slot_in_parent);
        for (ReactiveKey node_key : record->nodes) {
            detail::ReactiveNode* node = rt->nodes.get(node_key);
            if (node == nullptr) continue;
            std::vector<CleanupFn> cleanups = rt->take_sources_and_cleanups(*node);
            for (CleanupFn& cleanup : cleanups) node_cleanups.push_back(std::move(cleanup));
            rt->detach_subscribers(*node);
            // A run under way calls these through plain pointers.
            if (node->tracking) {
                if (ComputeFn& compute = detail::cold(*node).compute) rt->retired.push_back(std::move(compute));
                if (EffectFn& body = detail::warm(*node).effect) rt->retired.push_back(std::move(body));
            }
            if (rt->top_observer == node) rt->top_observer = nullptr;
            // The node's contents are dropped here, while held.
            rt->nodes.remove(*node);
        }
        own_cleanups = std::move(record->cleanups);
    }
    if (node_cleanups.empty() && own_cleanups.empty()) return;
    // What a cleanup reads belongs to what goes, not to the effect or memo
    // that happens to dispose it: tracked, the disposer would rerun on every
    // later change of it, and at once when the cleanup writes what the
    // disposer read.
    detail::ObserverFrame untracked(ReactiveKey::none());
    for (CleanupFn& cleanup : node_cleanups) run_kept(cleanup, failure);
    for (CleanupFn& cleanup : own_cleanups) run_kept(cleanup, failure);
}

}  // namespace

void Owner::dispose(OwnerKey key) {
    // Children go first, each whole subtree before the next child, and the
    // owner after them. The owners on the way down wait on a list of our
    // own rather than in native frames, so an owner tree as deep as a
    // user's nested components cannot exhaust the stack.
    //
    // A cleanup run while the children go may make a new child under an
    // owner; it is disposed too, in a further pass, rather than dropped from
    // the list with its effects still running. Each disposed child leaves
    // the list, so the passes end once no cleanup adds another.
    // A cleanup that fails does not stop the disposal halfway (the owners
    // not reached yet would live on, their effects still running): the
    // first failure travels on once everything has gone.
    std::exception_ptr failure;
    bool leaf = false;
    {
        detail::Hold rt;
        const detail::OwnerRecord* record = rt->owners.get(key);
        if (record == nullptr) return;
        leaf = record->children.empty();
    }
    // Most owners disposed (a row's, an effect's) have no children: they
    // need no walk and no list.
    if (leaf) {
        finish_disposal(key, failure);
        if (failure) std::rethrow_exception(failure);
        return;
    }
    struct Pending {
        OwnerKey key;
        std::vector<OwnerKey> children;  // this pass's copy of its children
        std::size_t next = 0;
    };
    std::vector<Pending> pending;
    pending.push_back(Pending{key, {}, 0});
    while (!pending.empty()) {
        Pending& top = pending.back();
        if (top.next < top.children.size()) {
            const OwnerKey child = top.children[top.next++];
            pending.push_back(Pending{child, {}, 0});  // `top` is not used past here
            continue;
        }
        {
            detail::Hold rt;
            const detail::OwnerRecord* record = rt->owners.get(top.key);
            if (record == nullptr) {
                pending.pop_back();
                continue;
            }
            if (!record->children.empty()) {
                top.children = record->children;
                top.next = 0;
                continue;
            }
        }
        const OwnerKey done = top.key;
        pending.pop_back();
        finish_disposal(done, failure);
    }
    if (failure) std::rethrow_exception(failure);
}

void set_current_owner(OwnerKey key) {
    detail::Hold rt;
    rt->current_owner = key;
}

namespace detail {

OwnerKey exchange_current_owner(OwnerKey key) {
    Hold rt;
    return std::exchange(rt->current_owner, key);
}

void add_owner_cleanup(OwnerKey owner, CleanupFn cleanup) {
    Hold rt;
    if (OwnerRecord* record = rt->owners.get(owner)) {
        record->cleanups.push_back(std::move(cleanup));
    } else {
        CleanupFn dropped = std::move(cleanup);  // dropped unrun, while held
    }
}

void provide_boxed_context(OwnerKey owner, TypeTag tag, std::unique_ptr<ContextBox> value) {
    Hold rt;
    if (OwnerRecord* record = rt->owners.get(owner)) {
        std::unique_ptr<ContextBox>& slot = record->contexts[tag];
        slot.swap(value);  // the earlier value of this type goes with `value`
    }
    value.reset();
}

bool find_context(OwnerKey owner, TypeTag tag, void (*visit)(const ContextBox&, void*), void* out) {
    Hold rt;
    OwnerKey key = owner;
    while (const OwnerRecord* record = rt->owners.get(key)) {
        auto found = record->contexts.find(tag);
        if (found != record->contexts.end()) {
            visit(*found->second, out);
            return true;
        }
        key = record->parent;
    }
    return false;
}

}  // namespace detail

}  // namespace vesk_reactive
