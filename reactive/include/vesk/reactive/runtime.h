#pragma once
// The per-thread reactive runtime: turns, their seams, and the steps every
// reactive read and write ends in.
//
// Each thread that uses reactive values has one runtime, created on its
// first reactive operation and destroyed when the thread ends; afterwards
// every reactive operation is a fatal error and no second runtime is built.
// The runtime is held for one short step at a time and never while caller
// code runs (effect bodies, memo computations, cleanups, turn-end hooks and
// callbacks, the turn scheduler), so all of those may use it freely. The
// exceptions are a memo's comparer and the destructors of values the runtime
// drops: they run while it is held, and a call back into the runtime from
// them is the fatal "vesk-reactive: already borrowed".
//
// A turn: a signal write outside a batch and outside a running turn asks the
// turn scheduler (installed by the core) once for a later turn. A turn runs
// at most 8 rounds; a round drains the pending-effect queue, ordered by
// priority, owner depth and creation, running one effect at most 100 times,
// then calls the one-shot turn-end callbacks and the persistent turn-end
// hooks. Work still queued after the eighth round waits for the next turn.

#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>

#include "vesk/async/task.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"

namespace vesk_reactive {

// Asked to arrange one later run of Runtime::run_turn on the thread's main
// loop; called with the runtime released.
using TurnScheduler = std::shared_ptr<std::function<void()>>;
// Called at the end of every round of every turn.
using TurnEndHook = std::shared_ptr<std::function<void()>>;
// Calling it cancels the spawned task and releases it.
using TaskCancel = std::function<void()>;
// Hands an asynchronous task to the thread's executor and answers its
// cancel handle; called with the runtime released.
using TaskSpawner = std::function<TaskCancel(vesk_async::Task<void>)>;

class Runtime {
public:
    Runtime() = delete;

    // Runs a turn now. Does nothing when a drain is already in progress on
    // this thread: the running drain picks up whatever the caller queued.
    static void run_turn();

    // Runs a turn now even inside a batch (the batch depth is 0 for its
    // length and restored afterwards, also on unwind). The core's frame and
    // layout flush uses it.
    static void run_turn_now();

    // Returns the runtime to idle after the core contained a failure: no
    // batch, no drain, no requested turn, nothing queued (queued effects go
    // Clean, so the next write to a source queues them again), turn-end
    // callbacks dropped unrun, observer stack empty, the root owner current.
    // Fits vesk_process::set_panic_recovery_hook. On a thread whose runtime
    // does not exist (or is already gone) it does nothing.
    static void recover_after_panic();

    // Replaces the thread's turn scheduler.
    static void install_turn_scheduler(std::function<void()> scheduler);

    // Appends a persistent turn-end hook; hooks run in installation order.
    static void add_turn_end_hook(std::function<void()> hook);

    // Replaces the thread's task spawner.
    static void install_task_spawner(TaskSpawner spawner);
    // Hands `task` to the installed spawner and answers its cancel handle;
    // fatal "vesk-reactive: no task spawner installed (backend not started)"
    // without one.
    static TaskCancel spawn_task(vesk_async::Task<void> task);
};

// Records that the node on top of the observer stack reads `key`, without
// reading any value: how effects subscribe to a Trigger. Nothing is recorded
// for a stale key or inside an untracked frame.
void track_read(ReactiveKey key);

// Creates an effect with the given body, priority (0 runs before 1 in a
// take of the queue) and creation location under the current owner, runs
// its body once at once and returns its key. Every way of making an effect
// ends here. The first run happens also inside a batch or a running turn.
ReactiveKey create_effect(EffectFn body, std::uint8_t priority, std::source_location location);

namespace detail {

// The steps the typed handles are built from (signal.h, memo.h).
ReactiveKey insert_signal(std::shared_ptr<ValueCell> cell, std::source_location location);
ReactiveKey insert_memo(ComputeFn compute, Comparer comparer, std::source_location location);
// Tracks the read, then a new reference to the node's value cell; null when
// the key is stale or the node has no value.
std::shared_ptr<ValueCell> read_cell(ReactiveKey key);
// The same without taking a reference: for a caller that only copies the
// value out before anything else can run.
ValueCell* read_value_cell(ReactiveKey key);
// Tracks the read, then the live node (a signal of a word reads its word or
// its cell from it); null when the key is stale.
struct ReactiveNode;
ReactiveNode* read_node(ReactiveKey key);
// Without tracking: the cell a write works on; null when the key is stale.
std::shared_ptr<ValueCell> cell_for_write(ReactiveKey key);
// Stores a value into a signal's cell with `store` (which answers whether the
// cell held its type), then notifies as notify_written does, in one step: for
// trivially copyable values, whose store runs no outside code. Nothing for a
// stale key; the fatal of a write during a read when a read holds the cell.
using TrivialStore = bool (*)(ValueCell& cell, const void* value);
void store_and_notify(ReactiveKey key, TrivialStore store, const void* value);

// A signal of a word (signal.h: an integer or a pointer) keeps its value in
// its node's word, as a memo of a word does, until a cell is handed out:
// reads and writes then touch no cell. The first step that needs one (a
// read that lends the value, a write that runs code on it) makes it from
// the word, and from then on the cell holds the value.
using MakeWordCell = std::shared_ptr<ValueCell> (*)(std::uint64_t word);
ReactiveKey insert_word_signal(std::uint64_t word, std::source_location location);
// Makes the signal's cell from its word, unless it has one or is gone.
void give_word_signal_a_cell(ReactiveKey key, MakeWordCell make);
// store_and_notify for a signal of a word: the word while it has no cell,
// else `store` into its cell.
void store_word_and_notify(ReactiveKey key, std::uint64_t word, TrivialStore store, const void* value);
// The step every write ends in: stamps, marks the subscribers and, when this
// write must request a turn, calls the turn scheduler after releasing the
// runtime. Does nothing for a stale key or an unchanged value.
void notify_written(ReactiveKey key, bool changed);
// Brings a memo up to date; nothing for other nodes and stale keys.
void update_if_necessary(ReactiveKey key);
// Observer stack: a key, or ReactiveKey::none() for an untracked frame.
void push_observer(ReactiveKey key);
// Removes the top frame; nothing when the stack is empty.
void pop_observer();

// Pops the observer stack when it leaves its scope, also on unwind.
class ObserverFrame {
public:
    explicit ObserverFrame(ReactiveKey key) { push_observer(key); }
    ~ObserverFrame() { pop_observer(); }
    ObserverFrame(const ObserverFrame&) = delete;
    ObserverFrame& operator=(const ObserverFrame&) = delete;
};

}  // namespace detail

}  // namespace vesk_reactive
