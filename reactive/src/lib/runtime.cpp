// The per-thread runtime: access, node insertion, tracking, propagation,
// memo recomputation, effect runs and turns.
//
// Every step below holds the runtime (a Hold) only for bookkeeping and
// releases it before calling code supplied from outside: compute functions,
// effect bodies, cleanups, turn-end callbacks and hooks, the scheduler.
//
// Handles name nodes by key; once a step has found a node it works on its
// address and on the links beside it (node_store.h). A node's address stays
// readable after the node is gone, so a step that let outside code run
// checks the version it saw before it uses the node again.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "detail/runtime_state.h"
#include "vesk/process/fatal.h"
#include "vesk/process/log.h"
#include "vesk/process/stack_room.h"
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
thread_local constinit ReadGate t_open;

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
        t_open.path = nullptr;
        t_open.repeat_key = 0;
        if (was == Storage::Alive) {
            RuntimeState* state = t_runtime;
            t_runtime = nullptr;
            delete state;
        }
    }
};
thread_local RuntimeKeeper t_keeper;

void run_cleanups(std::vector<CleanupFn>& cleanups) {
    for (CleanupFn& cleanup : cleanups) {
        CleanupFn once = std::move(cleanup);
        once();
    }
}

// --- walking ahead --------------------------------------------------------

// A walk goes from a node to the nodes it read, which were made before it
// (most often just before), and marking goes from a node to those that read
// it, made after it. The store keeps nodes in the order they were made, or
// in the reverse order where a graph took the slots a disposal freed (the
// most recently freed is reused first, and a disposal frees its nodes first
// made first), so in a large graph the node a walk reaches a few steps on
// lies a few slots further in the direction of the step it takes now. Each
// step on to a node's readers (marking) or into its sources (the walk) asks
// for the first line of the slot that many places away in that direction:
// its load is then under way while the steps between run, where the walk's
// own loads (node, link, node) each wait for the one before. Readers met
// side by side in one list lie side by side anyway, so a step along the
// list asks for nothing. Sixteen slots is some hundred nanoseconds of steps
// ahead where each node reads a few; where the guess misses, the cost is
// one instruction and a line fetched for nothing.
constexpr long kSlotsAhead = 16;
// Set in the stamp marking leaves in a memo's run serial (mark_subscribers).
constexpr std::uint64_t kMarkPassBit = std::uint64_t{1} << 63;

// Asks for the first line of the slot `slots` places from `node`'s. The
// address is only computed, never read through: a processor drops a
// prefetch of memory outside the store without a fault.
[[gnu::always_inline]] inline void prefetch_slot(const ReactiveNode& node, long slots) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(&node) +
                              static_cast<std::uintptr_t>(slots * static_cast<long>(sizeof(ReactiveNode)));
    __builtin_prefetch(reinterpret_cast<const void*>(at));
}

// `slots`, signed for the direction of a step from `from` to `to`.
[[gnu::always_inline]] inline long toward(const ReactiveNode* from, const ReactiveNode* to, long slots) {
    return reinterpret_cast<std::uintptr_t>(to) < reinterpret_cast<std::uintptr_t>(from) ? -slots : slots;
}

// `found`, the node a walk along a chain goes to from `node` (the one
// source of a memo on the way down, the one reader of a memo while
// marking), taken as the address `stride` bytes from `node`'s where it is
// that: a chain's memos are usually made one after the other, so its slots
// follow each other at one distance (the next or the one before, after a
// disposal the other way round). Each step along a chain otherwise waits
// for two loads in a row (the memo's link, then the link's node) before the
// next step can begin; with the address computed without a load and the
// comparison left to the branch predictor, the steps overlap. Only the
// address is guessed: a miss costs a mispredicted branch, takes `found` as
// it is and makes its distance the next guess. The comparison is a jump the
// compiler can neither turn into a conditional move (which would wait for
// the load again) nor see through (it would answer the loaded pointer it
// knows to be equal).
[[gnu::always_inline]] inline ReactiveNode* follow_stride(ReactiveNode* node, ReactiveNode* found,
                                                          std::intptr_t& stride) {
#if defined(__x86_64__)
    const std::uintptr_t guess = reinterpret_cast<std::uintptr_t>(node) + static_cast<std::uintptr_t>(stride);
    asm goto("cmpq %0, %1\n\tjne %l[elsewhere]" : : "r"(found), "r"(guess) : "cc" : elsewhere);
    return reinterpret_cast<ReactiveNode*>(guess);
elsewhere:
#endif
    stride = reinterpret_cast<std::intptr_t>(found) - reinterpret_cast<std::intptr_t>(node);
    return found;
}

// The distance of the slot after a node's.
inline constexpr std::intptr_t kNextSlot = static_cast<std::intptr_t>(sizeof(ReactiveNode));

// --- the link lists -------------------------------------------------------

// Takes `link` out of its subscriber's sources. A run under way whose last
// confirmed read it was steps back to the one before, so what the run has
// read again stays together at the front.
void unhook_from_sources(Link* link) {
    ReactiveNode& node = *link->subs().subscriber;
    if (node.cursor == link) node.cursor = link->prev_source;
    if (link->prev_source != nullptr) {
        link->prev_source->next_source = link->next_source;
    } else {
        node.sources_head = link->next_source;
    }
    if (link->next_source != nullptr) {
        link->next_source->prev_source = link->prev_source;
    } else {
        warm(node).sources_tail = link->prev_source;
    }
}

// Takes `link` out of its source's subscribers.
void unhook_from_subscribers(Link* link) {
    ReactiveNode& node = *link->source;
    if (link->subs().prev_subscriber != nullptr) {
        link->subs().prev_subscriber->subs().next_subscriber = link->subs().next_subscriber;
    } else {
        node.subscribers_head = link->subs().next_subscriber;
    }
    if (link->subs().next_subscriber != nullptr) {
        link->subs().next_subscriber->subs().prev_subscriber = link->subs().prev_subscriber;
    } else {
        warm(node).subscribers_tail = link->subs().prev_subscriber;
    }
}

// Puts `link` into its subscriber's sources right after `after` (first for
// null).
void hook_into_sources_after(Link* link, Link* after) {
    ReactiveNode& node = *link->subs().subscriber;
    link->prev_source = after;
    link->next_source = after != nullptr ? after->next_source : node.sources_head;
    if (link->next_source != nullptr) {
        link->next_source->prev_source = link;
    } else {
        warm(node).sources_tail = link;
    }
    if (after != nullptr) {
        after->next_source = link;
    } else {
        node.sources_head = link;
    }
}

// A new link: `observer` reads `source`, placed after `after` in the
// observer's sources and last among the source's subscribers. Inline: a
// read that links anew (a run reading more than its last) is one call less.
[[gnu::always_inline]] inline Link* link_after(LinkPool& links, ReactiveNode& observer, Link* after,
                                               ReactiveNode& source) {
    Link* link = links.make(&source, &observer);
    hook_into_sources_after(link, after);
    Link*& tail = warm(source).subscribers_tail;
    link->subs().prev_subscriber = tail;
    if (tail != nullptr) {
        tail->subs().next_subscriber = link;
    } else {
        source.subscribers_head = link;
    }
    tail = link;
    return link;
}

// end_run of a live node: unlinks the sources its run did not read again
// and ends the run, unless the run ended already.
[[gnu::always_inline]] inline void end_tracking(RuntimeState& rt, ReactiveNode& node) {
    if (!node.tracking) return;
    // Usually the run read everything the last one did.
    if ((node.cursor != nullptr ? node.cursor->next_source : node.sources_head) != nullptr) [[unlikely]]
        rt.unlink_sources_after(node, node.cursor);
    node.tracking = false;
    node.cursor = nullptr;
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
        if (begun_ && !finished_) [[unlikely]]
            finish_unwinding();
        // `retired_` goes after the hold: dropped unheld, as the runs' own
        // references to what they call used to be.
    }

    // Held. Hands out the node's cleanups, which run before enter.
    std::vector<CleanupFn> begin(RuntimeState& rt, ReactiveNode& node) {
        node_ = &node;
        version_ = node.version;
        begun_ = true;
        return rt.begin_run(node);
    }

    // Held. False, changing nothing, when the node or its owner is gone.
    bool enter(RuntimeState& rt) {
        ReactiveNode* node = node_;
        if (node->version != version_ || !node->owned) return false;
        saved_owner_ = rt.current_owner;
        rt.current_owner = node->owner;
        below_ = rt.enter_observer(node);
        entered_ = true;
        return true;
    }

    // Held. Leaves the observer stack, restores the owner and unlinks the
    // sources this run did not read again. Answers the node, null when it
    // is gone.
    ReactiveNode* finish(RuntimeState& rt) {
        finished_ = true;
        if (entered_) {
            rt.leave_observer(below_);
            rt.current_owner = saved_owner_;
        }
        ReactiveNode* node = rt.end_run(node_, ReactiveKey{version_, node_->index});
        if (rt.runs_in_progress > 0) rt.runs_in_progress -= 1;
        if (rt.runs_in_progress == 0 && !rt.retired.empty()) [[unlikely]]
            retired_.swap(rt.retired);
        return node;
    }

private:
    // A run that unwound (or never got its finishing hold) ends here.
    [[gnu::noinline]] void finish_unwinding() {
        Hold rt;
        finish(*rt);
    }

    ReactiveNode* node_ = nullptr;
    std::uint32_t version_ = 0;
    OwnerKey saved_owner_;
    ObserverBelow below_{};
    bool begun_ = false;
    bool entered_ = false;
    bool finished_ = false;
    std::vector<std::shared_ptr<void>> retired_;
};

// Whether `node` needs nothing to be up to date: a signal, or a memo up to
// date.
[[gnu::always_inline]] inline bool needs_nothing(const ReactiveNode& node) {
    return node.kind != NodeKind::Memo || node.state == NodeState::Clean;
}

// A memo a write reached first: recomputed wherever a walk comes to it.
[[gnu::always_inline]] inline bool is_dirty_memo(const ReactiveNode& node) {
    return node.state == NodeState::Dirty && node.kind == NodeKind::Memo;
}

// The one source of a memo to check of one source without a run under way,
// when that source needs nothing; else null. Such a memo is settled by that
// source's changed-clock alone (bring_up_to_date_held's shortcut).
[[gnu::always_inline]] inline const ReactiveNode* settled_source_of(const ReactiveNode& memo) {
    if (node_flags(memo) != kIdleCheckMemo) return nullptr;
    const Link* only = memo.sources_head;
    if (only == nullptr || only->next_source != nullptr || !needs_nothing(*only->source)) return nullptr;
    return only->source;
}

// Whether an effect reruns from the hold that finds it: its body there, no
// cleanups to run first, its owner alive.
[[gnu::always_inline]] inline bool reruns_plainly(const ReactiveNode& effect) {
    return effect.body != nullptr && effect.cleanups.empty() && effect.owned;
}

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
void rerun_effect(ReactiveNode* effect, std::uint32_t version) {
    // A plain pointer: a node disposed during its run leaves its body
    // retired until no run is under way.
    SharedFn<void>* body = nullptr;
    NodeRun run;
    bool entered = false;
    std::vector<CleanupFn> cleanups;
    {
        Hold rt;
        // A memo verified just before may have disposed the effect's owner.
        if (effect->version != version || effect->body == nullptr) return;
        body = effect->body;
        cleanups = run.begin(*rt, *effect);
        effect->state = NodeState::Clean;
        if (cleanups.empty()) entered = run.enter(*rt);
    }
    if (!cleanups.empty()) {
        run_cleanups(cleanups);
        Hold rt;
        entered = run.enter(*rt);
    }
    run_effect_body(run, body, entered);
}

// The end of a run begun and entered in place (recompute_memo,
// rerun_plain_effect) whose computation or body unwound, as NodeRun's
// destructor ends one: what it retired is dropped with the runtime free.
[[gnu::noinline]] void finish_unwound_run(ReactiveNode* node, std::uint32_t version, OwnerKey saved_owner,
                                          ObserverBelow below) {
    std::vector<std::shared_ptr<void>> retired;
    {
        Hold rt;
        rt->leave_observer(below);
        rt->current_owner = saved_owner;
        (void)rt->end_run(node, ReactiveKey{version, node->index});
        if (rt->runs_in_progress > 0) rt->runs_in_progress -= 1;
        if (rt->runs_in_progress == 0) retired.swap(rt->retired);
    }
}

// What a run begun and entered in place restores when it ends: the owner
// and the observer below it.
struct RunFrame {
    OwnerKey saved_owner;
    ObserverBelow below;
};

// Finishes a run unless it was finished in place.
struct UnwoundRun {
    ReactiveNode* node;
    std::uint32_t version;
    RunFrame frame;
    bool returned = false;
    ~UnwoundRun() {
        if (!returned) [[unlikely]]
            finish_unwound_run(node, version, frame.saved_owner, frame.below);
    }
};

// NodeRun's begin and enter, written out for a node without cleanups whose
// owner is alive; answers what its end restores. `AtTop`: the caller knows
// that no observer is on top, so the frame below is none without a look.
template <bool AtTop = false>
RunFrame begin_and_enter(RuntimeState& state, ReactiveNode& node) {
    node.tracking = true;
    node.cursor = nullptr;
    node.run_serial = ++state.run_serial;
    state.runs_in_progress += 1;
    const OwnerKey saved_owner = state.current_owner;
    state.current_owner = node.owner;
    if constexpr (AtTop) {
        state.top_observer = &node;
        return {saved_owner, ObserverBelow{nullptr, 0}};
    } else {
        return {saved_owner, state.enter_observer(&node)};
    }
}

// NodeRun's finish, written out: leaves the observer stack, restores the
// owner and ends the run; answers the node, null when it is gone.
ReactiveNode* leave_and_end(RuntimeState& state, ReactiveNode* node, std::uint32_t version, const RunFrame& frame) {
    state.leave_observer(frame.below);
    state.current_owner = frame.saved_owner;
    ReactiveNode* live = state.end_run(node, ReactiveKey{version, node->index});
    // begin_and_enter counted this run, and each run ends once.
    state.runs_in_progress -= 1;
    return live;
}

// Held on entry and on return: drops what runs retired, with the runtime
// released meanwhile.
[[gnu::noinline]] void drop_retired(Hold& rt) {
    std::vector<std::shared_ptr<void>> retired;
    retired.swap(rt->retired);
    rt.release();
    retired.clear();
    rt.acquire();
}

// The same once no run is under way.
void drop_retired_if_idle(Hold& rt) {
    if (!rt->retired.empty() && rt->runs_in_progress == 0) [[unlikely]]
        drop_retired(rt);
}

// Held on entry and on return: the rerun of a dirty effect without cleanups
// under a live owner (steps 4 to 6 of rerun_effect), its state already
// clean. `AtTop` as for begin_and_enter: the frame to restore is then the
// owner alone, and the body's call keeps nothing of an observer below.
template <bool AtTop = false>
void rerun_plain_effect(Hold& rt, ReactiveNode* effect, std::uint32_t version) {
    SharedFn<void>* body = effect->body;
    effect->state = NodeState::Clean;
    UnwoundRun guard{effect, version, begin_and_enter<AtTop>(*rt, *effect)};
    rt.release();
    body->call();
    rt.acquire();
    guard.returned = true;
    // The runtime's record as the hold found it again: one value less kept
    // across the body.
    RuntimeState& state = *rt;
    if (ReactiveNode* node = leave_and_end(state, effect, version, guard.frame)) node->verified_clock = state.clock;
    state.clock += 1;
    drop_retired_if_idle(rt);
}

// Stores a memo's new value cell (the one-step form of computation).
void store_memo_value(RuntimeState& rt, ReactiveNode& node, std::shared_ptr<ValueCell>& value) {
    const std::uint64_t now = rt.clock;
    const Comparer comparer = warm(node).comparer;
    if (node.value && comparer != nullptr) {
        bool equal;
        {
            ReadBorrow borrow(*node.value);
            equal = comparer(*node.value, *value);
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

// store_kept_result's other stores of a memo kept as a word: its first
// value and a cell put in by other means. Out of line, so that the usual
// store costs its callers no registers.
[[gnu::noinline]] bool store_word_otherwise(ReactiveNode& node, MemoComputation& stepwise, std::uint64_t word) {
    if (node.value == nullptr) {
        node.word = word;
        node.word_cell = nullptr;
        return true;
    }
    const bool changed = stepwise.store_word(node.value, word);
    node.word = word;
    node.word_cell = node.value.get();
    return changed;
}

// Held: whether the memo's value changed; `word` is what its run answered.
// A memo kept as a word keeps it in its node (ReactiveNode::word) and
// leaves its cell as it is. Its first value makes no cell: the word is the
// value of a node without one (a null `word_cell`), and a cell is made only
// where one is handed out, so that the cells nobody asks for do not lie
// between the computations a large graph's recomputations stream through.
// A cell put in by other means goes through store_word, after which the
// node's word is the cell's.
[[gnu::always_inline]] inline bool store_kept_result(ReactiveNode& node, MemoComputation& stepwise,
                                                     std::uint64_t word) {
    if (node.value.get() == node.word_cell) [[likely]] {
        if (node.word == word) return false;
        node.word = word;
        return true;
    }
    if (!node.keeps_word) return stepwise.store(node.value);
    return store_word_otherwise(node, stepwise, word);
}

// Held: the two-step form's store of the kept result, with the clocks.
[[gnu::always_inline]] inline std::uint64_t store_stepwise(RuntimeState& rt, ReactiveNode& node,
                                                           MemoComputation& stepwise, std::uint64_t word) {
    const std::uint64_t now = rt.clock;
    const bool changed = store_kept_result(node, stepwise, word);
    node.verified_clock = now;
    node.state = NodeState::Clean;
    if (changed) {
        node.changed_clock = now;
        rt.clock += 1;
    }
    return node.changed_clock;
}

// The stack a memo read leaves for the computation it may run and for the
// reads that one makes in turn before theirs look again.
constexpr std::size_t kMemoReadStackRoom = std::size_t{64} << 10;

std::uint64_t recompute_memo_general(ReactiveNode* memo, std::uint32_t version);

// A memo whose computation is under way and that must be recomputed again
// read itself, directly or through other memos: a second run nested in the
// first would read it once more, without end, until the stack overflows.
// Held, as a failing comparer is; the computations below unwind as from any
// failed read.
[[noreturn, gnu::noinline, gnu::cold]] void fail_memo_cycle(const ReactiveNode& memo) {
    vesk_process::fatal(fmt::format(
        "vesk-reactive: the memo created at {} read itself during its own computation (a cycle of memos)",
        format_location(cold(memo).location)));
}

// The usual recomputation: a memo built by Memo<T>, without cleanups, under a
// live owner. The same steps as recompute_memo_general, with the node looked
// at once before the computation and once after it. Answers the memo's
// changed-clock afterwards (0 when it is gone).
// `rt` is held on entry and on return; released while the computation runs.
std::uint64_t recompute_memo(Hold& rt, ReactiveNode* memo, std::uint32_t version) {
    if (memo->version != version) return 0;
    if (memo->tracking) [[unlikely]]
        fail_memo_cycle(*memo);
    MemoComputation* stepwise = memo->stepwise;
    if (stepwise == nullptr || !memo->cleanups.empty() || !memo->owned) [[unlikely]] {
        rt.release();
        const std::uint64_t changed = recompute_memo_general(memo, version);
        rt.acquire();
        return changed;
    }
    // NodeRun's steps, written out, with a guard that finishes the run only
    // when the computation unwound.
    RuntimeState& state = *rt;
    UnwoundRun guard{memo, version, begin_and_enter(state, *memo)};
    rt.release();
    const std::uint64_t word = stepwise->run();
    rt.acquire();
    guard.returned = true;
    ReactiveNode* node = leave_and_end(state, memo, version, guard.frame);
    std::uint64_t changed = 0;
    if (node == nullptr) {
        // Dropped while held, like every value the runtime drops.
        stepwise->discard();
    } else {
        changed = store_stepwise(state, *node, *stepwise, word);
    }
    drop_retired_if_idle(rt);
    return changed;
}

// Usual recomputations made one after another from one place: the links of
// a chain settled from the bottom up, the dirty sources a walk comes to.
// Each run would save the owner and the observer below it, count itself
// among the runs under way and restore all three at its end; the runs of a
// series share one such frame instead, saved as the series begins (right
// before its first run) and restored when it closes, and count as one run
// under way until the close (what they retired is dropped then); a memo
// recomputed apart from the series ends it and begins it anew. Between its
// runs the runtime's own steps (which read nothing and make no nodes) see
// the last run's node on top and its owner current; a recomputation nested
// there saves and restores them as usual. A run that unwinds, or an unwind
// between runs, closes the series as a failed run is finished.
class RunSeries {
public:
    // Held. A series is made where its first run is about to begin, so it
    // saves the frame at once: its runs then need no test.
    explicit RunSeries(Hold& rt) : rt_(rt) { open(*rt); }
    RunSeries(const RunSeries&) = delete;
    RunSeries& operator=(const RunSeries&) = delete;
    ~RunSeries() {
        if (open_) [[unlikely]]
            close_unwinding();
    }

    // recompute_memo of a live memo (`version` is its present one) within
    // the series. Held on entry and on return; `state` is the runtime's
    // record, the same after every release. `Idle`: the memo is known to
    // have no run under way, so its cursor is null already.
    template <bool Idle = false>
    [[gnu::always_inline]] std::uint64_t recompute(RuntimeState& state, ReactiveNode* memo, std::uint32_t version) {
        if (memo->tracking) [[unlikely]]
            fail_memo_cycle(*memo);
        MemoComputation* stepwise = memo->stepwise;
        if (stepwise == nullptr || !memo->cleanups.empty() || !memo->owned) [[unlikely]]
            return recompute_apart(memo, version);
        memo->tracking = true;
        if constexpr (!Idle) memo->cursor = nullptr;
        memo->run_serial = ++state.run_serial;
        state.current_owner = memo->owner;
        state.top_observer = memo;
        running_ = memo;
        running_version_ = version;
        // Released by hand, the hold left as it is: an unwind from the
        // computation finds the gate open (close_unwinding tells by it).
        t_open.path = &state;
        const std::uint64_t word = stepwise->run();
        (void)Hold::take();
        // `running_` stays: ending a run that ended already changes nothing
        // (its node no longer tracks, or it is gone), and slots stay readable.
        if (memo->version != version) [[unlikely]] {
            // Dropped while held, like every value the runtime drops.
            stepwise->discard();
            return 0;
        }
        end_tracking(state, *memo);
        return store_stepwise(state, *memo, *stepwise, word);
    }

    // Held on entry and on return: restores what the first run saved and
    // drops what the runs retired once no run is under way.
    void close() {
        if (!open_) return;
        restore(*rt_);
        drop_retired_if_idle(rt_);
    }

private:
    // A memo the series does not run (cleanups to run first, a one-step
    // computation, an owner gone) is recomputed as on its own, with the
    // frame below the series in place, so that its cleanups see the
    // reader's observer and owner as they would without the series. The
    // frame is saved again after it, as the series was open.
    [[gnu::noinline]] std::uint64_t recompute_apart(ReactiveNode* memo, std::uint32_t version) {
        close_apart();
        const std::uint64_t changed = recompute_memo(rt_, memo, version);
        open(*rt_);
        return changed;
    }
    // Before a memo the series does not run.
    [[gnu::noinline]] void close_apart() { restore(*rt_); }
    [[gnu::noinline]] void open(RuntimeState& state) {
        below_ = {state.top_observer, state.top_observer != nullptr ? state.top_observer->version : 0};
        saved_owner_ = state.current_owner;
        state.runs_in_progress += 1;
        open_ = true;
    }
    void restore(RuntimeState& state) {
        open_ = false;
        state.leave_observer(below_);
        state.current_owner = saved_owner_;
        state.runs_in_progress -= 1;
    }
    // The series unwound: the run under way (if any) ends as a failed run
    // ends, and the frame is restored. What was retired is dropped with
    // the runtime free, unless the unwind began while it was held.
    [[gnu::noinline]] void close_unwinding() {
        std::vector<std::shared_ptr<void>> retired;
        const auto finish = [&](RuntimeState& state, bool drop) {
            if (running_ != nullptr) (void)state.end_run(running_, ReactiveKey{running_version_, running_->index});
            restore(state);
            if (drop && state.runs_in_progress == 0) retired.swap(state.retired);
        };
        // Held: the unwind began in the runtime's own steps (a comparer);
        // else in a computation, with the runtime released.
        if (t_open.path == nullptr) {
            finish(*rt_, false);
        } else {
            Hold rt;
            finish(*rt, true);
        }
    }

    Hold& rt_;
    ReactiveNode* running_ = nullptr;
    std::uint32_t running_version_ = 0;
    bool open_ = false;
    OwnerKey saved_owner_;
    ObserverBelow below_{};
};

[[gnu::noinline]] std::uint64_t recompute_memo_general(ReactiveNode* memo, std::uint32_t version) {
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
        if (memo->version != version) return 0;
        // A stepwise memo's computation is `stepwise` itself: `compute`
        // (on a colder line) is read only for the one-step form.
        stepwise = memo->stepwise;
        if (stepwise == nullptr) {
            const ComputeFn& one_step = cold(*memo).compute;
            if (!one_step) return memo->changed_clock;
            compute = one_step.get();
        }
        cleanups = run.begin(*rt, *memo);
        if (cleanups.empty()) entered = run.enter(*rt);
    }
    if (!cleanups.empty()) {
        run_cleanups(cleanups);
        Hold rt;
        entered = run.enter(*rt);
    }
    if (!entered) {
        Hold rt;
        ReactiveNode* node = run.finish(*rt);
        return node != nullptr ? node->changed_clock : 0;
    }
    std::shared_ptr<ValueCell> result;
    std::uint64_t word = 0;
    if (stepwise != nullptr) {
        word = stepwise->run();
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
    return store_stepwise(*rt, *node, *stepwise, word);
}

// A walk over a node's sources in reading order that brings each up to date
// with the runtime released in between. Only what a run has read again
// counts for a node whose run is under way. A source's computation may
// release links (a memo that stopped reading something, a disposal); then
// the link in hand may be gone, and the walk starts again from the front:
// what it already brought up to date answers at once the second time.
class SourceWalk {
public:
    // Held.
    SourceWalk(RuntimeState& rt, ReactiveNode& node)
        : node_(&node), version_(node.version), next_(first(node)), releases_(rt.links.releases()) {}
    // A walk resumed from its parts (settle_by_walk keeps them apart).
    SourceWalk(ReactiveNode& node, std::uint32_t version, Link* next, std::uint64_t releases)
        : node_(&node), version_(version), next_(next), releases_(releases) {}
    // Held. The next source and its version, or false at the end (also when
    // the node is gone, which the caller tells by its version).
    bool next(RuntimeState& rt, ReactiveNode*& source, std::uint32_t& version) {
        if (rt.links.releases() != releases_) [[unlikely]] {
            releases_ = rt.links.releases();
            next_ = node_->version == version_ ? first(*node_) : nullptr;
        }
        Link* link = next_;
        if (link == nullptr) return false;
        next_ = after(*node_, link);
        source = link->source;
        version = source->version;
        return true;
    }

    // The first source to walk, and the one after `link`: only what a run
    // has read again counts for a node whose run is under way.
    static Link* first(const ReactiveNode& node) {
        if (node.tracking && node.cursor == nullptr) return nullptr;
        return node.sources_head;
    }
    static Link* after(const ReactiveNode& node, const Link* link) {
        return node.tracking && link == node.cursor ? nullptr : link->next_source;
    }

private:
    ReactiveNode* node_;
    std::uint32_t version_;
    Link* next_;
    std::uint64_t releases_;
};

std::uint64_t bring_up_to_date_held(Hold& rt, ReactiveNode* node, std::uint32_t version);

// bring_up_to_date_held of an effect's one source, with its usual case
// answered in place: a memo to check whose one source needs nothing (a
// signal, a memo up to date) is settled by that source's changed-clock,
// as bring_up_to_date_held settles it.
[[gnu::always_inline]] inline std::uint64_t bring_one_source_up_to_date(Hold& rt, ReactiveNode* source) {
    if (const ReactiveNode* below = settled_source_of(*source)) {
        if (below->changed_clock > source->verified_clock) return recompute_memo(rt, source, source->version);
        source->state = NodeState::Clean;
        return source->changed_clock;
    }
    return bring_up_to_date_held(rt, source, source->version);
}

// Held on entry and on return: the rerun of a live effect whose check found a
// source changed; without cleanups under a live owner it reruns from this
// hold, as a dirty one does.
[[gnu::noinline]] void rerun_changed_effect(Hold& rt, ReactiveNode* effect, std::uint32_t version) {
    if (reruns_plainly(*effect)) {
        rerun_plain_effect(rt, effect, version);
        return;
    }
    rt.release();
    rerun_effect(effect, version);
    rt.acquire();
}

// Held on entry and on return: whether a queued effect to check saw one of
// its sources change (false also when it went meanwhile); marks it clean
// otherwise. check_and_rerun_effect is the check and the rerun out of line,
// for the first entry of a turn, whose usual case (a dirty effect) then saves
// few registers.
[[gnu::always_inline]] inline bool effect_sources_changed_inline(Hold& rt, ReactiveNode* effect, ReactiveKey key) {
    // The sources after the first changed one are not brought up to date.
    const std::uint64_t verified = effect->verified_clock;
    bool changed = false;
    // An effect of one source (a binding, say) is checked without the
    // walk. The walk's second look after links went finds nothing new
    // here: the effect gains no sources while it does not run, so its
    // list is then the same source, now up to date, or empty.
    if (Link* only = effect->sources_head; only != nullptr && only->next_source == nullptr && !effect->tracking) {
        const std::uint64_t changed_clock = bring_one_source_up_to_date(rt, only->source);
        if (effect->version != key.version) return false;
        changed = changed_clock > verified;
    } else {
        SourceWalk walk(*rt, *effect);
        ReactiveNode* source;
        std::uint32_t source_version;
        while (walk.next(*rt, source, source_version)) {
            const std::uint64_t changed_clock = bring_up_to_date_held(rt, source, source_version);
            if (effect->version != key.version) return false;
            if (changed_clock > verified) {
                changed = true;
                break;
            }
        }
    }
    if (!changed && effect->version == key.version) effect->state = NodeState::Clean;
    return changed;
}

[[gnu::noinline]] void check_and_rerun_effect(Hold& rt, ReactiveNode* effect, ReactiveKey key) {
    if (effect_sources_changed_inline(rt, effect, key)) rerun_changed_effect(rt, effect, key.version);
}

// Held on entry and on return (released while outside code runs): one
// entry taken off the queue, counted against the re-run cap and run or
// verified as its state says.
// `CheckInline`: whether an effect to check is checked in the caller (the
// rounds' loop, whose takes often hold many such effects) or out of line
// (the first entry of a turn, usually one dirty effect).
// `NewRound`: the round began with this take (run_turn's), so the effect's
// count starts afresh without a look at its round.
// `effect` is the live node `key` names.
template <bool CheckInline, bool NewRound = false>
[[gnu::always_inline]] inline void process_entry_of(Hold& rt, ReactiveNode* effect, ReactiveKey key) {
    const std::uint32_t flags = node_flags(*effect);
    NodeWarmRecord& counted = warm(*effect);
    if (NewRound || counted.run_round != rt->round_serial) {
        counted.run_round = rt->round_serial;
        counted.run_count = 0;
    }
    counted.run_count += 1;
    effect->queued = false;
    if (counted.run_count > kMaxRunsPerRound) [[unlikely]] {
        effect->state = NodeState::Clean;
        rt->mark_stale_above(*effect);
        if (counted.run_count == kMaxRunsPerRound + 1) {
            const std::source_location location = cold(*effect).location;
            rt.release();
            VESK_WARN("vesk_reactive",
                      "vesk-reactive: effect created at {} exceeded the re-run cap; skipping it for the "
                      "rest of this drain (the next source write re-arms it)",
                      format_location(location));
            rt.acquire();
        }
        return;
    }
    if constexpr (CheckInline) {
        // The usual entry of the rounds' loop: an effect to check, without
        // a run under way, of one source (effect_sources_changed_inline's
        // first case, with the flags tested at once).
        if (flags == kQueuedCheckEffect) {
            if (Link* only = effect->sources_head; only != nullptr && only->next_source == nullptr) {
                const std::uint64_t verified = effect->verified_clock;
                const std::uint64_t changed_clock = bring_one_source_up_to_date(rt, only->source);
                if (effect->version != key.version) return;
                if (changed_clock <= verified) {
                    effect->state = NodeState::Clean;
                    return;
                }
                rt.release();
                rerun_effect(effect, key.version);
                rt.acquire();
                return;
            }
        }
    }
    const NodeState state = effect->state;
    if (state == NodeState::Clean) return;
    // A dirty effect without cleanups under a live owner reruns from the
    // hold that takes it off the queue (the steps of rerun_effect).
    if (state == NodeState::Dirty && reruns_plainly(*effect)) {
        rerun_plain_effect(rt, effect, key.version);
        return;
    }
    if (state == NodeState::Check) {
        if constexpr (CheckInline) {
            if (!effect_sources_changed_inline(rt, effect, key)) return;
        } else {
            check_and_rerun_effect(rt, effect, key);
            return;
        }
    }
    rt.release();
    rerun_effect(effect, key.version);
    rt.acquire();
}

// Orders one take of the queue by (priority, owner depth, creation
// sequence); stale entries go last.
// Held.
void sort_queue(RuntimeState& rt, std::vector<ReactiveKey>& taken) {
    std::vector<RuntimeState::QueueOrder>& order = rt.queue_order;
    order.clear();
    bool sorted = true;
    for (std::uint32_t i = 0; i < taken.size(); ++i) {
        // A node gone since it was queued sorts last.
        const ReactiveNode* node = rt.nodes.get(taken[i]);
        const RuntimeState::QueueOrder o{
            node != nullptr ? RuntimeState::queue_order_of(*node) : ~static_cast<unsigned __int128>(0), i, taken[i]};
        if (!order.empty() && o.rank < order.back().rank) sorted = false;
        order.push_back(o);
    }
    // Marking queues effects in the order it reaches them, which is often
    // already the order wanted.
    if (sorted) return;
    std::sort(order.begin(), order.end(), [](const RuntimeState::QueueOrder& a, const RuntimeState::QueueOrder& b) {
        return std::tie(a.rank, a.index) < std::tie(b.rank, b.index);
    });
    for (std::size_t i = 0; i < order.size(); ++i) taken[i] = order[i].key;
}

}  // namespace

// --- access -------------------------------------------------------------

// Out of line and cold even where a caller is flattened (the lone effect's
// turn): inlined there, the runtime's construction took a frame of 0x1c8
// bytes and stack slots for what the usual turn keeps in registers.
[[gnu::noinline, gnu::cold]] RuntimeState* Hold::acquire_slow() {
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
    return t_runtime;
}

RuntimeState* Peek::open_slow() {
    RuntimeState* state = Hold::acquire_slow();
    t_open.path = state;
    return state;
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
    node_chunks = nodes.chunk_table();
    node_slots = static_cast<std::uint32_t>(nodes.slot_count());
}

ReactiveKey RuntimeState::insert_node(NodeKind kind, OwnerKey owner, std::source_location location) {
    OwnerRecord* owner_record = owners.get(owner);
    ReactiveNode& node = nodes.insert();
    node_chunks = nodes.chunk_table();
    node_slots = static_cast<std::uint32_t>(nodes.slot_count());
    node.owner = owner;
    cold(node).location = location;
    NodeWarmRecord& queue_fields = warm(node);
    queue_fields.sequence = next_sequence++;
    queue_fields.owner_depth = owner_record != nullptr ? owner_record->depth : 0;
    node.owned = owner_record != nullptr;
    node.kind = kind;
    const ReactiveKey key = node.key();
    if (owner_record != nullptr) owner_record->nodes.push_back(key);
    return key;
}

// Out of line: the runs that call it (through end_tracking) are flattened
// into the usual turn, whose registers it would cost.
[[gnu::noinline]] void RuntimeState::unlink_sources_after(ReactiveNode& node, Link* after, bool node_goes) {
    Link* link = after != nullptr ? after->next_source : node.sources_head;
    if (link == nullptr) return;
    while (link != nullptr) {
        Link* next = link->next_source;
        unhook_from_subscribers(link);
        if (node_goes) {
            links.release(link);
        } else {
            links.drop(link);
        }
        link = next;
    }
    if (after != nullptr) {
        after->next_source = nullptr;
    } else {
        node.sources_head = nullptr;
    }
    warm(node).sources_tail = after;
}

std::vector<CleanupFn> RuntimeState::begin_run(ReactiveNode& node) {
    // The node may be on top of the stack already (its cleanups then run
    // in the new run).
    node.tracking = true;
    node.cursor = nullptr;
    node.run_serial = ++run_serial;
    runs_in_progress += 1;
    return node.cleanups.take();
}

ReactiveNode* RuntimeState::end_run(ReactiveNode* node, ReactiveKey key) {
    if (node->version != key.version) return nullptr;
    end_tracking(*this, *node);
    return node;
}

void RuntimeState::track_read(ReactiveKey source) {
    if (top_observer == nullptr) return;
    if (ReactiveNode* source_node = nodes.get(source)) track_read_fast(*source_node);
}

void RuntimeState::track_read_of(ReactiveNode& source) {
    ReactiveNode* observer = top_observer;
    // An untracked frame, or an observer that disposed its own owner during
    // its run: nothing is recorded. A node's read of itself is no link.
    if (observer == nullptr || observer == &source) return;
    if (!observer->tracking) {
        // An observer pushed outside a run of its own: a read appends what
        // it does not hold yet.
        for (const Link* l = observer->sources_head; l != nullptr; l = l->next_source)
            if (l->source == &source) return;
        link_after(links, *observer, warm(*observer).sources_tail, source);
        return;
    }
    if (read_in_run(*observer, source)) return;
    const std::uint64_t run = observer->run_serial;
    Link* cursor = observer->cursor;
    source.read_serial = run;
    Link* next = cursor != nullptr ? cursor->next_source : observer->sources_head;
    // The usual case: the same source as at this place in the last run.
    if (next != nullptr && next->source == &source) {
        observer->cursor = next;
        return;
    }
    // A source read out of the last run's order takes its old link, if it
    // has one among the links not read again: a new link beside the old one
    // would link the source twice, and the inline read would confirm the old
    // one as well when the run reads the source again at its old place. The
    // old link is looked for from both of its ends at once, the reader's
    // sources after the next and the source's readers, so that the search
    // costs the shorter of the two walks: a run that skips many sources of
    // its last run, or a source that many nodes read, is no walk of the
    // other list. None is among the confirmed links (read_in_run said so).
    if (next != nullptr) {
        Link* mine = next->next_source;
        Link* theirs = source.subscribers_head;
        while (mine != nullptr && theirs != nullptr) {
            Link* old = nullptr;
            if (mine->source == &source) {
                old = mine;
            } else if (theirs->subs().subscriber == observer) {
                old = theirs;
            }
            if (old != nullptr) {
                unhook_from_sources(old);
                hook_into_sources_after(old, cursor);
                observer->cursor = old;
                return;
            }
            mine = mine->next_source;
            theirs = theirs->subs().next_subscriber;
        }
    }
    observer->cursor = link_after(links, *observer, cursor, source);
}

// A memo read by one node that ends the walk below it (an effect, a memo
// nobody reads, a node marked already) is settled where the memo is found,
// in the order the descent would reach it, without a trip through the stack
// for the rest of the list the memo is in. Answers whether it was.
[[gnu::always_inline]] inline bool RuntimeState::settle_lone_reader(Link& lone) {
    ReactiveNode* reader = lone.subs().subscriber;
    // A memo with the stale mark is gone down into by the loop.
    if (reader->state >= NodeState::Check || (reader->tracking && !read_in_run(*reader, *lone.source)))
        return !reader->stale_mark;
    if (reader->kind == NodeKind::Effect) {
        reader->state = NodeState::Check;
        queue_effect(*reader);
        return true;
    }
    if (reader->kind == NodeKind::Memo && reader->subscribers_head == nullptr) {
        reader->state = NodeState::Check;
        return true;
    }
    return false;
}

void RuntimeState::mark_subscribers(const ReactiveNode& origin, NodeState level) {
    mark_stack.clear();
    // Depth first in subscription order, so that nodes are reached (and
    // effects queued) in the order the queue usually wants. A memo's
    // subscribers are walked at once and the rest of the list it was found
    // in waits on the stack: a chain is marked without touching the stack.
    Link* link = origin.subscribers_head;
    NodeState entry_level = level;
    // This pass's stamp, for the memos it marks from clean and goes down
    // from: the written node's changed-clock is new with every write, and
    // the top bit keeps it apart from every serial a run takes, which is
    // what the field holds otherwise (it is read only while a run is under
    // way, and each run sets it afresh).
    const std::uint64_t pass = origin.changed_clock | kMarkPassBit;
    for (;;) {
        while (link != nullptr) {
            ReactiveNode* node = link->subs().subscriber;
            Link* next = link->subs().next_subscriber;
            // The usual node: a clean memo without a run under way, marked
            // with one test of its flags. Read by one clean effect without a
            // run under way (the usual fan-out), the effect is marked and
            // queued here, where the descent would reach it.
            if (node_flags(*node) == kIdleCleanMemo) [[likely]] {
                node->state = entry_level;
                node->run_serial = pass;
                Link* lone = node->subscribers_head;
                if (lone == nullptr) {
                    link = next;
                    continue;
                }
                if (lone->subs().next_subscriber == nullptr) {
                    ReactiveNode* reader = lone->subs().subscriber;
                    if (node_flags(*reader) == kIdleCleanEffect) {
                        reader->state = NodeState::Check;
                        queue_unqueued_effect(*reader);
                        link = next;
                        continue;
                    }
                    if (next != nullptr && settle_lone_reader(*lone)) {
                        link = next;
                        continue;
                    }
                }
                if (next != nullptr) mark_stack.push_back({next, entry_level});
                prefetch_slot(*node, toward(node, lone->subs().subscriber, kSlotsAhead));
                // Down a chain (clean memos without a run under way, each
                // read by the next alone) in a loop of its own, marking each
                // as the steps here would, to the memo that ends it, which
                // they take.
                if (lone->subs().next_subscriber == nullptr) {
                    std::intptr_t stride = kNextSlot;
                    ReactiveNode* reader = follow_stride(node, lone->subs().subscriber, stride);
                    // Each memo's flags are tested once, as the reader of the
                    // one before.
                    if (node_flags(*reader) == kIdleCleanMemo) {
                        for (;;) {
                            Link* further = reader->subscribers_head;
                            if (further == nullptr || further->subs().next_subscriber != nullptr) break;
                            ReactiveNode* after = follow_stride(reader, further->subs().subscriber, stride);
                            if (node_flags(*after) != kIdleCleanMemo) break;
                            reader->state = NodeState::Check;
                            lone = further;
                            reader = after;
                        }
                    }
                }
                link = lone;
                entry_level = NodeState::Check;
                continue;
            }
            // A memo this pass marked to check and went down from, reached
            // again from the written node (a memo that reads both the node
            // and memos behind it): its readers were all marked to check in
            // this pass, so it only takes the higher level, without a second
            // walk of its readers that would change none of them.
            if (node->run_serial == pass && node_flags(*node) == kIdleCheckMemo && !node->stale_mark &&
                entry_level == NodeState::Dirty) {
                node->state = NodeState::Dirty;
                link = next;
                continue;
            }
            // A link the node's run in progress has not read again does not
            // reach it. A memo with the stale mark (marked while an effect
            // behind it was set clean) is marked as if for the first time,
            // its level kept when higher.
            if ((node->state < entry_level || node->stale_mark) &&
                (!node->tracking || read_in_run(*node, *link->source))) {
                if (node->state < entry_level) node->state = entry_level;
                if (node->kind == NodeKind::Memo) {
                    node->stale_mark = false;
                    Link* lone = node->subscribers_head;
                    if (next != nullptr && lone != nullptr && lone->subs().next_subscriber == nullptr &&
                        settle_lone_reader(*lone)) {
                        link = next;
                        continue;
                    }
                    if (node->subscribers_head != nullptr) {
                        if (next != nullptr) mark_stack.push_back({next, entry_level});
                        prefetch_slot(*node, toward(node, node->subscribers_head->subs().subscriber, kSlotsAhead));
                        link = node->subscribers_head;
                        entry_level = NodeState::Check;
                        continue;
                    }
                } else if (node->kind == NodeKind::Effect) {
                    queue_effect(*node);
                }
            }
            link = next;
        }
        if (mark_stack.empty()) break;
        link = mark_stack.back().link;
        entry_level = mark_stack.back().level;
        mark_stack.pop_back();
    }
}

void RuntimeState::mark_stale_above(const ReactiveNode& effect) {
    // Rare (the cap's skip), so a set of its own: a stale mark left over on
    // a memo is no sign that the memos above it have one.
    std::unordered_set<const ReactiveNode*> seen;
    std::vector<const ReactiveNode*> pending{&effect};
    while (!pending.empty()) {
        const ReactiveNode* reader = pending.back();
        pending.pop_back();
        for (const Link* link = reader->sources_head; link != nullptr; link = link->next_source) {
            ReactiveNode* source = link->source;
            if (source->kind != NodeKind::Memo || source->state == NodeState::Clean) continue;
            if (!seen.insert(source).second) continue;
            source->stale_mark = true;
            pending.push_back(source);
        }
    }
}

std::vector<CleanupFn> RuntimeState::take_sources_and_cleanups(ReactiveNode& node) {
    unlink_sources_after(node, nullptr, true);
    node.cursor = nullptr;
    return node.cleanups.take();
}

void RuntimeState::detach_subscribers(ReactiveNode& node) {
    Link* link = node.subscribers_head;
    while (link != nullptr) {
        Link* next = link->subs().next_subscriber;
        ReactiveNode& subscriber = *link->subs().subscriber;
        Link* before = link->prev_source;
        unhook_from_sources(link);
        // The subscriber's last source takes the gone one's place. A run
        // under way keeps its order: its reads put the sources in order.
        Link* last = warm(subscriber).sources_tail;
        if (!subscriber.tracking && last != nullptr && last != before) {
            unhook_from_sources(last);
            hook_into_sources_after(last, before);
        }
        links.release(link);
        link = next;
    }
    node.subscribers_head = nullptr;
    warm(node).subscribers_tail = nullptr;
}

// --- operations the handles are built from --------------------------------

ReactiveKey insert_signal(std::shared_ptr<ValueCell> cell, std::source_location location) {
    Hold rt;
    const ReactiveKey key = rt->insert_node(NodeKind::Signal, rt->current_owner, location);
    rt->nodes.at(key).value = std::move(cell);
    return key;
}

ReactiveKey insert_word_signal(std::uint64_t word, std::source_location location) {
    Hold rt;
    const ReactiveKey key = rt->insert_node(NodeKind::Signal, rt->current_owner, location);
    // No cell: the word is the value while `value` is null. `word_cell`
    // stays as for any node, so nothing takes it for a memo's word.
    rt->nodes.at(key).word = word;
    return key;
}

void give_word_signal_a_cell(ReactiveKey key, MakeWordCell make) {
    Hold rt;
    ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr || node->value != nullptr) return;
    // From here the cell holds the value: the word is no longer read.
    node->value = make(node->word);
}

ReactiveKey insert_memo(ComputeFn compute, Comparer comparer, std::source_location location) {
    Hold rt;
    const ReactiveKey key = rt->insert_node(NodeKind::Memo, rt->current_owner, location);
    ReactiveNode& node = rt->nodes.at(key);
    cold(node).compute = std::move(compute);
    warm(node).comparer = comparer;
    node.state = NodeState::Dirty;
    return key;
}

namespace {
// A memo kept as a word keeps its value in its node (ReactiveNode::word),
// so a cell about to be handed out is brought in line with it first: made
// when there is none yet, in place while nobody else holds it, else
// replaced, so that a reader holding the old cell keeps the old value. No
// outside code runs (the value is an integer or a pointer).
[[gnu::noinline]] void bring_cell_in_line(ReactiveNode& node) {
    (void)node.stepwise->store_word(node.value, node.word);
    node.word_cell = node.value.get();
}

// The node's value cell, to hand out.
ValueCell* cell_to_hand_out(ReactiveNode& node) {
    if (node.value.get() == node.word_cell) bring_cell_in_line(node);
    return node.value.get();
}

// The tracking of a read that links anew or looks among the confirmed
// sources: out of line, so that the usual read keeps no frame of its own.
[[gnu::noinline]] void track_read_slowly(RuntimeState& rt, ReactiveNode& node) { rt.track_read_of(node); }
}  // namespace

std::shared_ptr<ValueCell> read_cell(ReactiveKey key) {
    Peek rt;
    rt->track_read(key);
    ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr) return nullptr;
    (void)cell_to_hand_out(*node);
    return node->value;
}

namespace {
[[gnu::always_inline]] inline void track_new_read_of(RuntimeState& rt, ReactiveNode& node) {
    // Reached from the inline read with the gate open and nothing run
    // since, with an observer on top that has not read `node` in a run
    // under way. A run past the last run's sources (one that reads more
    // than its last, or reads anew) appends the link where track_read_of
    // would, without its tests; unless a run nested in this one read the
    // node since this one began, when it may be among the confirmed.
    ReactiveNode* observer = rt.top_observer;
    if (observer->tracking && observer != &node) [[likely]] {
        const std::uint64_t run = observer->run_serial;
        Link* cursor = observer->cursor;
        if ((cursor != nullptr ? cursor->next_source : observer->sources_head) == nullptr && node.read_serial < run) {
            node.read_serial = run;
            observer->cursor = link_after(rt.links, *observer, cursor, node);
            return;
        }
    }
    rt.track_read_of(node);
}
}  // namespace

ValueCell* track_new_read(ReactiveNode& node) {
    track_new_read_of(*t_runtime, node);
    return cell_to_hand_out(node);
}

void track_new_word_read(ReactiveNode& node) { track_new_read_of(*t_runtime, node); }

ReactiveNode* read_node(ReactiveKey key) {
    Peek rt;
    ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr) return nullptr;
    if (!rt->track_read_inline(*node)) [[unlikely]]
        track_read_slowly(*rt, *node);
    return node;
}

ValueCell* read_value_cell(ReactiveKey key) {
    ReactiveNode* node = read_node(key);
    return node != nullptr ? node->value.get() : nullptr;
}

namespace {
std::uint64_t bring_up_to_date(ReactiveNode* node, std::uint32_t version);
}  // namespace

ReactiveNode* read_memo_node(ReactiveKey key) {
    ReactiveNode* node;
    {
        Peek rt;
        node = rt->nodes.get(key);
        if (node == nullptr) return nullptr;
        if (needs_nothing(*node)) {
            if (!rt->track_read_inline(*node)) [[unlikely]]
                track_read_slowly(*rt, *node);
            return node;
        }
    }
    // A memo's computation reads the memos it follows from within, so a
    // chain of them read for the first time (a running total over rows,
    // each memo made as its row came) nests one computation in the next
    // for as long as the chain is; beyond what the thread's stack holds
    // the rest goes on a stack segment of its own.
    vesk_process::with_stack_room(kMemoReadStackRoom, [&] { (void)bring_up_to_date(node, key.version); });
    Peek rt;
    if (node->version != key.version) return nullptr;
    rt->track_read_fast(*node);
    return node;
}

ValueCell* hand_out_cell(ReactiveNode& node) {
    Peek rt;
    return cell_to_hand_out(node);
}

ValueCell* read_memo_cell(ReactiveKey key) {
    ReactiveNode* node = read_memo_node(key);
    return node != nullptr ? hand_out_cell(*node) : nullptr;
}

ReactiveKey insert_stepwise_memo(std::shared_ptr<MemoComputation> compute, Comparer comparer, bool keeps_word,
                                 std::source_location location) {
    MemoComputation* stepwise = compute.get();
    const ReactiveKey key = insert_memo(std::move(compute), comparer, location);
    Hold rt;
    ReactiveNode& node = rt->nodes.at(key);
    node.stepwise = stepwise;
    node.keeps_word = keeps_word;
    return key;
}

std::shared_ptr<ValueCell> cell_for_write(ReactiveKey key) {
    // The write holds the cell next; the hold has forgotten the signal
    // remembered as read again, which was remembered while no write held it.
    Hold rt;
    const ReactiveNode* node = rt->nodes.get(key);
    if (node == nullptr) return nullptr;
    return node->value;
}

namespace {

// Held: the written node's stamps and marks; answers whether this write
// requested a turn of an installed scheduler, which the caller then calls
// once released (request_turn).
[[gnu::always_inline]] inline bool note_written(RuntimeState& rt, ReactiveNode& node) {
    node.changed_clock = rt.clock;
    rt.clock += 1;
    if (Link* link = node.subscribers_head; link != nullptr) {
        // A lone effect reading the signal (a binding, say) is marked as
        // mark_subscribers marks it, without the walk.
        ReactiveNode* effect = link->subs().subscriber;
        if (link->subs().next_subscriber == nullptr && node_flags(*effect) == kIdleCleanEffect) {
            // The usual one: clean, not queued, no run under way.
            effect->state = NodeState::Dirty;
            rt.queue_unqueued_effect(*effect);
        } else if (link->subs().next_subscriber == nullptr && effect->kind == NodeKind::Effect) {
            if (effect->state < NodeState::Dirty && (!effect->tracking || read_in_run(*effect, *link->source))) {
                effect->state = NodeState::Dirty;
                rt.queue_effect(*effect);
            }
        } else {
            rt.mark_subscribers(node, NodeState::Dirty);
        }
    }
    if (rt.batch_depth == 0 && !rt.draining && !rt.turn_requested) {
        rt.turn_requested = true;
        return rt.turn_scheduler != nullptr;
    }
    return false;
}

// Released: calls the installed scheduler. It is copied under a hold of its
// own, so that a scheduler that replaces itself (or one replaced by what it
// calls) lives until its call returns; a write with no scheduler installed
// (or none to request) never comes here and counts no reference.
[[gnu::noinline]] void request_turn() {
    TurnScheduler scheduler;
    {
        Hold rt;
        scheduler = rt->turn_scheduler;
    }
    if (scheduler) (*scheduler)();
}

}  // namespace

void notify_written(ReactiveKey key, bool changed) {
    bool request;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr || !changed) return;
        request = note_written(*rt, *node);
    }
    if (request) [[unlikely]]
        request_turn();
}

namespace {

// The end of the usual write's notification, its mark made with the gate as
// the write found it (open): asks for a turn when this write must, and calls
// an installed scheduler.
[[gnu::always_inline]] inline void end_write(RuntimeState* state) {
    if (state->batch_depth == 0 && !state->draining && !state->turn_requested) {
        state->turn_requested = true;
        if (state->turn_scheduler != nullptr) [[unlikely]]
            request_turn();
    }
}

// note_stored's marks other than its usual one, and its end, in a hold of
// their own: marking may walk and queue any number of nodes.
[[gnu::noinline]] void mark_and_end_write(ReactiveNode& node) {
    bool request;
    {
        Hold rt;
        request = note_written(*rt, node);
    }
    if (request) request_turn();
}

}  // namespace

void note_stored(ReadPath& path, ReactiveNode& node) {
    // The usual write has one reader, a clean effect without a run under
    // way, and an empty queue: it is marked and queued as note_written
    // does, in a path that calls nothing and keeps no frame. Like a read's
    // tracking, it runs no outside code, changes no frame on top and holds
    // no cell, so it works with the gate open as the caller found it (its
    // `path`), and a signal the run on top remembered stays remembered: its
    // cell or word is the one just stored into. Holding the effect alone
    // allocates nothing and cannot unwind. The other writes take a hold in
    // mark_and_end_write.
    RuntimeState* state = static_cast<RuntimeState*>(&path);
    Link* link = node.subscribers_head;
    if (link != nullptr) {
        ReactiveNode* effect = link->subs().subscriber;
        if (link->subs().next_subscriber != nullptr || node_flags(*effect) != kIdleCleanEffect ||
            !state->queue.empty()) [[unlikely]] {
            mark_and_end_write(node);
            return;
        }
        // The next turn usually takes it alone: held beside the queue, its
        // order key looked up only if an effect is queued behind it.
        effect->state = NodeState::Dirty;
        effect->queued = true;
        state->queue.hold_alone(*effect, effect->key());
    }
    node.changed_clock = state->clock;
    state->clock += 1;
    end_write(state);
}

void store_word_and_notify(ReactiveKey key, std::uint64_t word, TrivialStore store, const void* value) {
    bool request;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr) return;
        if (node->value != nullptr) {
            // The signal has a cell, which holds its value now.
            rt.release();
            store_and_notify(key, store, value);
            return;
        }
        node->word = word;
        request = note_written(*rt, *node);
    }
    if (request) [[unlikely]]
        request_turn();
}

void store_and_notify(ReactiveKey key, TrivialStore store, const void* value) {
    bool request;
    {
        Hold rt;
        ReactiveNode* node = rt->nodes.get(key);
        if (node == nullptr || !node->value) return;
        if (node->value->borrow_state() != 0) {
            rt.release();
            fail_write_while_read();
        }
        if (!store(*node->value, value)) return;
        request = note_written(*rt, *node);
    }
    if (request) [[unlikely]]
        request_turn();
}

namespace {

// update_if_necessary on a node found before (`version` is the one it had),
// answering the node's changed-clock afterwards (0 when it is gone), so that
// a verifying caller needs no second look. `rt` is held on entry and on
// return: a walk hands its hold down to the sources it verifies, and only a
// computation's run releases it.
std::uint64_t settle_chain(Hold& rt, ReactiveNode* node, std::uint32_t version);

// Whether `node` is a memo to check whose one source is all it read (and no
// run of it is under way): a link of a chain.
bool checks_one_source(const ReactiveNode& node) {
    // The first line only: the tails lie in the side record. A memo is never
    // queued, so its flags say kind, state and run in one comparison.
    return node_flags(node) == kIdleCheckMemo && node.sources_head != nullptr &&
           node.sources_head->next_source == nullptr;
}

std::uint64_t settle_by_walk(Hold& rt, ReactiveNode* node, std::uint32_t version);

std::uint64_t bring_up_to_date_held(Hold& rt, ReactiveNode* node, std::uint32_t version) {
    if (node->version != version) return 0;
    if (needs_nothing(*node)) return node->changed_clock;
    if (node->state == NodeState::Dirty) return recompute_memo(rt, node, version);
    if (checks_one_source(*node)) {
        ReactiveNode* source = node->sources_head->source;
        if (checks_one_source(*source)) return settle_chain(rt, node, version);
        // One source with nothing to bring up to date (a signal, a memo up
        // to date): the walk below would only read its changed-clock.
        if (needs_nothing(*source)) {
            if (source->changed_clock > node->verified_clock) return recompute_memo(rt, node, version);
            node->state = NodeState::Clean;
            return node->changed_clock;
        }
    }
    return settle_by_walk(rt, node, version);
}

std::uint64_t settle_walk_in_series(Hold& rt, ReactiveNode* node, std::uint32_t version, Link* next,
                                    std::uint64_t releases, ReactiveNode* source, std::uint32_t source_version,
                                    bool changed);

// Whether a walk goes down into `node`: a memo to check without a run under
// way, but for one whose one source needs nothing (settled by that source's
// changed-clock). A link of a chain is gone down into as well: a chain met
// at the top of an update is settled by settle_chain, but below a walk the
// walk goes down it link by link, so that a graph where chains and memos of
// several sources take turns does not grow the thread's stack per level.
[[gnu::always_inline]] inline bool walked_down(const ReactiveNode& node) {
    if (node_flags(node) != kIdleCheckMemo) return false;
    const Link* only = node.sources_head;
    if (only == nullptr || only->next_source != nullptr) return true;
    return !needs_nothing(*only->source);
}

// bring_up_to_date_held of a memo to check, by the walk over its sources:
// out of line, so that the steps above save few registers.
[[gnu::noinline]] std::uint64_t settle_by_walk(Hold& rt, ReactiveNode* node, std::uint32_t version) {
    // SourceWalk's steps, written out: the node and its version are the
    // walk's own.
    const std::uint64_t verified = node->verified_clock;
    bool changed = false;
    std::uint64_t releases = rt->links.releases();
    Link* next = SourceWalk::first(*node);
    // Every source is brought up to date, also after a change was seen.
    while (next != nullptr) {
        Link* link = next;
        next = SourceWalk::after(*node, link);
        ReactiveNode* source = link->source;
        const std::uint32_t source_version = source->version;
        // A dirty memo (what a write reaches first) is recomputed from here,
        // it and what follows in one series of runs; so is a memo the walk
        // goes down into, which is walked in turn, its recomputations and
        // its walks' joining the series.
        if (is_dirty_memo(*source) || walked_down(*source))
            return settle_walk_in_series(rt, node, version, next, releases, source, source_version, changed);
        std::uint64_t source_changed;
        if (needs_nothing(*source)) {
            // Up to date already: a signal, or a memo an earlier walk settled.
            changed |= source->changed_clock > verified;
            continue;
        } else if (const ReactiveNode* below = settled_source_of(*source)) {
            // A memo of one source up to date (bring_up_to_date_held's
            // shortcut): settled by that source's changed-clock.
            if (below->changed_clock > source->verified_clock) {
                source_changed = recompute_memo(rt, source, source_version);
            } else {
                source->state = NodeState::Clean;
                changed |= source->changed_clock > verified;
                continue;
            }
        } else {
            source_changed = bring_up_to_date_held(rt, source, source_version);
        }
        changed |= source_changed > verified;
        if (node->version != version) return 0;
        if (rt->links.releases() != releases) [[unlikely]] {
            // Links went meanwhile, maybe the one in hand: the walk starts
            // again from the front.
            releases = rt->links.releases();
            next = SourceWalk::first(*node);
        }
    }
    if (!changed) {
        node->state = NodeState::Clean;
        return node->changed_clock;
    }
    return recompute_memo(rt, node, version);
}

// settle_by_walk's walk from `source` (the source before `next`) on,
// within an open series: the dirty sources, the memos the walk goes down
// into (their walks and recomputations join the series) and the node
// itself recompute in it. `state` is the runtime's record, the same after
// every acquire. SourceWalk's steps, written out.
//
// A memo the walk goes down into becomes the walk's node, and the node it
// leaves waits in the runtime's walk stack until that memo is settled, so
// that a graph of any depth (a running total over a hundred thousand rows,
// each total reading the one before it) is walked in one native frame
// rather than one per level, with which a deep enough graph would overflow
// the thread's stack. Walks nested in the computations this one runs stack
// their nodes above its own; an unwind leaves the stack as the walk found
// it.
[[gnu::always_inline]] inline std::uint64_t walk_in_series(Hold& rt, RuntimeState& state, RunSeries& series,
                                                           ReactiveNode* node, std::uint32_t version, Link* next,
                                                           std::uint64_t releases, ReactiveNode* source,
                                                           std::uint32_t source_version, bool changed) {
    struct Rewind {
        std::vector<RuntimeState::WalkEntry>& stack;
        const std::size_t base;
        ~Rewind() { stack.resize(base); }
    } rewind{state.walk_stack, state.walk_stack.size()};
    // Each source is compared with the node's verification until one is
    // seen changed, and the rest only brought up to date; `verified` is 0
    // from then on, which is how the node's end tells (a node walked has
    // run before, so its own verification is not 0, and would cost only a
    // recomputation more if it were).
    std::uint64_t verified = changed ? 0 : node->verified_clock;
    for (;;) {
        // The source's changed-clock once up to date; `ran` says whether
        // outside code may have run meanwhile (and the node or links gone
        // with it).
        std::uint64_t source_changed;
        bool ran = true;
        if (is_dirty_memo(*source)) {
            source_changed = series.recompute(state, source, source_version);
        } else if (walked_down(*source)) {
            Link* first = SourceWalk::first(*source);
            if (first != nullptr) {
                // Down into the source: it is the node now.
                prefetch_slot(*source, toward(node, source, kSlotsAhead));
                state.walk_stack.push_back({node, next, releases, verified, version});
                node = source;
                version = source_version;
                releases = state.links.releases();
                verified = node->verified_clock;
                next = SourceWalk::after(*node, first);
                source = first->source;
                source_version = source->version;
                continue;
            }
            source->state = NodeState::Clean;
            source_changed = source->changed_clock;
        } else if (needs_nothing(*source)) {
            // Up to date already: a signal, or a memo an earlier walk settled.
            ran = false;
            source_changed = source->changed_clock;
        } else if (const ReactiveNode* below = settled_source_of(*source)) {
            // A memo of one source up to date (bring_up_to_date_held's
            // shortcut): settled by that source's changed-clock.
            if (below->changed_clock > source->verified_clock) {
                source_changed = series.recompute(state, source, source_version);
            } else {
                source->state = NodeState::Clean;
                ran = false;
                source_changed = source->changed_clock;
            }
        } else {
            source_changed = bring_up_to_date_held(rt, source, source_version);
        }
        // The node's own step after each settled source, and again for each
        // node left above one that is settled now (its changed-clock is
        // that source's), until a node has a source left to walk.
        for (;;) {
            std::uint64_t settled;
            if (ran && node->version != version) {
                settled = 0;
            } else {
                if (source_changed > verified) verified = 0;
                if (ran && state.links.releases() != releases) [[unlikely]] {
                    // Links went meanwhile, maybe the one in hand: the walk
                    // starts again from the front.
                    releases = state.links.releases();
                    next = SourceWalk::first(*node);
                }
                if (Link* link = next; link != nullptr) {
                    next = SourceWalk::after(*node, link);
                    source = link->source;
                    source_version = source->version;
                    // After a change, a dirty memo among the rest (a fan-in's
                    // sides) is recomputed from here, as the loop above would.
                    if (verified == 0 && is_dirty_memo(*source)) {
                        source_changed = series.recompute(state, source, source_version);
                        ran = true;
                        continue;
                    }
                    break;
                }
                if (verified == 0) {
                    settled = series.recompute(state, node, version);
                } else {
                    node->state = NodeState::Clean;
                    settled = node->changed_clock;
                }
            }
            if (state.walk_stack.size() == rewind.base) return settled;
            // The node settled just now is the source of the one above it.
            const RuntimeState::WalkEntry& above = state.walk_stack.back();
            source_changed = settled;
            ran = true;
            node = above.node;
            next = above.next;
            releases = above.releases;
            verified = above.verified;
            version = above.version;
            state.walk_stack.pop_back();
        }
    }
}

// The rest of settle_by_walk from its first dirty source, or its first
// source it goes down into, on: out of line, so that a walk without a
// recomputation pays nothing for the series.
[[gnu::noinline]] std::uint64_t settle_walk_in_series(Hold& rt, ReactiveNode* node, std::uint32_t version, Link* next,
                                                      std::uint64_t releases, ReactiveNode* source,
                                                      std::uint32_t source_version, bool changed) {
    RuntimeState& state = *rt;
    RunSeries series(rt);
    const std::uint64_t result =
        walk_in_series(rt, state, series, node, version, next, releases, source, source_version, changed);
    series.close();
    return result;
}

std::uint64_t settle_chain_in_series(Hold& rt, ReactiveNode* const* chain, const std::uint32_t* versions, int from,
                                     std::uint64_t releases);
std::uint64_t settle_chain_after_releases(Hold& rt, ReactiveNode* const* chain, const std::uint32_t* versions,
                                          int links, std::uint64_t changed);

// bring_up_to_date_held of a memo to check whose one source is another such
// memo: a chain of memos of one source each (a memo over a memo over ...)
// is walked down in a loop and then settled from the bottom up, each link as
// the walk over its sources would settle it. A link costs a few loads
// instead of a call, and the thread stack grows by one frame per kChain
// links.
[[gnu::noinline]] std::uint64_t settle_chain(Hold& rt, ReactiveNode* node, std::uint32_t version) {
    constexpr int kChain = 64;
    ReactiveNode* chain[kChain];
    std::uint32_t versions[kChain];
    int links = 0;
    ReactiveNode* below = node;
    std::uint32_t below_version = version;
    std::intptr_t stride = -kNextSlot;
    while (links < kChain && checks_one_source(*below)) {
        chain[links] = below;
        versions[links] = below_version;
        links += 1;
        below = follow_stride(below, below->sources_head->source, stride);
        below_version = below->version;
    }
    const std::uint64_t releases = rt->links.releases();
    // The rest of a long chain settles in a frame per kChain links, on a
    // stack segment of its own once the thread's is nearly used.
    std::uint64_t changed = 0;
    vesk_process::with_stack_room(kMemoReadStackRoom,
                                  [&] { changed = bring_up_to_date_held(rt, below, below_version); });
    // Only that call ran outside code. When it released no link, every link
    // of the chain still lives (a disposal releases the node's links in
    // the hold that removes it, and each link had a source), so the links
    // left clean are settled without a look at their versions.
    if (rt->links.releases() != releases) [[unlikely]]
        return settle_chain_after_releases(rt, chain, versions, links, changed);
    for (int i = links - 1; i >= 0; --i) {
        ReactiveNode* link = chain[i];
        if (changed > link->verified_clock) {
            // This link and those above it recompute in one series.
            return settle_chain_in_series(rt, chain, versions, i, releases);
        }
        link->state = NodeState::Clean;
        changed = link->changed_clock;
    }
    return changed;
}

// The rest of settle_chain when the source below the chain released links:
// each link is looked at by its version, and its sources walked again as
// they are now, as a walk starts over.
[[gnu::noinline]] std::uint64_t settle_chain_after_releases(Hold& rt, ReactiveNode* const* chain,
                                                            const std::uint32_t* versions, int links,
                                                            std::uint64_t changed) {
    for (int i = links - 1; i >= 0; --i) {
        ReactiveNode* link = chain[i];
        // Gone while the source was brought up to date: 0, as for a gone node.
        changed = link->version != versions[i] ? 0 : bring_up_to_date_held(rt, link, versions[i]);
    }
    return changed;
}

// The rest of settle_chain from the link `from` on, whose source changed:
// the links' recomputations make one series. Out of line, so that a chain
// whose links stay clean (a cut-off below them) pays nothing for it.
[[gnu::noinline]] std::uint64_t settle_chain_in_series(Hold& rt, ReactiveNode* const* chain,
                                                       const std::uint32_t* versions, int from,
                                                       std::uint64_t releases) {
    // Every acquire finds the same record.
    RuntimeState& state = *rt;
    RunSeries series(rt);
    std::uint64_t changed = series.recompute<true>(state, chain[from], versions[from]);
    for (int i = from - 1; i >= 0; --i) {
        // As in settle_chain: while no link was released, the links above
        // all live.
        if (state.links.releases() != releases) [[unlikely]] {
            changed = settle_chain_after_releases(rt, chain, versions, i + 1, changed);
            break;
        }
        ReactiveNode* link = chain[i];
        if (changed > link->verified_clock) {
            changed = series.recompute<true>(state, link, link->version);
        } else {
            link->state = NodeState::Clean;
            changed = link->changed_clock;
        }
    }
    series.close();
    return changed;
}

std::uint64_t bring_up_to_date(ReactiveNode* node, std::uint32_t version) {
    Hold rt;
    return bring_up_to_date_held(rt, node, version);
}

}  // namespace

void update_if_necessary(ReactiveKey key) {
    ReactiveNode* node;
    {
        Hold rt;
        node = rt->nodes.get(key);
        if (node == nullptr) return;
    }
    (void)bring_up_to_date(node, key.version);
}

void push_observer(ReactiveKey key) {
    Hold rt;
    rt->push_observer_key(key.is_none() ? nullptr : rt->nodes.get(key));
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
        warm(node).effect = body;
        node.body = body.get();
        node.priority = priority;
        (void)run.begin(*rt, node);  // a new node has no cleanups
        entered = run.enter(*rt);
    }
    detail::run_effect_body(run, body.get(), entered);
    return key;
}

// --- turns ---------------------------------------------------------------

namespace detail {
namespace {

// Held: ends the take's series, if one is open.
[[gnu::always_inline]] inline void close_series(std::optional<RunSeries>& series) {
    if (!series) return;
    series->close();
    series.reset();
}

// Held on entry and on return: the usual entry of the rounds' loop, an
// effect to check (not over the re-run cap) whose one source is a memo to
// check of one source that needs nothing (a signal, a memo up to date),
// settled as process_entry_of settles it, with the memo's recomputation in
// `series` (opened at the first). An effect whose memo changed reruns once
// the series is closed, so that its body runs in a frame of its own. False,
// changing nothing, for every other entry.
[[gnu::always_inline]] inline bool settle_lone_check(Hold& rt, std::optional<RunSeries>& series, ReactiveNode* effect,
                                                     ReactiveKey key) {
    if (node_flags(*effect) != kQueuedCheckEffect) return false;
    const Link* only = effect->sources_head;
    if (only == nullptr || only->next_source != nullptr) return false;
    ReactiveNode* memo = only->source;
    const ReactiveNode* below = settled_source_of(*memo);
    if (below == nullptr) return false;
    RuntimeState& state = *rt;
    NodeWarmRecord& counted = warm(*effect);
    if (counted.run_round != state.round_serial) {
        counted.run_round = state.round_serial;
        counted.run_count = 0;
    }
    if (counted.run_count >= kMaxRunsPerRound) return false;
    counted.run_count += 1;
    effect->queued = false;
    const std::uint64_t verified = effect->verified_clock;
    std::uint64_t changed;
    if (below->changed_clock > memo->verified_clock) {
        if (!series) series.emplace(rt);
        changed = series->recompute(*rt, memo, memo->version);
        if (effect->version != key.version) return true;
    } else {
        memo->state = NodeState::Clean;
        changed = memo->changed_clock;
    }
    if (changed <= verified) {
        effect->state = NodeState::Clean;
        return true;
    }
    close_series(series);
    rerun_changed_effect(rt, effect, key.version);
    return true;
}

// Held on entry and on return: the rounds of a turn from a take of the
// queue on (run_turn's general path). Takes trade buffers with the queue,
// and the spare buffer is kept between turns, so that a turn allocates
// nothing for its queue; a round without turn-end work ends in the hold
// whose take finds the queue empty.
[[gnu::noinline]] void drain_rounds(Hold& rt) {
    std::vector<ReactiveKey> taken;
    taken.swap(rt->queue_spare);
    struct KeepSpare {
        Hold& rt;
        std::vector<ReactiveKey>& taken;
        bool kept = false;
        // Held: keeps the buffer for the next turn.
        void keep() {
            kept = true;
            taken.clear();
            if (rt->queue_spare.capacity() < taken.capacity()) rt->queue_spare.swap(taken);
        }
        ~KeepSpare() {
            if (kept) return;
            // An unwinding run or callback leaves the runtime released.
            if (!rt.held()) rt.acquire();
            keep();
        }
    } keep_spare{rt, taken};
    for (std::uint32_t round = 0; round < kMaxRounds; ++round) {
        std::vector<CleanupFn> callbacks;
        std::vector<TurnEndHook> hooks;
        for (;;) {
            taken.clear();
            rt->queue.swap(taken);
            const bool in_order = rt->take_queue_order();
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
                keep_spare.keep();
                return;
            }
            if (taken.size() > 1 && !in_order) sort_queue(*rt, taken);
            // The checks of a take's effects of one memo each recompute
            // those memos one after another: they share one series.
            std::optional<RunSeries> series;
            for (ReactiveKey key : taken) {
                // Every queued key was a live node's when it was queued.
                ReactiveNode* effect = rt->nodes.get_made(key);
                if (effect == nullptr) continue;  // disposed after it was queued
                if (settle_lone_check(rt, series, effect, key)) continue;
                close_series(series);
                process_entry_of<true>(rt, effect, key);
            }
            close_series(series);
        }
        rt.release();
        run_cleanups(callbacks);
        for (const TurnEndHook& hook : hooks) (*hook)();
        // Dropped released, as what they hold may run code when it goes.
        hooks.clear();
        callbacks.clear();
        rt.acquire();
        if (rt->queue.empty()) return;
        if (round + 1 < kMaxRounds) {
            rt->draining = true;
            rt->round_serial += 1;
            continue;
        }
        // The eighth round ended with work queued: it stays queued (and marked)
        // for the next turn; draining stays clear.
        rt.release();
        VESK_WARN("vesk_reactive",
                  "vesk-reactive: turn-end callbacks still scheduling work after {} rounds; deferring "
                  "the rest to the next turn",
                  kMaxRounds);
    }
}

}  // namespace
}  // namespace detail

namespace detail {
namespace {

// Held on entry and on return: the end of a turn after its first take, in
// the hold that take's run returned in when it queued nothing and there is
// no turn-end work; the rounds' loop otherwise.
[[gnu::always_inline]] inline void end_first_take(Hold& rt) {
    if (rt->queue.empty() && rt->turn_end_callbacks.empty() && rt->turn_end_hooks.empty()) {
        rt->draining = false;
        rt->turn_requested = false;
        return;
    }
    drain_rounds(rt);
}

// Entered with the hold Runtime::run_turn took (by Hold::take), released on
// return: a turn whose first take is one dirty effect without cleanups under
// a live owner, already counted, rerun and ended as every first take is,
// in a turn begun with no observer on top (from the loop, or by hand
// outside any run). run_turn hands over to it as its last act, so that the
// usual turn keeps no frame of its own around the rerun.
[[gnu::noinline, gnu::flatten]] void run_lone_effect_turn(RuntimeState* state, ReactiveNode* effect,
                                                          std::uint32_t version) {
    Hold rt(Hold::Adopt{}, state);
    rerun_plain_effect<true>(rt, effect, version);
    end_first_take(rt);
}

// Counts the one effect a turn reruns alone as its round's first run (a new
// round: its count starts afresh) and takes it off the queue's books.
[[gnu::always_inline]] inline void count_lone_run(RuntimeState& rt, ReactiveNode& effect) {
    NodeWarmRecord& counted = warm(effect);
    counted.run_round = rt.round_serial;
    counted.run_count = 1;
    effect.queued = false;
}

// The usual turn of a write outside a batch, run_turn's first path, with the
// gate open (`state` its runtime, no turn under way, no observer on top):
// the effect held alone beside the queue, dirty, without cleanups,
// under a live owner, taken and counted already, rerun and ended as
// run_lone_effect_turn reruns and ends it. Its steps around the body run no
// outside code and cannot unwind, so, as a read's tracking does, they work
// with the gate as they find it instead of closing and opening it around
// the body; the run's begin and end forget the signal a run remembered, as
// a hold does. A turn-end step that may call out (dropping what runs
// retired, the rounds' loop) takes a hold first.
[[gnu::always_inline]] inline void run_open_lone_turn(RuntimeState* state, ReactiveNode* effect,
                                                     std::uint32_t version) {
    SharedFn<void>* body = effect->body;
    effect->state = NodeState::Clean;
    ReadPath::forget_repeat();
    UnwoundRun guard{effect, version, begin_and_enter<true>(*state, *effect)};
    body->call();
    guard.returned = true;
    // Open again as the body leaves it; the look fails as a hold does when
    // the runtime went meanwhile.
    Peek open;
    ReadPath::forget_repeat();
    RuntimeState& rt = *open;
    if (ReactiveNode* node = leave_and_end(rt, effect, version, guard.frame)) node->verified_clock = rt.clock;
    rt.clock += 1;
    if (!rt.retired.empty() && rt.runs_in_progress == 0) [[unlikely]] {
        Hold held(Hold::Adopt{}, Hold::take());
        drop_retired(held);
    }
    if (rt.queue.empty() && rt.turn_end_callbacks.empty() && rt.turn_end_hooks.empty()) [[likely]] {
        rt.draining = false;
        rt.turn_requested = false;
        return;
    }
    Hold held(Hold::Adopt{}, Hold::take());
    drain_rounds(held);
}

// The same, from the hold it was entered with, for every other turn: one
// whose first take is the one entry `key` (`effect` its node, null when it
// went after it was queued), or else the rounds' loop from the first take
// on. The first take's entry has its effect's check out of line, so that
// the usual one costs few register saves.
[[gnu::noinline]] void run_turn_held(RuntimeState* state, bool first_taken, ReactiveNode* effect, ReactiveKey key) {
    Hold rt(Hold::Adopt{}, state);
    if (first_taken) {
        if (effect != nullptr) process_entry_of<false, true>(rt, effect, key);
        end_first_take(rt);
        return;
    }
    drain_rounds(rt);
}

}  // namespace

// run_turn's steps for every turn but the usual one, out of line so that
// the usual one keeps the frame its body needs to itself.
[[gnu::noinline]] void run_turn_generally() {
    // Nothing from here to the hand-over can unwind.
    RuntimeState* rt = Hold::take();
    if (rt->draining) {
        t_open.path = rt;
        return;
    }
    rt->draining = true;
    rt->round_serial += 1;
    // A turn of one effect that run_turn did not take with the gate open
    // (one queued behind the held slot, or met with an observer on top): it
    // is taken without trading buffers (the queue keeps its own), runs from
    // this hold, and when it queued nothing and there is no turn-end work
    // the turn ends in the hold its run returns in.
    // A dirty effect without cleanups under a live owner, with no observer
    // on top (the usual entry), is counted here (a new round: its count
    // starts afresh) and handed on with the hold; every other first entry
    // takes the general steps. Every queued key was a live node's when it
    // was queued.
    ReactiveNode* effect = rt->queue.alone();
    ReactiveKey key;
    if (effect != nullptr) [[likely]] {
        // Held alone, it was queued into an empty queue, whose order needs
        // no taking; its node is the one when its key is still the queued one.
        key = rt->queue.take_alone();
        if (effect->key_bits() != std::bit_cast<std::uint64_t>(key)) effect = nullptr;
    } else {
        if (rt->queue.size() != 1) {
            run_turn_held(rt, false, nullptr, ReactiveKey{});
            return;
        }
        key = rt->queue.front();
        rt->queue.clear();
        (void)rt->take_queue_order();
        effect = rt->nodes.get_made(key);
    }
    if (effect != nullptr && effect->state == NodeState::Dirty && reruns_plainly(*effect) &&
        rt->top_observer == nullptr) {
        count_lone_run(*rt, *effect);
        run_lone_effect_turn(rt, effect, key.version);
        return;
    }
    run_turn_held(rt, true, effect, key);
}

}  // namespace detail

// Flattened, so that the usual turn is one function from the look to the
// body's return, with no hand-over between frames; the other turns hand
// their hold on as before.
[[gnu::flatten]] void Runtime::run_turn() {
    // The usual turn, looked at with the gate open: a write outside a batch
    // held one effect beside the queue, which is still the one it held,
    // dirty and rerun from the turn's own steps (run_open_lone_turn), with
    // no turn under way and no observer on top. Taking it changes nothing
    // any read looks at until its run begins, so the gate stays open.
    if (detail::ReadPath* open = detail::t_open.path; open != nullptr) [[likely]] {
        detail::RuntimeState* rt = static_cast<detail::RuntimeState*>(open);
        detail::ReactiveNode* effect = rt->queue.alone();
        if (effect != nullptr && !rt->draining && rt->top_observer == nullptr) [[likely]] {
            const ReactiveKey key = rt->queue.alone_key();
            if (effect->key_bits() == std::bit_cast<std::uint64_t>(key) && effect->state == NodeState::Dirty &&
                detail::reruns_plainly(*effect)) [[likely]] {
                (void)rt->queue.take_alone();
                rt->draining = true;
                rt->round_serial += 1;
                detail::count_lone_run(*rt, *effect);
                detail::run_open_lone_turn(rt, effect, key.version);
                return;
            }
        }
    }
    detail::run_turn_generally();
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
    (void)rt->take_queue_order();
    // Runs under way (a containment point inside one) end as they unwind
    // or return.
    rt->nodes.for_each([](ReactiveKey, detail::ReactiveNode& node) {
        // The effect whose check the failure interrupted was taken off the
        // queue already; marked and not queued, no write would queue it
        // again, so it is reset as the queued ones are.
        if (node.queued || (node.kind == NodeKind::Effect && node.state != NodeState::Clean)) {
            node.queued = false;
            node.state = NodeState::Clean;
        } else if (node.kind == NodeKind::Memo && node.state != NodeState::Clean) {
            // A memo left marked stays so (its value may be out of date),
            // but marking stops at marked nodes, and the effects behind it
            // may have been reset just now: the next marking that finds it
            // goes on to its readers.
            node.stale_mark = true;
        }
    });
    rt->observers.clear();
    rt->top_observer = nullptr;
    rt->forget_repeat();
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
