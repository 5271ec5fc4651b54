// The per-thread runtime: access, node insertion, tracking, propagation,
// memo recomputation, effect runs and turns.
//
// Every step below holds the runtime (a Hold) only for bookkeeping and
// releases it before calling code supplied from outside: compute functions,
// effect bodies, cleanups, turn-end callbacks and hooks, the scheduler.

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "detail/runtime_state.h"
#include "vesk/process/fatal.h"
#include "vesk/process/log.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_reactive {

std::string format_location(const std::source_location& location) {
    return fmt::format("{}:{}:{}", location.file_name(), location.line(), location.column());
}

void ValueCell::fail_mutably_borrowed() { vesk_process::fatal("vesk-reactive: already mutably borrowed"); }

namespace detail {

thread_local constinit RuntimeState* t_runtime = nullptr;
thread_local constinit Storage t_storage = Storage::Uninitialised;
thread_local constinit bool t_closed = true;

namespace {

// Its destructor, registered on the thread's first reactive operation, ends
// the runtime at thread exit. Marking the storage destroyed first makes any
// reactive call from the destructors of dropped values fatal instead of
// building a second runtime.
struct RuntimeKeeper {
    bool armed = false;
    ~RuntimeKeeper() {
        const Storage was = t_storage;
        t_storage = Storage::Destroyed;
        t_closed = true;
        if (was == Storage::Alive) {
            RuntimeState* state = t_runtime;
            t_runtime = nullptr;
            delete state;
        }
    }
};
thread_local RuntimeKeeper t_keeper;

// A copy of a node's source list taken for a verification, which runs other
// nodes' computations and so cannot keep pointing into the arena. Short lists
// (the usual case) are copied without allocating.
class SourceSnapshot {
public:
    // The inline room is left uninitialised: it is filled before it is read.
    SourceSnapshot() {}
    // The node's sources; of a run under way, those it has read again.
    void assign(const ReactiveNode& node) {
        const LinkList<ReactiveKey, 2>& sources = node.sources;
        size_ = node.tracking ? node.tracked : sources.size();
        if (size_ == 1) {
            // Most nodes read one source; a copy loop becomes a string move
            // whose start-up costs more than the copy.
            inline_[0] = sources[0];
        } else if (size_ <= kInline) {
            std::memcpy(static_cast<void*>(inline_), sources.data(), size_ * sizeof(ReactiveKey));
        } else {
            heap_.assign(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(size_));
        }
    }
    const ReactiveKey* begin() const { return size_ <= kInline ? inline_ : heap_.data(); }
    const ReactiveKey* end() const { return begin() + size_; }

private:
    static constexpr std::size_t kInline = 8;
    union {
        ReactiveKey inline_[kInline];
    };
    std::vector<ReactiveKey> heap_;
    std::size_t size_ = 0;
};

void run_cleanups(std::vector<CleanupFn>& cleanups) {
    for (CleanupFn& cleanup : cleanups) {
        CleanupFn once = std::move(cleanup);
        once();
    }
}

// One run of a memo's computation or an effect's body, from begin_run to
// end_run. While entered, the node's owner is current and the node is on
// top of the observer stack. Its steps take the hold the caller has, so a
// run costs few hold round trips; whatever is not finished when the run
// leaves its scope (it unwound) is finished by the destructor.
class NodeRun {
public:
    NodeRun() = default;
    NodeRun(const NodeRun&) = delete;
    NodeRun& operator=(const NodeRun&) = delete;
    ~NodeRun() {
        if (begun_ && !finished_) {
            Hold rt;
            finish(*rt);
        }
        // `retired_` goes after the hold: dropped unheld, as the runs' own
        // references to what they call used to be.
    }

    // Held. Hands out the node's cleanups, which run before enter.
    std::vector<CleanupFn> begin(RuntimeState& rt, ReactiveNode& node, ReactiveKey key) {
        key_ = key;
        begun_ = true;
        return rt.begin_run(node);
    }

    // Held. begin and enter in one step for a node without cleanups whose
    // owner the caller has found alive.
    void begin_entered(RuntimeState& rt, ReactiveNode& node, ReactiveKey key) {
        key_ = key;
        begun_ = true;
        node.tracking = true;
        node.tracked = 0;
        node.run_serial = ++rt.run_serial;
        rt.runs_in_progress += 1;
        saved_owner_ = rt.current_owner;
        rt.current_owner = node.owner;
        rt.push_observer_key(key, &node);
        entered_ = true;
    }

    // Held. False, changing nothing, when the node or its owner is gone.
    bool enter(RuntimeState& rt) { return enter(rt, rt.nodes.get(key_)); }
    // The same with the node already looked up under this hold.
    bool enter(RuntimeState& rt, ReactiveNode* node) {
        if (node == nullptr || !rt.owner_alive(node->owner)) return false;
        saved_owner_ = rt.current_owner;
        rt.current_owner = node->owner;
        rt.push_observer_key(key_, node);
        entered_ = true;
        return true;
    }

    // Held. Leaves the observer stack, restores the owner and unlinks the
    // sources this run did not read again. Answers the node, null when it
    // is gone.
    ReactiveNode* finish(RuntimeState& rt) {
        finished_ = true;
        if (entered_) {
            rt.pop_observer_key();
            rt.current_owner = saved_owner_;
        }
        ReactiveNode* node = rt.end_run(key_);
        if (rt.runs_in_progress > 0) rt.runs_in_progress -= 1;
        if (rt.runs_in_progress == 0 && !rt.retired.empty()) retired_.swap(rt.retired);
        return node;
    }

private:
    ReactiveKey key_;
    OwnerKey saved_owner_;
    bool begun_ = false;
    bool entered_ = false;
    bool finished_ = false;
    std::vector<std::shared_ptr<void>> retired_;
};

// Steps 4 to 6 of an effect run (and of the first run in create_effect),
// after its cleanups and `enter`: call the body when the run was entered
// (the effect and its owner are alive), then stamp the verified-clock and
// advance the clock.
void run_effect_body(NodeRun& run, SharedFn<void>* body, bool entered) {
    if (entered) body->call();
    Hold rt;
    if (ReactiveNode* node = run.finish(*rt)) node->verified_clock = rt->clock;
    rt->clock += 1;
}

// Step 7 of processing a queued effect: detach, clean up, run.
void rerun_effect(ReactiveKey key) {
    // A plain pointer: a node disposed during its run leaves its body
    // retired until no run is under way.
    SharedFn<void>* body = nullptr;
    NodeRun run;
    bool entered = false;
    std::vector<CleanupFn> cleanups;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        // A memo verified just before may have disposed the effect's owner.
        if (node == nullptr || !node->effect) return;
        body = node->effect.get();
        cleanups = run.begin(*rt, *node, key);
        node->state = NodeState::Clean;
        if (cleanups.empty()) entered = run.enter(*rt, node);
    }
    if (!cleanups.empty()) {
        run_cleanups(cleanups);
        Hold rt;
        entered = run.enter(*rt);
    }
    run_effect_body(run, body, entered);
}

// Stores a memo's new value cell (the one-step form of computation).
void store_memo_value(RuntimeState& rt, ReactiveNode& node, std::shared_ptr<ValueCell>& value) {
    const std::uint64_t now = rt.clock;
    if (node.value && node.comparer != nullptr) {
        bool equal;
        {
            ReadBorrow borrow(*node.value);
            equal = node.comparer(*node.value, *value);
        }
        node.verified_clock = now;
        node.state = NodeState::Clean;
        if (equal) {
            value.reset();
            return;
        }
    }
    node.verified_clock = now;
    node.state = NodeState::Clean;
    node.value = std::move(value);
    node.changed_clock = now;
    rt.clock += 1;
}

// Returns the memo's changed-clock afterwards (0 when it is gone).
std::uint64_t changed_clock_of(ReactiveKey key) {
    Hold rt;
    const ReactiveNode* node = rt->nodes.get(key);
    return node != nullptr ? node->changed_clock : 0;
}

std::uint64_t recompute_memo_general(ReactiveKey key);

// The usual recomputation: a memo built by Memo<T>, without cleanups, under a
// live owner. The same steps as recompute_memo_general, with the node looked
// up once before the computation and once after it.
std::uint64_t recompute_memo(ReactiveKey key) {
    MemoComputation* stepwise;
    NodeRun run;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr) return 0;
        stepwise = node->stepwise;
        if (stepwise == nullptr || !node->cleanups.empty() || !rt->owner_alive(node->owner)) [[unlikely]] {
            rt.release();
            return recompute_memo_general(key);
        }
        run.begin_entered(*rt, *node, key);
    }
    stepwise->run();
    Hold rt;
    ReactiveNode* node = run.finish(*rt);
    if (node == nullptr) {
        // Dropped while held, like every value the runtime drops.
        stepwise->discard();
        return 0;
    }
    const std::uint64_t now = rt->clock;
    const bool changed = stepwise->store(node->value);
    node->verified_clock = now;
    node->state = NodeState::Clean;
    if (changed) {
        node->changed_clock = now;
        rt->clock += 1;
    }
    return node->changed_clock;
}

std::uint64_t recompute_memo_general(ReactiveKey key) {
    // Plain pointers, as for effect bodies (see rerun_effect).
    SharedFn<std::shared_ptr<ValueCell>>* compute = nullptr;
    MemoComputation* stepwise = nullptr;
    NodeRun run;
    bool entered = false;
    std::vector<CleanupFn> cleanups;
    {
        Hold rt;
        // Verifying the sources ran their computations, which may have
        // disposed this memo's owner.
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr) return 0;
        // A stepwise memo's computation is `stepwise` itself: `compute`
        // (on a colder line) is read only for the one-step form.
        stepwise = node->stepwise;
        if (stepwise == nullptr) {
            if (!node->compute) return node->changed_clock;
            compute = node->compute.get();
        }
        cleanups = run.begin(*rt, *node, key);
        if (cleanups.empty()) entered = run.enter(*rt, node);
    }
    if (!cleanups.empty()) {
        run_cleanups(cleanups);
        Hold rt;
        entered = run.enter(*rt);
    }
    if (!entered) return changed_clock_of(key);
    std::shared_ptr<ValueCell> result;
    if (stepwise != nullptr) {
        stepwise->run();
    } else {
        result = compute->call();
    }
    Hold rt;
    ReactiveNode* node = run.finish(*rt);
    if (node == nullptr) {
        // Dropped while held, like every value the runtime drops.
        if (stepwise != nullptr) stepwise->discard();
        result.reset();
        return 0;
    }
    if (stepwise == nullptr) {
        if (result) store_memo_value(*rt, *node, result);
        return node->changed_clock;
    }
    const std::uint64_t now = rt->clock;
    const bool changed = stepwise->store(node->value);
    node->verified_clock = now;
    node->state = NodeState::Clean;
    if (changed) {
        node->changed_clock = now;
        rt->clock += 1;
    }
    return node->changed_clock;
}

std::uint64_t bring_up_to_date(ReactiveKey key);

void process_queued_entry(ReactiveKey key) {
    bool over_cap = false;
    bool warn = false;
    std::source_location location;
    NodeState state = NodeState::Clean;
    std::uint64_t verified = 0;
    SourceSnapshot sources;
    // A dirty effect without cleanups under a live owner starts its rerun in
    // the hold that takes it off the queue (the steps of rerun_effect).
    NodeRun run;
    SharedFn<void>* body = nullptr;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr) return;  // disposed after it was queued
        if (node->run_round != rt->round_serial) {
            node->run_round = rt->round_serial;
            node->run_count = 0;
        }
        node->run_count += 1;
        node->queued = false;
        if (node->run_count > kMaxRunsPerRound) {
            over_cap = true;
            warn = node->run_count == kMaxRunsPerRound + 1;
            location = node->location;
            node->state = NodeState::Clean;
        } else {
            state = node->state;
            verified = node->verified_clock;
            if (state == NodeState::Check) {
                sources.assign(*node);
            } else if (state == NodeState::Dirty && node->effect && node->cleanups.empty() &&
                       rt->owner_alive(node->owner)) {
                body = node->effect.get();
                node->state = NodeState::Clean;
                run.begin_entered(*rt, *node, key);
            }
        }
    }
    if (body != nullptr) {
        run_effect_body(run, body, true);
        return;
    }
    if (over_cap) {
        if (warn)
            VESK_WARN("vesk_reactive",
                      "vesk-reactive: effect created at {} exceeded the re-run cap; skipping it for the "
                      "rest of this drain (the next source write re-arms it)",
                      format_location(location));
        return;
    }
    if (state == NodeState::Clean) return;
    if (state == NodeState::Check) {
        bool changed = false;
        for (ReactiveKey source : sources) {
            if (bring_up_to_date(source) > verified) {
                changed = true;
                break;
            }
        }
        if (!changed) {
            Hold rt;
            if (ReactiveNode* node = rt->nodes.get(key)) node->state = NodeState::Clean;
            return;
        }
    }
    rerun_effect(key);
}

// Orders one take of the queue by (priority, owner depth, creation
// sequence); stale entries go last.
void sort_queue(std::vector<ReactiveKey>& taken) {
    Hold rt;
    std::vector<RuntimeState::QueueOrder>& order = rt->queue_order;
    order.clear();
    bool sorted = true;
    for (std::uint32_t i = 0; i < taken.size(); ++i) {
        const ReactiveNode* node = rt->nodes.get(taken[i]);
        RuntimeState::QueueOrder o =
            node != nullptr
                ? RuntimeState::QueueOrder{(std::uint64_t{node->priority} << 32) | node->owner_depth, node->sequence, i,
                                           taken[i]}
                : RuntimeState::QueueOrder{~std::uint64_t{0}, ~std::uint64_t{0}, i, taken[i]};
        if (!order.empty()) {
            const auto& p = order.back();
            if (std::tie(o.rank, o.sequence) < std::tie(p.rank, p.sequence)) sorted = false;
        }
        order.push_back(o);
    }
    // Marking queues effects in the order it reaches them, which is often
    // already the order wanted or its reverse.
    if (sorted) return;
    std::sort(order.begin(), order.end(), [](const RuntimeState::QueueOrder& a, const RuntimeState::QueueOrder& b) {
        return std::tie(a.rank, a.sequence, a.index) < std::tie(b.rank, b.sequence, b.index);
    });
    for (std::size_t i = 0; i < order.size(); ++i) taken[i] = order[i].key;
}

}  // namespace

// --- access -------------------------------------------------------------

void Hold::acquire_slow() {
    switch (t_storage) {
    case Storage::Alive:
        // Alive with the gate closed: a hold further up the stack.
        vesk_process::fatal("vesk-reactive: already borrowed");
    case Storage::Uninitialised:
        t_keeper.armed = true;  // registers the thread-exit destruction
        t_runtime = new RuntimeState();
        t_storage = Storage::Alive;
        break;
    case Storage::Destroyed:
        vesk_process::fatal(
            "vesk-reactive: cannot access the thread's reactive runtime during or after its "
            "destruction at thread exit");
    }
}

bool thread_has_runtime() { return t_storage == Storage::Alive; }

// --- the record -----------------------------------------------------------

RuntimeState::RuntimeState()
    : nodes("vesk-reactive: the reactive node arena is full"),
      owners("vesk-reactive: the owner arena is full") {
    OwnerRecord root;
    root.parent = OwnerKey::null();
    root.depth = 0;
    root_owner = owners.insert(std::move(root));
    current_owner = root_owner;
}

ReactiveKey RuntimeState::insert_node(NodeKind kind, OwnerKey owner, std::source_location location) {
    const OwnerRecord* owner_record = owners.get(owner);
    ReactiveNode node;
    node.owner = owner;
    node.location = location;
    node.sequence = next_sequence++;
    node.owner_depth = owner_record != nullptr ? owner_record->depth : 0;
    node.kind = kind;
    const ReactiveKey key = nodes.insert(std::move(node));
    if (OwnerRecord* record = owners.get(owner)) record->nodes.push_back(key);
    return key;
}

namespace {

// How far past the confirmed sources a run looks for an old link of a
// source read out of the last run's order; with more old links left over
// they are unlinked at once and the read links anew.
constexpr std::size_t kReorderSearch = 32;

void link(ReactiveNode& observer, ReactiveKey observer_key, ReactiveNode& source_node,
          ReactiveKey source) {
    observer.sources.push_back(source);
    observer.source_slots.push_back(static_cast<std::uint32_t>(source_node.subscribers.size()));
    source_node.subscribers.push_back(observer_key);
    source_node.subscriber_slots.push_back(static_cast<std::uint32_t>(observer.sources.size() - 1));
}

// Exchanges two entries of the node's sources and tells both sources where
// their links now sit.
void swap_sources(Arena<ReactiveKey, ReactiveNode>& nodes, ReactiveNode& node, std::size_t a,
                         std::size_t b) {
    if (a == b) return;
    std::swap(node.sources[a], node.sources[b]);
    std::swap(node.source_slots[a], node.source_slots[b]);
    if (ReactiveNode* s = nodes.get(node.sources[a])) s->subscriber_slots[node.source_slots[a]] = static_cast<std::uint32_t>(a);
    if (ReactiveNode* s = nodes.get(node.sources[b])) s->subscriber_slots[node.source_slots[b]] = static_cast<std::uint32_t>(b);
}

// Removes the link of the node's source at index `i` from that source's
// subscribers (the node's own lists are left to the caller).
void unlink_from_source(Arena<ReactiveKey, ReactiveNode>& nodes, ReactiveNode& node, std::size_t i) {
    ReactiveNode* source = nodes.get(node.sources[i]);
    if (source == nullptr) return;
    // Remove this node's entry from the source's subscribers by moving the
    // last entry into its place, and tell the moved entry's node where its
    // link now sits.
    const std::uint32_t at = node.source_slots[i];
    const std::uint32_t last = static_cast<std::uint32_t>(source->subscribers.size() - 1);
    if (at != last) {
        source->subscribers[at] = source->subscribers[last];
        source->subscriber_slots[at] = source->subscriber_slots[last];
        if (ReactiveNode* moved = nodes.get(source->subscribers[at])) moved->source_slots[source->subscriber_slots[at]] = at;
    }
    source->subscribers.pop_back();
    source->subscriber_slots.pop_back();
}

}  // namespace

void RuntimeState::unlink_sources_from(ReactiveNode& node, std::size_t from) {
    for (std::size_t i = node.sources.size(); i > from; --i) {
        unlink_from_source(nodes, node, i - 1);
        node.sources.pop_back();
        node.source_slots.pop_back();
    }
    if (node.tracked > node.sources.size()) node.tracked = static_cast<std::uint32_t>(node.sources.size());
}

std::vector<CleanupFn> RuntimeState::begin_run(ReactiveNode& node) {
    node.tracking = true;
    node.tracked = 0;
    node.run_serial = ++run_serial;
    runs_in_progress += 1;
    std::vector<CleanupFn> cleanups;
    if (!node.cleanups.empty()) cleanups.swap(node.cleanups);
    return cleanups;
}

ReactiveNode* RuntimeState::end_run(ReactiveKey key) {
    ReactiveNode* node = nodes.get(key);
    if (node == nullptr || !node->tracking) return node;
    unlink_sources_from(*node, node->tracked);
    node->tracking = false;
    return node;
}

void RuntimeState::track_read(ReactiveKey source) {
    if (observers.empty() || observers.back().is_none()) return;
    if (ReactiveNode* source_node = nodes.get(source)) track_read_of(source, *source_node);
}

void RuntimeState::track_read_of(ReactiveKey source, ReactiveNode& source_node_ref) {
    if (observers.empty()) return;
    const ReactiveKey observer_key = observers.back();
    if (observer_key.is_none() || observer_key == source) return;
    // An observer that disposed its own owner during its run records nothing.
    ReactiveNode* observer = nodes.get(observer_key);
    if (observer == nullptr) return;
    ReactiveNode* source_node = &source_node_ref;
    if (!observer->tracking) {
        if (std::find(observer->sources.begin(), observer->sources.end(), source) != observer->sources.end()) return;
        link(*observer, observer_key, *source_node, source);
        return;
    }
    const std::uint64_t run = observer->run_serial;
    if (source_node->read_serial == run) return;  // read already in this run
    const std::size_t at = observer->tracked;
    // A run nested in this one read the source after this run began: look
    // among what this run has confirmed.
    if (source_node->read_serial > run &&
        std::find(observer->sources.begin(), observer->sources.begin() + static_cast<std::ptrdiff_t>(at), source) !=
            observer->sources.begin() + static_cast<std::ptrdiff_t>(at))
        return;
    source_node->read_serial = run;
    const std::size_t size = observer->sources.size();
    // The usual case: the same source as at this place in the last run.
    if (at < size && observer->sources[at] == source) {
        observer->tracked += 1;
        return;
    }
    if (size - at <= kReorderSearch) {
        for (std::size_t i = at + 1; i < size; ++i) {
            if (observer->sources[i] == source) {
                swap_sources(nodes, *observer, at, i);
                observer->tracked += 1;
                return;
            }
        }
    } else {
        unlink_sources_from(*observer, at);
    }
    link(*observer, observer_key, *source_node, source);
    swap_sources(nodes, *observer, at, observer->sources.size() - 1);
    observer->tracked += 1;
}

void RuntimeState::mark_subscribers(const ReactiveNode& origin, NodeState level) {
    mark_stack.clear();
    // Pushed last first, so that nodes are reached (and effects queued) in
    // subscription order, which is usually the order the queue wants. The
    // first subscriber of a memo is the next entry popped, so it is taken
    // at once without the trip through the stack: a chain is marked without
    // touching the stack at all.
    for (std::size_t j = origin.subscribers.size(); j-- > 0;)
        mark_stack.push_back(MarkEntry::of(origin.subscribers[j], origin.subscriber_slots[j], level));
    while (!mark_stack.empty()) {
        MarkEntry entry = mark_stack.back();
        mark_stack.pop_back();
        for (;;) {
            ReactiveNode* node = nodes.get(entry.key);
            const NodeState entry_level = entry.level();
            if (node == nullptr || node->state >= entry_level) break;
            // A link the node's run in progress has not read again.
            if (node->tracking && entry.slot() >= node->tracked) break;
            node->state = entry_level;
            if (node->kind == NodeKind::Memo) {
                const std::size_t count = node->subscribers.size();
                if (count == 0) break;
                for (std::size_t j = count; j-- > 1;)
                    mark_stack.push_back(
                        MarkEntry::of(node->subscribers[j], node->subscriber_slots[j], NodeState::Check));
                entry = MarkEntry::of(node->subscribers[0], node->subscriber_slots[0], NodeState::Check);
                continue;
            }
            if (node->kind == NodeKind::Effect && !node->queued) {
                node->queued = true;
                queue.push_back(entry.key);
            }
            break;
        }
    }
}

std::vector<CleanupFn> RuntimeState::take_sources_and_cleanups(ReactiveKey key) {
    ReactiveNode& node = nodes.at(key);
    for (std::size_t i = 0; i < node.sources.size(); ++i) unlink_from_source(nodes, node, i);
    node.sources.clear();
    node.source_slots.clear();
    node.tracked = 0;
    std::vector<CleanupFn> cleanups = std::move(node.cleanups);
    node.cleanups.clear();
    return cleanups;
}

void RuntimeState::detach_subscribers(ReactiveKey key) {
    ReactiveNode& node = nodes.at(key);
    for (std::size_t j = 0; j < node.subscribers.size(); ++j) {
        ReactiveNode* subscriber = nodes.get(node.subscribers[j]);
        if (subscriber == nullptr) continue;
        // The same removal in the subscriber's source list (its order changes:
        // the last source takes this one's place). In a run under way the
        // sources it has read again stay together at the front.
        std::uint32_t at = node.subscriber_slots[j];
        if (subscriber->tracking && at < subscriber->tracked) {
            swap_sources(nodes, *subscriber, at, subscriber->tracked - 1);
            at = node.subscriber_slots[j];
            subscriber->tracked -= 1;
        }
        const std::uint32_t last = static_cast<std::uint32_t>(subscriber->sources.size() - 1);
        if (at != last) {
            subscriber->sources[at] = subscriber->sources[last];
            subscriber->source_slots[at] = subscriber->source_slots[last];
            if (ReactiveNode* moved = nodes.get(subscriber->sources[at]))
                moved->subscriber_slots[subscriber->source_slots[at]] = at;
        }
        subscriber->sources.pop_back();
        subscriber->source_slots.pop_back();
    }
    node.subscribers.clear();
    node.subscriber_slots.clear();
}

// --- operations the handles are built from --------------------------------

ReactiveKey insert_signal(std::shared_ptr<ValueCell> cell, std::source_location location) {
    Hold rt;
    const ReactiveKey key = rt->insert_node(NodeKind::Signal, rt->current_owner, location);
    rt->nodes.at(key).value = std::move(cell);
    return key;
}

ReactiveKey insert_memo(ComputeFn compute, Comparer comparer, std::source_location location) {
    Hold rt;
    const ReactiveKey key = rt->insert_node(NodeKind::Memo, rt->current_owner, location);
    ReactiveNode& node = rt->nodes.at(key);
    node.compute = std::move(compute);
    node.comparer = comparer;
    node.state = NodeState::Dirty;
    return key;
}

std::shared_ptr<ValueCell> read_cell(ReactiveKey key) {
    Hold rt;
    rt->track_read(key);
    const ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr) return nullptr;
    return node->value;
}

ValueCell* read_value_cell(ReactiveKey key) {
    Hold rt;
    ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr) return nullptr;
    rt->track_read_fast(key, *node);
    return node->value.get();
}

ValueCell* read_memo_cell(ReactiveKey key) {
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr) return nullptr;
        if (node->kind != NodeKind::Memo || node->state == NodeState::Clean) {
            rt->track_read_fast(key, *node);
            return node->value.get();
        }
    }
    update_if_necessary(key);
    return read_value_cell(key);
}

ReactiveKey insert_stepwise_memo(std::shared_ptr<MemoComputation> compute, Comparer comparer,
                                 std::source_location location) {
    MemoComputation* stepwise = compute.get();
    const ReactiveKey key = insert_memo(std::move(compute), comparer, location);
    Hold rt;
    rt->nodes.at(key).stepwise = stepwise;
    return key;
}

std::shared_ptr<ValueCell> cell_for_write(ReactiveKey key) {
    Hold rt;
    const ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr) return nullptr;
    return node->value;
}

namespace {

// Held: the written node's stamps and marks; answers the scheduler to call
// once released when this write must request a turn.
TurnScheduler note_written(RuntimeState& rt, ReactiveNode& node) {
    node.changed_clock = rt.clock;
    rt.clock += 1;
    rt.mark_subscribers(node, NodeState::Dirty);
    if (rt.batch_depth == 0 && !rt.draining && !rt.turn_requested) {
        rt.turn_requested = true;
        return rt.turn_scheduler;
    }
    return nullptr;
}

}  // namespace

void notify_written(ReactiveKey key, bool changed) {
    TurnScheduler scheduler;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr || !changed) return;
        scheduler = note_written(*rt, *node);
    }
    if (scheduler) (*scheduler)();
}

void store_and_notify(ReactiveKey key, TrivialStore store, const void* value) {
    TurnScheduler scheduler;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr || !node->value) return;
        if (node->value->borrow_state() != 0) {
            rt.release();
            fail_write_while_read();
        }
        if (!store(*node->value, value)) return;
        scheduler = note_written(*rt, *node);
    }
    if (scheduler) (*scheduler)();
}

namespace {

// update_if_necessary, answering the node's changed-clock afterwards (0 for
// a stale key), so that a verifying caller needs no second look.
std::uint64_t bring_up_to_date(ReactiveKey key) {
    SourceSnapshot sources;
    std::uint64_t verified;
    {
        Hold rt;
        const ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr) return 0;
        if (node->kind != NodeKind::Memo || node->state == NodeState::Clean) return node->changed_clock;
        if (node->state == NodeState::Dirty) {
            rt.release();
            return recompute_memo(key);
        }
        sources.assign(*node);
        verified = node->verified_clock;
    }
    bool changed = false;
    // Every source is brought up to date, also after a change was seen.
    for (ReactiveKey source : sources) {
        if (bring_up_to_date(source) > verified) changed = true;
    }
    if (!changed) {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr) return 0;
        node->state = NodeState::Clean;
        return node->changed_clock;
    }
    return recompute_memo(key);
}

}  // namespace

void update_if_necessary(ReactiveKey key) { (void)bring_up_to_date(key); }

void push_observer(ReactiveKey key) {
    Hold rt;
    rt->push_observer_key(key, key.is_none() ? nullptr : rt->nodes.get(key));
}

void pop_observer() {
    Hold rt;
    rt->pop_observer_key();
}

}  // namespace detail

void track_read(ReactiveKey key) {
    detail::Hold rt;
    rt->track_read(key);
}

ReactiveKey create_effect(EffectFn body, std::uint8_t priority, std::source_location location) {
    ReactiveKey key;
    detail::NodeRun run;
    bool entered = false;
    {
        detail::Hold rt;
        key = rt->insert_node(NodeKind::Effect, rt->current_owner, location);
        detail::ReactiveNode& node = rt->nodes.at(key);
        node.effect = body;
        node.priority = priority;
        (void)run.begin(*rt, node, key);  // a new node has no cleanups
        entered = run.enter(*rt);
    }
    detail::run_effect_body(run, body.get(), entered);
    return key;
}

// --- turns ---------------------------------------------------------------

void Runtime::run_turn() {
    using detail::Hold;
    // Takes of the queue trade buffers with it, and the spare buffer is
    // kept between turns, so that a turn allocates nothing for its queue.
    // The first take happens in the hold that begins the turn, and a round
    // without turn-end work ends in the hold whose take finds the queue
    // empty.
    std::vector<ReactiveKey> taken;
    {
        Hold rt;
        if (rt->draining) return;
        rt->draining = true;
        taken.swap(rt->queue_spare);
        rt->round_serial += 1;
        taken.clear();
        taken.swap(rt->queue);
    }
    struct KeepSpare {
        std::vector<ReactiveKey>& taken;
        bool kept = false;
        // Held: keeps the buffer for the next turn.
        void keep(detail::RuntimeState& rt) {
            kept = true;
            taken.clear();
            if (rt.queue_spare.capacity() < taken.capacity()) rt.queue_spare.swap(taken);
        }
        ~KeepSpare() {
            if (kept) return;
            Hold rt;
            keep(*rt);
        }
    } keep_spare{taken};
    for (std::uint32_t round = 0; round < detail::kMaxRounds; ++round) {
        std::vector<CleanupFn> callbacks;
        std::vector<TurnEndHook> hooks;
        // The round's first take is made by the hold before it.
        for (bool first = true;; first = false) {
            if (!first) {
                Hold rt;
                taken.clear();
                taken.swap(rt->queue);
                if (taken.empty()) {
                    // The queue is empty: the round's drain is over.
                    rt->draining = false;
                    rt->turn_requested = false;
                    if (!rt->turn_end_callbacks.empty() || !rt->turn_end_hooks.empty()) {
                        callbacks.swap(rt->turn_end_callbacks);
                        hooks = rt->turn_end_hooks;
                        break;
                    }
                    // Nothing to call: the turn ends here.
                    keep_spare.keep(*rt);
                    return;
                }
            }
            if (taken.size() > 1) detail::sort_queue(taken);
            for (ReactiveKey key : taken) detail::process_queued_entry(key);
        }
        detail::run_cleanups(callbacks);
        for (const TurnEndHook& hook : hooks) (*hook)();
        hooks.clear();
        {
            Hold rt;
            if (rt->queue.empty()) return;
            if (round + 1 < detail::kMaxRounds) {
                rt->draining = true;
                rt->round_serial += 1;
                taken.clear();
                taken.swap(rt->queue);
                continue;
            }
        }
        // The eighth round ended with work queued: it stays queued (and marked)
        // for the next turn; draining stays clear.
        VESK_WARN("vesk_reactive",
                  "vesk-reactive: turn-end callbacks still scheduling work after {} rounds; deferring "
                  "the rest to the next turn",
                  detail::kMaxRounds);
    }
}

void Runtime::run_turn_now() {
    using detail::Hold;
    std::uint32_t saved;
    {
        Hold rt;
        saved = rt->batch_depth;
        rt->batch_depth = 0;
    }
    struct Restore {
        std::uint32_t depth;
        ~Restore() {
            Hold rt;
            rt->batch_depth = depth;
        }
    } restore{saved};
    run_turn();
}

void Runtime::recover_after_panic() {
    // The process-wide recovery hook runs on whichever thread contained a
    // failure, and must not fail itself: a thread without a live runtime has
    // no turn state to reset.
    if (!detail::thread_has_runtime()) return;
    detail::Hold rt;
    rt->draining = false;
    rt->turn_requested = false;
    rt->batch_depth = 0;
    rt->turn_end_callbacks.clear();
    rt->queue.clear();
    // Runs under way (a containment point inside one) end as they unwind
    // or return.
    rt->nodes.for_each([](ReactiveKey, detail::ReactiveNode& node) {
        if (node.queued) {
            node.queued = false;
            node.state = NodeState::Clean;
        }
    });
    rt->observers.clear();
    rt->top_observer = nullptr;
    rt->current_owner = rt->root_owner;
}

void Runtime::install_turn_scheduler(std::function<void()> scheduler) {
    auto shared = std::make_shared<std::function<void()>>(std::move(scheduler));
    detail::Hold rt;
    rt->turn_scheduler.swap(shared);
    // The replaced scheduler is dropped here, while held, like other drops.
}

void Runtime::add_turn_end_hook(std::function<void()> hook) {
    auto shared = std::make_shared<std::function<void()>>(std::move(hook));
    detail::Hold rt;
    rt->turn_end_hooks.push_back(std::move(shared));
}

void Runtime::install_task_spawner(TaskSpawner spawner) {
    auto shared = std::make_shared<TaskSpawner>(std::move(spawner));
    detail::Hold rt;
    rt->task_spawner.swap(shared);
}

TaskCancel Runtime::spawn_task(vesk_async::Task<void> task) {
    std::shared_ptr<TaskSpawner> spawner;
    {
        detail::Hold rt;
        spawner = rt->task_spawner;
    }
    // Called released: the spawner polls the task, which may use the runtime.
    if (!spawner || !*spawner) vesk_process::fatal("vesk-reactive: no task spawner installed (backend not started)");
    return (*spawner)(std::move(task));
}

}  // namespace vesk_reactive
