#pragma once
// The runtime's record and the exclusive hold on it. Private to the module
// (its tests look at it directly).

#include <cstdint>
#include <memory>
#include <source_location>
#include <unordered_map>
#include <vector>

#include "arena.h"
#include "link_list.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/runtime.h"

namespace vesk_reactive::detail {

// One signal, memo or effect. The fields sit in cache lines by use (the
// arena starts each slot on a line, the slot's version first): the first
// line is what every step checks, the second what a run and a verification
// add, the third what marking and link changes touch; creation, effects,
// queue ordering and disposal use the rest. A large graph is walked twice
// per update (down to verify, up to recompute), so each line a step does
// not touch is a cache miss saved per node.
struct ReactiveNode {
    NodeKind kind = NodeKind::Signal;
    NodeState state = NodeState::Clean;
    bool queued = false;
    // While a run (a memo's computation, an effect's body) is under way:
    // the sources stay linked, the first `tracked` are those this run has
    // read again (in reading order), the rest are from the last run and are
    // unlinked at its end unless read meanwhile. A write to a source this
    // run has not read does not reach the node, as if the link were gone.
    bool tracking = false;
    std::uint32_t tracked = 0;
    std::uint64_t changed_clock = 0;
    std::uint64_t verified_clock = 0;
    // The run serial of the run in progress, and (as a source) of the last
    // run that read this node: equal serials make a repeated read cost one
    // comparison.
    std::uint64_t run_serial = 0;
    std::uint64_t read_serial = 0;
    // The same object as `compute` for memos built by Memo<T>: the two-step
    // form that can reuse the memo's value cell.
    MemoComputation* stepwise = nullptr;
    OwnerKey owner;

    LinkList<ReactiveKey, 2> sources;  // read by the last run, first read first, no duplicates
    std::shared_ptr<ValueCell> value;
    std::vector<CleanupFn> cleanups;  // run before the next run and at disposal

    LinkList<ReactiveKey, 2> subscribers;  // memos and effects that read this node
    // Beside each subscriber, where this node sits in its sources; beside
    // each source, where this node sits in that source's subscribers. They
    // make removing a link constant-time however wide the fan-in or fan-out.
    LinkList<std::uint32_t, 2> subscriber_slots;
    LinkList<std::uint32_t, 2> source_slots;
    std::uint8_t priority = 1;

    ComputeFn compute;
    EffectFn effect;
    Comparer comparer = nullptr;
    std::uint64_t sequence = 0;
    std::source_location location;
    // The run-count of a turn's round, kept in the node: `run_count` counts
    // the takes in the round numbered `run_round` and restarts in a new one.
    std::uint64_t run_round = 0;
    std::uint32_t run_count = 0;
    std::uint32_t owner_depth = 0;
};

struct OwnerRecord {
    std::vector<OwnerKey> children;
    std::vector<ReactiveKey> nodes;
    std::vector<CleanupFn> cleanups;
    OwnerKey parent;
    std::unordered_map<TypeTag, std::unique_ptr<ContextBox>> contexts;
    std::uint32_t depth = 0;
};

inline constexpr std::uint32_t kMaxRounds = 8;
inline constexpr std::uint32_t kMaxRunsPerRound = 100;

struct RuntimeState {
    RuntimeState();

    Arena<ReactiveKey, ReactiveNode> nodes;
    Arena<OwnerKey, OwnerRecord> owners;
    std::vector<ReactiveKey> observers;  // none() is an untracked frame
    // The node on top of `observers` while it lives, else null (an untracked
    // frame, an empty stack, an observer disposed during its run). Changed
    // only through push_observer_key and pop_observer_key (and disposal), so
    // a read can skip a repeated read without looking the observer up.
    ReactiveNode* top_observer = nullptr;
    std::vector<ReactiveKey> queue;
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
        std::uint64_t rank;  // priority, then owner depth
        std::uint64_t sequence;
        std::uint32_t index;
        ReactiveKey key;
    };
    std::vector<QueueOrder> queue_order;
    // Reused by mark_subscribers so that a write allocates nothing: a
    // subscriber, where the link sits in its sources, the state to raise to.
    // Two whole words, each written and read in one piece: a pop that read
    // back a word the push had written in parts would wait for the stores.
    struct MarkEntry {
        ReactiveKey key;
        std::uint64_t slot_and_level;  // the slot, and the level above bit 32
        std::uint32_t slot() const { return static_cast<std::uint32_t>(slot_and_level); }
        NodeState level() const { return static_cast<NodeState>(slot_and_level >> 32); }
        static MarkEntry of(ReactiveKey key, std::uint32_t slot, NodeState level) {
            return {key, slot | (std::uint64_t{static_cast<std::uint8_t>(level)} << 32)};
        }
    };
    std::vector<MarkEntry> mark_stack;

    ReactiveKey insert_node(NodeKind kind, OwnerKey owner, std::source_location location);
    void push_observer_key(ReactiveKey key, ReactiveNode* node) {
        observers.push_back(key);
        top_observer = node;
    }
    void pop_observer_key() {
        if (!observers.empty()) observers.pop_back();
        top_observer = observers.empty() || observers.back().is_none() ? nullptr : nodes.get(observers.back());
    }
    void track_read(ReactiveKey source);
    // track_read_of, with the usual repeated read of a run answered here.
    void track_read_fast(ReactiveKey source, ReactiveNode& source_node) {
        ReactiveNode* observer = top_observer;
        if (observer == nullptr) return;
        if (observer->tracking) {
            const std::uint64_t run = observer->run_serial;
            if (source_node.read_serial == run) return;
            // The first read of the source in this run, at the place it had
            // in the last run (no nested run read it since this one began):
            // the link is confirmed where it is. A node never reads itself
            // through a link, so a match is another node.
            const std::uint32_t at = observer->tracked;
            if (source_node.read_serial < run && at < observer->sources.size() && observer->sources[at] == source) {
                source_node.read_serial = run;
                observer->tracked = at + 1;
                return;
            }
        }
        track_read_of(source, source_node);
    }
    // The same for a live source already looked up.
    void track_read_of(ReactiveKey source, ReactiveNode& source_node);
    void mark_subscribers(const ReactiveNode& origin, NodeState level);
    // Detaches the node from its sources and hands out its cleanups.
    std::vector<CleanupFn> take_sources_and_cleanups(ReactiveKey key);
    // Begins a run of the node (see ReactiveNode::tracking) and hands out
    // its cleanups; end_run unlinks the sources the run did not read.
    std::vector<CleanupFn> begin_run(ReactiveNode& node);
    // Answers the node, null when it is gone.
    ReactiveNode* end_run(ReactiveKey key);
    // Unlinks the node's sources from index `from` on.
    void unlink_sources_from(ReactiveNode& node, std::size_t from);
    // Removes the disposed node `key` from the source lists of its
    // subscribers and empties its subscriber list.
    void detach_subscribers(ReactiveKey key);
    bool owner_alive(OwnerKey key) const { return owners.contains(key); }
};

// Whether this thread's runtime exists and has not been destroyed.
bool thread_has_runtime();

enum class Storage : std::uint8_t { Uninitialised, Alive, Destroyed };

// Trivially destructible, so they stay readable while other per-thread
// values are destroyed at thread exit and can report the runtime as gone;
// constinit, so that reaching them costs no initialisation check.
extern thread_local constinit RuntimeState* t_runtime;
extern thread_local constinit Storage t_storage;
// False only while the runtime is alive and nobody holds it, so that a hold
// tests one flag: a closed gate is either a hold further up the stack or a
// runtime not built yet or gone, which the slow path tells apart by
// t_storage.
extern thread_local constinit bool t_closed;

// The exclusive hold on the thread's runtime for one closed step. Fatal
// "vesk-reactive: already borrowed" when an operation further up the stack
// holds it; fatal when the thread's runtime has been destroyed.
class Hold {
public:
    Hold() {
        // Every step takes one, so the usual case is two loads and a store.
        if (t_closed) [[unlikely]] {
            acquire_slow();
        }
        t_closed = true;
        state_ = t_runtime;
    }
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    RuntimeState* operator->() const { return state_; }
    RuntimeState& operator*() const { return *state_; }
    void release() {
        if (state_ != nullptr) {
            state_ = nullptr;
            t_closed = false;
        }
    }

private:
    // Creates the runtime on first use; fatal when held or destroyed.
    // Leaves the gate to the caller, which closes it.
    static void acquire_slow();
    RuntimeState* state_;
};

}  // namespace vesk_reactive::detail
