// The per-thread runtime: access, node insertion, tracking, propagation,
// memo recomputation, effect runs and turns.
//
// Every step below holds the runtime (a Hold) only for bookkeeping and
// releases it before calling code supplied from outside: compute functions,
// effect bodies, cleanups, turn-end callbacks and hooks, the scheduler.

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "detail/runtime_state.h"
#include "vesk/process/fatal.h"
#include "vesk/process/log.h"
#include "vesk/reactive/runtime.h"

namespace vesk_reactive {

std::string format_location(const std::source_location& location) {
    return fmt::format("{}:{}:{}", location.file_name(), location.line(), location.column());
}

void ValueCell::begin_read() {
    if (borrow_ < 0) vesk_process::fatal("vesk-reactive: already mutably borrowed");
    ++borrow_;
}

namespace detail {

namespace {

enum class Storage : std::uint8_t { Uninitialised, Alive, Destroyed };

// Trivially destructible, so they stay readable while other per-thread
// values are destroyed at thread exit and can report the runtime as gone.
thread_local constinit RuntimeState* t_runtime = nullptr;
thread_local constinit Storage t_storage = Storage::Uninitialised;
thread_local constinit bool t_held = false;

// Its destructor, registered on the thread's first reactive operation, ends
// the runtime at thread exit. Marking the storage destroyed first makes any
// reactive call from the destructors of dropped values fatal instead of
// building a second runtime.
struct RuntimeKeeper {
    bool armed = false;
    ~RuntimeKeeper() {
        const Storage was = t_storage;
        t_storage = Storage::Destroyed;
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
    SourceSnapshot() = default;
    void assign(const std::vector<ReactiveKey>& sources) {
        size_ = sources.size();
        if (size_ <= inline_.size()) {
            std::copy(sources.begin(), sources.end(), inline_.begin());
        } else {
            heap_ = sources;
        }
    }
    const ReactiveKey* begin() const { return size_ <= inline_.size() ? inline_.data() : heap_.data(); }
    const ReactiveKey* end() const { return begin() + size_; }

private:
    std::array<ReactiveKey, 8> inline_{};
    std::vector<ReactiveKey> heap_;
    std::size_t size_ = 0;
};

void run_cleanups(std::vector<CleanupFn>& cleanups) {
    for (CleanupFn& cleanup : cleanups) {
        CleanupFn once = std::move(cleanup);
        once();
    }
}

// Makes `key`'s owner current and puts the node on the observer stack for
// the length of a computation or run; undoes both when it ends or unwinds.
class RunScope {
public:
    explicit RunScope(OwnerKey saved_owner) : saved_owner_(saved_owner) {}
    ~RunScope() {
        Hold rt;
        if (!rt->observers.empty()) rt->observers.pop_back();
        rt->current_owner = saved_owner_;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    OwnerKey saved_owner_;
};

// Steps 4 to 6 of an effect run (and of the first run in create_effect):
// call the body under the effect's owner unless the effect or its owner is
// gone, then stamp the verified-clock and advance the clock.
void run_effect_body(ReactiveKey key, const EffectFn& body) {
    bool run = false;
    OwnerKey saved_owner;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node != nullptr && rt->owner_alive(node->owner)) {
            saved_owner = rt->current_owner;
            rt->current_owner = node->owner;
            rt->observers.push_back(key);
            run = true;
        }
    }
    if (run) {
        RunScope scope(saved_owner);
        body->call();
    }
    Hold rt;
    if (ReactiveNode* node = rt->nodes.get(key)) node->verified_clock = rt->clock;
    rt->clock += 1;
}

// Step 7 of processing a queued effect: detach, clean up, run.
void rerun_effect(ReactiveKey key) {
    EffectFn body;
    std::vector<CleanupFn> cleanups;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        // A memo verified just before may have disposed the effect's owner.
        if (node == nullptr || !node->effect) return;
        body = node->effect;
        cleanups = rt->take_sources_and_cleanups(key);
        node->state = NodeState::Clean;
    }
    run_cleanups(cleanups);
    run_effect_body(key, body);
}

void store_memo_value(ReactiveKey key, std::shared_ptr<ValueCell> value) {
    Hold rt;
    ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr) {
        value.reset();  // dropped while held, like every value the runtime drops
        return;
    }
    const std::uint64_t now = rt->clock;
    if (node->value && node->comparer != nullptr) {
        bool equal;
        {
            ReadBorrow borrow(*node->value);
            equal = node->comparer(*node->value, *value);
        }
        node->verified_clock = now;
        node->state = NodeState::Clean;
        if (equal) {
            value.reset();
            return;
        }
    }
    node->verified_clock = now;
    node->state = NodeState::Clean;
    node->value = std::move(value);
    node->changed_clock = now;
    rt->clock += 1;
}

void recompute_memo(ReactiveKey key) {
    ComputeFn compute;
    std::vector<CleanupFn> cleanups;
    {
        Hold rt;
        // Verifying the sources ran their computations, which may have
        // disposed this memo's owner.
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr || !node->compute) return;
        compute = node->compute;
        cleanups = rt->take_sources_and_cleanups(key);
    }
    run_cleanups(cleanups);
    OwnerKey saved_owner;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr || !rt->owner_alive(node->owner)) return;
        saved_owner = rt->current_owner;
        rt->current_owner = node->owner;
        rt->observers.push_back(key);
    }
    std::shared_ptr<ValueCell> result;
    {
        RunScope scope(saved_owner);
        result = compute->call();
    }
    if (result) store_memo_value(key, std::move(result));
}

void process_queued_entry(ReactiveKey key) {
    bool over_cap = false;
    bool warn = false;
    std::source_location location;
    NodeState state = NodeState::Clean;
    std::uint64_t verified = 0;
    SourceSnapshot sources;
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
            if (state == NodeState::Check) sources.assign(node->sources);
        }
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
            update_if_necessary(source);
            Hold rt;
            const ReactiveNode* node = rt->nodes.get(source);
            if (node != nullptr && node->changed_clock > verified) {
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
    using Order = std::tuple<std::uint8_t, std::uint32_t, std::uint64_t, std::uint32_t>;
    std::vector<std::pair<Order, ReactiveKey>> order;
    order.reserve(taken.size());
    {
        Hold rt;
        for (std::uint32_t i = 0; i < taken.size(); ++i) {
            const ReactiveNode* node = rt->nodes.get(taken[i]);
            Order o = node != nullptr
                          ? Order{node->priority, node->owner_depth, node->sequence, i}
                          : Order{255, 0xFFFF'FFFFu, ~std::uint64_t{0}, i};
            order.emplace_back(o, taken[i]);
        }
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < order.size(); ++i) taken[i] = order[i].second;
}

}  // namespace

// --- access -------------------------------------------------------------

Hold::Hold() {
    switch (t_storage) {
    case Storage::Alive:
        if (t_held) vesk_process::fatal("vesk-reactive: already borrowed");
        break;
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
    t_held = true;
    state_ = t_runtime;
}

bool thread_has_runtime() { return t_storage == Storage::Alive; }

void Hold::release() {
    if (state_ != nullptr) {
        state_ = nullptr;
        t_held = false;
    }
}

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

// Beyond this many sources the duplicate test uses the node's set.
constexpr std::size_t kSourceSetThreshold = 16;

bool reads_already(const ReactiveNode& observer, ReactiveKey source) {
    if (observer.source_set) return observer.source_set->contains(source);
    // From the back: a repeated read is usually of the source read last.
    return std::find(observer.sources.rbegin(), observer.sources.rend(), source) != observer.sources.rend();
}

}  // namespace

void RuntimeState::track_read(ReactiveKey source) {
    if (observers.empty() || observers.back().is_none()) return;
    const ReactiveKey observer_key = observers.back();
    if (observer_key == source) return;
    // An observer that disposed its own owner during its run records nothing.
    ReactiveNode* observer = nodes.get(observer_key);
    if (observer == nullptr) return;
    ReactiveNode* source_node = nodes.get(source);
    if (source_node == nullptr) return;
    if (reads_already(*observer, source)) return;
    observer->sources.push_back(source);
    observer->source_slots.push_back(static_cast<std::uint32_t>(source_node->subscribers.size()));
    source_node->subscribers.push_back(observer_key);
    source_node->subscriber_slots.push_back(static_cast<std::uint32_t>(observer->sources.size() - 1));
    if (observer->source_set) {
        observer->source_set->insert(source);
    } else if (observer->sources.size() >= kSourceSetThreshold) {
        observer->source_set =
            std::make_unique<std::unordered_set<ReactiveKey>>(observer->sources.begin(), observer->sources.end());
    }
}

void RuntimeState::mark_subscribers(ReactiveKey source, NodeState level) {
    const ReactiveNode& origin = nodes.at(source);
    mark_stack.clear();
    for (ReactiveKey subscriber : origin.subscribers) mark_stack.emplace_back(subscriber, level);
    while (!mark_stack.empty()) {
        const auto [key, entry_level] = mark_stack.back();
        mark_stack.pop_back();
        ReactiveNode* node = nodes.get(key);
        if (node == nullptr || node->state >= entry_level) continue;
        node->state = entry_level;
        if (node->kind == NodeKind::Memo) {
            for (ReactiveKey subscriber : node->subscribers) mark_stack.emplace_back(subscriber, NodeState::Check);
        } else if (node->kind == NodeKind::Effect && !node->queued) {
            node->queued = true;
            queue.push_back(key);
        }
    }
}

std::vector<CleanupFn> RuntimeState::take_sources_and_cleanups(ReactiveKey key) {
    ReactiveNode& node = nodes.at(key);
    for (std::size_t i = 0; i < node.sources.size(); ++i) {
        ReactiveNode* source = nodes.get(node.sources[i]);
        if (source == nullptr) continue;
        // Remove this node's entry from the source's subscribers by moving
        // the last entry into its place, and tell the moved entry's node
        // where its link now sits.
        const std::uint32_t at = node.source_slots[i];
        const std::uint32_t last = static_cast<std::uint32_t>(source->subscribers.size() - 1);
        if (at != last) {
            source->subscribers[at] = source->subscribers[last];
            source->subscriber_slots[at] = source->subscriber_slots[last];
            if (ReactiveNode* moved = nodes.get(source->subscribers[at]))
                moved->source_slots[source->subscriber_slots[at]] = at;
        }
        source->subscribers.pop_back();
        source->subscriber_slots.pop_back();
    }
    node.sources.clear();
    node.source_slots.clear();
    if (node.source_set) node.source_set->clear();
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
        // the last source takes this one's place).
        const std::uint32_t at = node.subscriber_slots[j];
        const std::uint32_t last = static_cast<std::uint32_t>(subscriber->sources.size() - 1);
        if (subscriber->source_set) subscriber->source_set->erase(key);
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

std::shared_ptr<ValueCell> cell_for_write(ReactiveKey key) {
    Hold rt;
    const ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr) return nullptr;
    return node->value;
}

void notify_written(ReactiveKey key, bool changed) {
    TurnScheduler scheduler;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr || !changed) return;
        node->changed_clock = rt->clock;
        rt->clock += 1;
        rt->mark_subscribers(key, NodeState::Dirty);
        if (rt->batch_depth == 0 && !rt->draining && !rt->turn_requested) {
            rt->turn_requested = true;
            scheduler = rt->turn_scheduler;
        }
    }
    if (scheduler) (*scheduler)();
}

void update_if_necessary(ReactiveKey key) {
    NodeState state;
    {
        Hold rt;
        const ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr || node->kind != NodeKind::Memo) return;
        state = node->state;
    }
    if (state == NodeState::Clean) return;
    if (state == NodeState::Check) {
        SourceSnapshot sources;
        std::uint64_t verified;
        {
            Hold rt;
            const ReactiveNode& node = rt->nodes.at(key);
            sources.assign(node.sources);
            verified = node.verified_clock;
        }
        bool changed = false;
        // Every source is brought up to date, also after a change was seen.
        for (ReactiveKey source : sources) {
            update_if_necessary(source);
            Hold rt;
            const ReactiveNode* node = rt->nodes.get(source);
            if (node != nullptr && node->changed_clock > verified) changed = true;
        }
        if (!changed) {
            Hold rt;
            if (ReactiveNode* node = rt->nodes.get(key)) node->state = NodeState::Clean;
            return;
        }
    }
    recompute_memo(key);
}

void push_observer(ReactiveKey key) {
    Hold rt;
    rt->observers.push_back(key);
}

void pop_observer() {
    Hold rt;
    if (!rt->observers.empty()) rt->observers.pop_back();
}

}  // namespace detail

void track_read(ReactiveKey key) {
    detail::Hold rt;
    rt->track_read(key);
}

ReactiveKey create_effect(EffectFn body, std::uint8_t priority, std::source_location location) {
    ReactiveKey key;
    {
        detail::Hold rt;
        key = rt->insert_node(NodeKind::Effect, rt->current_owner, location);
        detail::ReactiveNode& node = rt->nodes.at(key);
        node.effect = body;
        node.priority = priority;
    }
    detail::run_effect_body(key, body);
    return key;
}

// --- turns ---------------------------------------------------------------

void Runtime::run_turn() {
    using detail::Hold;
    {
        Hold rt;
        if (rt->draining) return;
        rt->draining = true;
    }
    std::vector<ReactiveKey> taken;
    for (std::uint32_t round = 0; round < detail::kMaxRounds; ++round) {
        {
            Hold rt;
            rt->round_serial += 1;
        }
        for (;;) {
            {
                Hold rt;
                taken.clear();
                taken.swap(rt->queue);
            }
            if (taken.empty()) break;
            if (taken.size() > 1) detail::sort_queue(taken);
            for (ReactiveKey key : taken) detail::process_queued_entry(key);
        }
        std::vector<CleanupFn> callbacks;
        std::vector<TurnEndHook> hooks;
        {
            Hold rt;
            rt->draining = false;
            rt->turn_requested = false;
            callbacks.swap(rt->turn_end_callbacks);
            hooks = rt->turn_end_hooks;
        }
        detail::run_cleanups(callbacks);
        for (const TurnEndHook& hook : hooks) (*hook)();
        hooks.clear();
        {
            Hold rt;
            if (rt->queue.empty()) return;
            if (round + 1 < detail::kMaxRounds) {
                rt->draining = true;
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
    rt->nodes.for_each([](ReactiveKey, detail::ReactiveNode& node) {
        if (node.queued) {
            node.queued = false;
            node.state = NodeState::Clean;
        }
    });
    rt->observers.clear();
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

}  // namespace vesk_reactive
