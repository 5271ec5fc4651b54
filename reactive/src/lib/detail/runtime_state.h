#pragma once
// The runtime's record and the exclusive hold on it. Private to the module
// (its tests look at it directly).

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <source_location>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arena.h"
#include "node_store.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/runtime.h"

namespace vesk_reactive::detail {

struct OwnerRecord {
    std::vector<OwnerKey> children;
    std::vector<ReactiveKey> nodes;
    std::vector<CleanupFn> cleanups;
    OwnerKey parent;
    std::unordered_map<TypeTag, std::unique_ptr<ContextBox>> contexts;
    std::uint32_t depth = 0;
    // Where this owner sits in its parent's `children`, so that leaving the
    // list is a swap with the last, not a search of it.
    std::size_t slot_in_parent = 0;
};

// The effects queued for the next take, in the order they were queued,
// with the vector's reading (size, front, iteration) of the whole queue.
// The usual write outside a batch queues one effect into an empty queue,
// which the next turn takes alone: that effect is held beside the vector
// (`alone`), so that neither the write nor the turn touches the vector, and
// the first effect queued behind it moves it into the vector ahead of
// itself. While one is held alone, the vector is empty.
class EffectQueue {
public:
    bool empty() const { return alone_ == nullptr && keys_.empty(); }
    std::size_t size() const { return keys_.size() + (alone_ != nullptr ? 1 : 0); }
    const ReactiveKey* begin() const { return alone_ != nullptr ? &alone_key_ : keys_.data(); }
    const ReactiveKey* end() const { return begin() + size(); }
    ReactiveKey front() const { return *begin(); }
    bool operator==(const std::vector<ReactiveKey>& keys) const {
        return std::equal(begin(), end(), keys.begin(), keys.end());
    }

    // The effect held alone, if any (its slot stays readable after it went,
    // so a caller compares its key with front()).
    ReactiveNode* alone() const { return alone_; }
    // Its key as it was held (meaningful while one is held alone).
    ReactiveKey alone_key() const { return alone_key_; }
    // Holds `node` alone; the queue is empty.
    void hold_alone(ReactiveNode& node, ReactiveKey key) {
        alone_ = &node;
        alone_key_ = key;
    }
    // Whether the vector holds nothing (an effect may be held alone).
    bool vector_empty() const { return keys_.empty(); }
    // Appends `key` behind the queued ones; none is held alone.
    void push_behind(ReactiveKey key) { keys_.push_back(key); }
    // Moves the effect held alone into the vector, ahead of what follows.
    [[gnu::noinline]] void keep_alone_in_vector() {
        keys_.push_back(alone_key_);
        alone_ = nullptr;
    }
    // Takes the effect held alone (there is one), emptying the queue.
    ReactiveKey take_alone() {
        alone_ = nullptr;
        return alone_key_;
    }
    void clear() {
        alone_ = nullptr;
        keys_.clear();
    }
    // Trades the queued keys for `keys` (a take).
    void swap(std::vector<ReactiveKey>& keys) {
        if (alone_ != nullptr) keep_alone_in_vector();
        keys_.swap(keys);
    }

private:
    ReactiveNode* alone_ = nullptr;
    ReactiveKey alone_key_;
    std::vector<ReactiveKey> keys_;
};

inline constexpr std::uint32_t kMaxRounds = 8;
inline constexpr std::uint32_t kMaxRunsPerRound = 100;

// What a frame of the observer stack keeps of the frame below it: the node
// that was on top (null for an untracked frame or an empty stack) and its
// version, which says on the way back whether it still lives. A frame
// pushed by push_observer keeps it in the stack; a run keeps it in its own
// locals, so that a memo's recomputation touches no vector.
struct ObserverBelow {
    ReactiveNode* node;
    std::uint32_t version;
};

struct RuntimeState : ReadPath {
    RuntimeState();

    NodeStore nodes;
    LinkPool links;
    Arena<OwnerKey, OwnerRecord> owners;
    // The frames pushed by push_observer, each with the frame below it; the
    // read path's top_observer is the node on top of the stack (changed only
    // through enter_observer and leave_observer, and disposal).
    std::vector<ObserverBelow> observers;
    EffectQueue queue;
    std::vector<ReactiveKey> queue_spare;  // run_turn's buffer between turns
    std::vector<TurnEndHook> turn_end_hooks;
    std::vector<CleanupFn> turn_end_callbacks;
    OwnerKey root_owner;
    OwnerKey current_owner;
    std::uint64_t clock = 1;
    std::uint64_t next_sequence = 0;
    TurnScheduler turn_scheduler;
    std::shared_ptr<TaskSpawner> task_spawner;
    std::uint32_t batch_depth = 0;
    bool draining = false;
    bool turn_requested = false;

    // Advances whenever a disposal removes nodes (and their links). A walk
    // over a node's sources that calls out (verification brings each source
    // up to date, which runs computations) holds a link of that list; when
    // this moved meanwhile, the link may be gone and the walk starts over.
    std::uint64_t disposals = 0;
    // Entries of parents' child lists looked at to unlink disposed owners:
    // one per disposal while the slots hold, so that an owner with many
    // children is disposed in time linear in them.
    std::uint64_t owner_list_steps = 0;
    // Serial of the round in progress, for the nodes' run counts.
    std::uint64_t round_serial = 0;
    // Serial of the last run begun, and how many runs are under way.
    std::uint64_t run_serial = 0;
    std::uint32_t runs_in_progress = 0;
    // Computations and effect bodies of nodes disposed during their own
    // run (or one nested in it): kept until no run is under way, since
    // the runs call them through plain pointers.
    std::vector<std::shared_ptr<void>> retired;
    // Reused by each take of the queue for its ordering.
    struct QueueOrder {
        unsigned __int128 rank;  // queue_order_of: priority, owner depth, creation
        std::uint32_t index;
        ReactiveKey key;
    };
    std::vector<QueueOrder> queue_order;
    // Whether the effects queued since the last take came in queue order
    // (marking usually reaches them so), and the order key of the last one:
    // a take in order needs no sort.
    // The order key is (priority, owner depth, sequence) in one number, so
    // that a comparison of two is one.
    bool queue_in_order = true;
    unsigned __int128 queue_last_order = 0;
    static unsigned __int128 queue_order_of(const ReactiveNode& node) {
        const NodeWarmRecord& fields = warm(node);
        return (static_cast<unsigned __int128>((std::uint64_t{node.priority} << 32) | fields.owner_depth) << 64) |
               fields.sequence;
    }
    // Held, as `node` is appended to the queue: its order against the last
    // one queued. An effect held alone was queued without its order key,
    // which is looked up here, where it goes into the vector ahead of `node`.
    void note_queue_order(const ReactiveNode& node) {
        const unsigned __int128 order = queue_order_of(node);
        if (!queue.vector_empty()) {
            if (order < queue_last_order) queue_in_order = false;
        } else if (const ReactiveNode* alone = queue.alone(); alone != nullptr) [[unlikely]] {
            if (order < queue_order_of(*alone)) queue_in_order = false;
            queue.keep_alone_in_vector();
        }
        queue_last_order = order;
    }
    // Held: queues a marked effect unless it is queued already. Inline in
    // marking and in the write of a signal one effect reads.
    [[gnu::always_inline]] void queue_effect(ReactiveNode& node) {
        if (node.queued) return;
        queue_unqueued_effect(node);
    }
    // The same for an effect known not to be queued.
    [[gnu::always_inline]] void queue_unqueued_effect(ReactiveNode& node) {
        node.queued = true;
        note_queue_order(node);
        queue.push_behind(node.key());
    }
    // Held, as the queue is taken: whether it was in order; starts afresh.
    bool take_queue_order() { return std::exchange(queue_in_order, true); }
    // Reused by mark_subscribers so that a write allocates nothing: the
    // subscriber links still to visit, and the level they are marked to.
    struct MarkEntry {
        Link* link;
        NodeState level;
    };
    std::vector<MarkEntry> mark_stack;
    // The nodes a walk within a series has gone down from, each waiting for
    // the source it went down into, with where its own walk stands. Shared
    // by the walks nested in a walk's computations, each above the last.
    struct WalkEntry {
        ReactiveNode* node;
        Link* next;
        std::uint64_t releases;
        std::uint64_t verified;  // 0 once a source was seen changed
        std::uint32_t version;
    };
    std::vector<WalkEntry> walk_stack;

    ReactiveKey insert_node(NodeKind kind, OwnerKey owner, std::source_location location);
    // Makes `node` (null for an untracked frame) the top observer; answers
    // the frame below, for leave_observer.
    ObserverBelow enter_observer(ReactiveNode* node) {
        ReactiveNode* below = top_observer;
        top_observer = node;
        return {below, below != nullptr ? below->version : 0};
    }
    // Back to the frame below, unless its node went meanwhile.
    void leave_observer(ObserverBelow below) {
        top_observer = below.node != nullptr && below.node->version == below.version ? below.node : nullptr;
    }
    void push_observer_key(ReactiveNode* node) { observers.push_back(enter_observer(node)); }
    void pop_observer_key() {
        if (observers.empty()) {
            top_observer = nullptr;
            return;
        }
        const ObserverBelow below = observers.back();
        observers.pop_back();
        leave_observer(below);
    }
    void track_read(ReactiveKey source);
    // The usual reads (ReadPath::track_usual_read); false when the read
    // needs track_read_of.
    bool track_read_inline(ReactiveNode& source_node) { return track_usual_read(source_node); }
    // track_read_of, with the usual reads answered inline.
    void track_read_fast(ReactiveNode& source_node) {
        if (!track_read_inline(source_node)) track_read_of(source_node);
    }
    // The same for a live source already looked up.
    void track_read_of(ReactiveNode& source_node);
    void mark_subscribers(const ReactiveNode& origin, NodeState level);
    // For an effect set clean while what it reads may still be marked (the
    // re-run cap's skip): gives the memos above it that are still marked
    // the stale mark, so that the next marking to find them reaches it.
    void mark_stale_above(const ReactiveNode& effect);
    bool settle_lone_reader(Link& lone);
    // Detaches the node from its sources and hands out its cleanups.
    std::vector<CleanupFn> take_sources_and_cleanups(ReactiveNode& node);
    // Begins a run of the node (see ReactiveNode::tracking) and hands out
    // its cleanups; end_run unlinks the sources the run did not read.
    std::vector<CleanupFn> begin_run(ReactiveNode& node);
    // Ends the run of `node` (named by `key`); answers the node, null when
    // it is gone.
    ReactiveNode* end_run(ReactiveNode* node, ReactiveKey key);
    // Unlinks the node's sources after `after` (all of them for null): the
    // ones its run did not read again, whose links are reused first, or,
    // with `node_goes`, those of a node being removed, whose links go back
    // to their places in the pool.
    void unlink_sources_after(ReactiveNode& node, Link* after, bool node_goes = false);
    // Removes the disposed node from the source lists of its subscribers and
    // empties its subscriber list.
    void detach_subscribers(ReactiveNode& node);
    bool owner_alive(OwnerKey key) const { return owners.contains(key); }
};

// A node's kind, state, queued and tracking flags lie side by side, read as
// one word: the usual tests of marking and of a turn compare it once.
inline std::uint32_t node_flags(const ReactiveNode& node) {
    static_assert(offsetof(ReactiveNode, state) == offsetof(ReactiveNode, kind) + 1 &&
                  offsetof(ReactiveNode, queued) == offsetof(ReactiveNode, kind) + 2 &&
                  offsetof(ReactiveNode, tracking) == offsetof(ReactiveNode, kind) + 3);
    std::uint32_t flags;
    std::memcpy(&flags, reinterpret_cast<const unsigned char*>(&node) + offsetof(ReactiveNode, kind), sizeof flags);
    return flags;
}
// The flags of a node of `kind` in `state`, queued or not, without a run.
constexpr std::uint32_t idle_flags(NodeKind kind, NodeState state, bool queued = false) {
    return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{
        static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(state), static_cast<std::uint8_t>(queued), 0});
}
inline constexpr std::uint32_t kIdleCleanMemo = idle_flags(NodeKind::Memo, NodeState::Clean);
inline constexpr std::uint32_t kIdleCleanEffect = idle_flags(NodeKind::Effect, NodeState::Clean);
inline constexpr std::uint32_t kIdleCheckMemo = idle_flags(NodeKind::Memo, NodeState::Check);
inline constexpr std::uint32_t kQueuedCheckEffect = idle_flags(NodeKind::Effect, NodeState::Check, true);

// Whether this thread's runtime exists and has not been destroyed.
bool thread_has_runtime();

enum class Storage : std::uint8_t { Uninitialised, Alive, Destroyed };

// Trivially destructible, so they stay readable while other per-thread
// values are destroyed at thread exit and can report the runtime as gone;
// constinit, so that reaching them costs no initialisation check.
extern thread_local constinit RuntimeState* t_runtime;
extern thread_local constinit Storage t_storage;
// t_open (node_record.h): null is either a hold further up the stack or a
// runtime not built yet or gone, which the slow path tells apart by
// t_storage.

// The exclusive hold on the thread's runtime for one closed step. Fatal
// "vesk-reactive: already borrowed" when an operation further up the stack
// holds it; fatal when the thread's runtime has been destroyed.
class Hold {
public:
    Hold() { acquire(); }
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    RuntimeState* operator->() const { return state_; }
    RuntimeState& operator*() const { return *state_; }
    // Whether this hold has the runtime (not released since it took it).
    bool held() const { return state_ != nullptr; }
    void release() {
        if (state_ != nullptr) {
            t_open.path = state_;
            state_ = nullptr;
        }
    }
    // Takes over the hold `take` made, for a step that hands its hold on
    // to another function as its last act (a tail call), which a hold in
    // its own frame would forbid.
    struct Adopt {};
    Hold(Adopt, RuntimeState* state) : state_(state) {}
    // A hold without an object: the caller hands the runtime to a
    // Hold(Adopt) or releases it by hand before anything can unwind.
    static RuntimeState* take() {
        ReadPath* open = t_open.path;
        if (open == nullptr) [[unlikely]]
            open = acquire_slow();
        t_open.path = nullptr;
        t_open.repeat_key = 0;
        return static_cast<RuntimeState*>(open);
    }
    // Takes the runtime again after release.
    void acquire() {
        // Every step takes one, so the usual case is a load and a store.
        ReadPath* open = t_open.path;
        if (open == nullptr) [[unlikely]]
            open = acquire_slow();
        t_open.path = nullptr;
        t_open.repeat_key = 0;
        state_ = static_cast<RuntimeState*>(open);
    }

private:
    friend class Peek;
    // Creates the runtime on first use and answers it; fatal when held or
    // destroyed. Leaves t_open to the caller, which clears it.
    static RuntimeState* acquire_slow();
    RuntimeState* state_;
};

// The same check for a step that only reads and links (no outside code, no
// value dropped, nothing that could call back in): it fails as a Hold does
// when the runtime is held or gone, but leaves the gate as it is.
class Peek {
public:
    Peek() {
        ReadPath* open = t_open.path;
        if (open == nullptr) [[unlikely]]
            open = open_slow();
        state_ = static_cast<RuntimeState*>(open);
    }
    Peek(const Peek&) = delete;
    Peek& operator=(const Peek&) = delete;

    RuntimeState* operator->() const { return state_; }
    RuntimeState& operator*() const { return *state_; }

private:
    static RuntimeState* open_slow();
    RuntimeState* state_;
};

}  // namespace vesk_reactive::detail
