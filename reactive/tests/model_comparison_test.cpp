// Seeded random programs run twice: on the runtime, and on a plain model that
// takes the runtime's rules step by step with lists and no shortcuts
// (marking, lazy memos with equal cut-offs, sorted takes, rounds and
// turn-end work, batches, deferral, disposal, the turn requests). Signals,
// memos and effects of random inputs; effects that write (inside a batch,
// deferred, or plainly; set, set_if_changed or update), dispose owners and
// create effects as they run. Both must log the same computations and runs
// in the same order, for signals and memos kept as words and in cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <set>
#include <typeinfo>
#include <vector>

#include "reactive_test_support.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;

namespace {

enum class Kind { Sig, Memo, Eff };

// One node as both sides build it. Its position in specs is its id; inputs, write_target and child
// are ids too, while owner and dispose_target index the owners. -1 means there is none.
struct NodeSpec {
    Kind kind;
    std::vector<int> inputs;
    int owner = 0;
    std::uint8_t priority = 1;
    int write_target = -1;
    int dispose_target = -1;
    // Looked at only when defer is false, as effect_body tests defer first.
    bool batch_write = false;
    int write_mode = 0;  // 0 set, 1 set_if_changed, 2 update
    bool defer = false;
    int child = -1;  // an effect this one creates in its body, once
};

// What a body can do, kept abstract so that the same memo_value and effect_body run on the model
// and on the runtime. Each side has its own log, write budgets and spawn record, so a difference
// between the logs comes from the operations and not from the bodies.
struct Ops {
    virtual ~Ops() = default;
    virtual int read(int id) = 0;
    virtual void write(int sig, int v, int mode) = 0;
    virtual void defer(const std::function<void()>& f) = 0;
    virtual void spawn(int child, int owner) = 0;
    virtual void dispose(int owner) = 0;
    virtual void in_batch(const std::function<void()>& f) = 0;
    std::vector<std::string> log;
    std::map<int, int> writes_made;
    std::set<int> spawned;
};

// The number of inputs read depends on the first value, so a node's sources change from run to
// run. With id 7 and inputs worth 3, 4 and 5, the first is odd, (3 + 1) / 2 = 2 inputs are read
// and the sum is 14. Were the first 2, all three would be read, giving 18.
int sum_inputs(const NodeSpec& spec, int id, Ops& ops) {
    if (spec.inputs.empty()) return id;
    const int first = ops.read(spec.inputs[0]);
    const bool narrow = first % 2 != 0;
    int total = id + first;
    const std::size_t n = narrow ? (spec.inputs.size() + 1) / 2 : spec.inputs.size();
    for (std::size_t k = 1; k < n; ++k) total += ops.read(spec.inputs[k]);
    return total;
}

int memo_value(const NodeSpec& spec, int id, Ops& ops) {
    // Logged before the inputs are read, so the log tells a memo that pulled its source while
    // computing (outer first) from one whose source was brought up to date beforehand (inner
    // first). The remainder by 5 leaves few distinct results, so equal recomputations are
    // frequent.
    ops.log.push_back("M" + std::to_string(id));
    return sum_inputs(spec, id, ops) % 5;
}

void effect_body(const NodeSpec& spec, int id, Ops& ops) {
    // The inputs are read before the line is logged, so memos computed for this run appear ahead
    // of it. The sum alone decides what follows: 57 meets all three conditions (57 % 4 = 1, 57 % 5
    // = 2, 57 % 3 = 0).
    const int v = sum_inputs(spec, id, ops);
    ops.log.push_back("E" + std::to_string(id) + ":" + std::to_string(v));
    // Disposal comes before spawning, so an effect can end its own owner and then create a child
    // under it. A sum of 17 does both, and the child then has a dead owner.
    if (spec.dispose_target >= 0 && v % 4 == 1) ops.dispose(spec.dispose_target);
    // The insert is reached only when the other conditions hold, and it succeeds once per id, so
    // an effect spawns at most one child however often it runs.
    if (spec.child >= 0 && v % 5 == 2 && ops.spawned.insert(id).second) ops.spawn(spec.child, spec.owner);
    // A budget of writes per effect keeps loops short of the re-run cap.
    if (spec.write_target >= 0 && v % 3 == 0 && ops.writes_made[id]++ < 12) {
        // These are copied into the closures by value, since a deferred write can run after this
        // call has returned.
        const int target = spec.write_target;
        const int value = (v + id) % 7;
        const int mode = spec.write_mode;
        if (spec.defer) {
            ops.defer([&ops, target, value, mode] { ops.write(target, value, mode); });
        } else if (spec.batch_write) {
            ops.in_batch([&ops, target, value, mode] { ops.write(target, value, mode); });
        } else {
            ops.write(target, value, mode);
        }
    }
}

// ---- the model --------------------------------------------------------------

class Model final : public Ops {
public:
    struct Node {
        Kind kind;
        // Index into specs. Signals and memos are inserted first and in spec order, so for them it
        // equals the node's own index. For effects the two can drift apart, as a child has a spec
        // even when it was never spawned.
        int spec;
        bool alive = true;
        // The numbers are ordered: mark raises a state and never lowers it, by comparing levels.
        int state = 0;  // 0 clean 1 check 2 dirty
        std::vector<int> sources, subs;
        // Both are readings of the model's clock. A source whose changed is above the reader's
        // verified has changed since that reader last looked.
        std::uint64_t changed = 0, verified = 0;
        bool queued = false;
        int value = 0;
        bool has_value = false;
        std::uint8_t priority = 1;
        std::uint32_t depth = 0;
        std::uint64_t seq = 0;
        int owner = -1;
        // Whether the owner was alive at insertion. A node created under a dead owner never runs a
        // body.
        bool owned = false;
    };
    struct OwnerRec {
        int parent;
        bool alive = true;
        std::uint32_t depth;
        std::vector<int> children;
        std::vector<int> nodes;
    };

    std::vector<NodeSpec>* specs;
    // Nodes and owners are flagged dead, never erased, so an index stays valid for the whole run.
    // A reference to a Node does not survive a spawn, which may grow the vector, so code that runs
    // a body looks up nodes[k] again afterwards.
    std::vector<Node> nodes;
    std::vector<OwnerRec> owners;
    // The stack of running nodes, innermost last. An entry of -1 means that reads are untracked.
    std::vector<int> observer;
    std::vector<int> queue;
    std::uint64_t clock = 1, seq = 0;
    std::uint32_t batch_depth = 0;
    // requested stays set from the first request until a turn clears it, so several writes before
    // one turn ask once.
    bool draining = false, requested = false;
    int scheduled = 0, cap_warnings = 0, round_warnings = 0;

    int add_owner(int parent, std::uint32_t root_depth) {
        OwnerRec o;
        o.parent = parent;
        if (parent < 0) {
            o.depth = root_depth;
        } else {
            // Under a dead parent the depth is 1 and the new owner is not listed as a child, so no
            // later disposal reaches it through that parent. root_depth counts only when there is
            // no parent.
            o.depth = owners[parent].alive ? owners[parent].depth + 1 : 1;
        }
        owners.push_back(o);
        const int k = static_cast<int>(owners.size()) - 1;
        if (parent >= 0 && owners[parent].alive) owners[parent].children.push_back(k);
        return k;
    }

    int insert(Kind kind, int spec, int owner) {
        Node n;
        n.kind = kind;
        n.spec = spec;
        n.owner = owner;
        n.owned = owners[owner].alive;
        n.depth = n.owned ? owners[owner].depth : 0;
        // The sequence number is unique and grows with creation, which settles the order among
        // nodes of equal priority and depth.
        n.seq = seq++;
        nodes.push_back(n);
        const int k = static_cast<int>(nodes.size()) - 1;
        if (n.owned) owners[owner].nodes.push_back(k);
        return k;
    }

    int add_signal(int spec, int owner, int v) {
        const int k = insert(Kind::Sig, spec, owner);
        nodes[k].value = v;
        nodes[k].has_value = true;
        return k;
    }
    int add_memo(int spec, int owner) {
        const int k = insert(Kind::Memo, spec, owner);
        nodes[k].state = 2;
        return k;
    }
    int add_effect(int spec, int owner, std::uint8_t priority) {
        const int k = insert(Kind::Eff, spec, owner);
        nodes[k].priority = priority;
        if (nodes[k].owned && owners[owner].alive) {
            // A new effect runs at once, inside whatever created it, without passing through the
            // queue. Its reads are tracked to it because it is on top of the observer stack.
            observer.push_back(k);
            effect_body((*specs)[spec], spec, *this);
            observer.pop_back();
        }
        // Taken after the body, so the run's own writes do not count as newer. A write at clock 9
        // is stamped 9 and moves the clock to 10, and verified becomes 10. The body may have
        // disposed its own effect, hence the test.
        if (nodes[k].alive) nodes[k].verified = clock;
        clock += 1;
        return k;
    }

    // Fills the gap with the last element, so order is not kept: taking 5 from {4, 5, 6, 7} leaves
    // {4, 7, 6}. Later checks walk the sources in that order, which decides the order in which
    // memos are computed and logged.
    static void remove_first(std::vector<int>& list, int k) {
        auto it = std::find(list.begin(), list.end(), k);
        if (it == list.end()) return;
        *it = list.back();
        list.pop_back();
    }

    void detach_sources(int k) {
        std::vector<int> srcs = std::move(nodes[k].sources);
        // A moved-from vector is valid but its contents are unspecified, so it is emptied
        // explicitly before a new run adds links.
        nodes[k].sources.clear();
        for (int s : srcs)
            if (nodes[s].alive) remove_first(nodes[s].subs, k);
    }

    void track(int src) {
        // The -1 of an untracked read must be caught before it is used as an index. Further down,
        // a source already listed is not linked twice, so one removal per list is enough when
        // unlinking.
        if (observer.empty() || observer.back() < 0) return;
        const int top = observer.back();
        if (top == src) return;
        if (!nodes[top].alive || !nodes[src].alive) return;
        if (std::find(nodes[top].sources.begin(), nodes[top].sources.end(), src) != nodes[top].sources.end())
            return;
        nodes[top].sources.push_back(src);
        nodes[src].subs.push_back(top);
    }

    // The id is used directly as a node index, which holds for signals and memos. A memo is
    // brought up to date before it is linked to the reader. A dead node gives 0 and no link, the
    // same answer that Real gives.
    int read(int id) override {
        if (!nodes[id].alive) return 0;
        if (nodes[id].kind == Kind::Memo) update(id);
        track(id);
        return nodes[id].value;
    }

    void update(int k) {
        if (!nodes[k].alive || nodes[k].kind != Kind::Memo || nodes[k].state == 0) return;
        // In state 1 something further up may have changed. The sources are updated first, and the
        // memo recomputes only if one was changed after verified: with verified at 10, a source
        // changed at 12 counts and one changed at 8 does not. The loop does not stop at the first
        // hit, so all the source memos get updated, unlike in process.
        if (nodes[k].state == 1) {
            const std::vector<int> srcs = nodes[k].sources;
            const std::uint64_t v = nodes[k].verified;
            bool changed = false;
            for (int s : srcs) {
                update(s);
                if (nodes[s].alive && nodes[s].changed > v) changed = true;
            }
            if (!changed) {
                nodes[k].state = 0;
                return;
            }
        }
        // The old links go first, so that the recomputation subscribes to just what it reads this
        // time.
        detach_sources(k);
        if (!nodes[k].alive || !owners[nodes[k].owner].alive || !nodes[k].owned) return;
        observer.push_back(k);
        const int value = memo_value((*specs)[nodes[k].spec], nodes[k].spec, *this);
        observer.pop_back();
        const std::uint64_t now = clock;
        Node& n = nodes[k];
        // An equal result leaves changed and the clock alone, so dependants in state 1 find
        // nothing new. Without has_value, a first result of 0 would pass for equal to the default
        // value.
        if (n.has_value) {
            n.verified = now;
            n.state = 0;
            if (n.value == value) return;
        }
        n.verified = now;
        n.state = 0;
        n.value = value;
        n.has_value = true;
        // The clock moves past this stamp, so a reader finishing after it records a verified above
        // changed and does not take the same change for news later.
        n.changed = now;
        clock += 1;
    }

    void mark(int source) {
        std::vector<std::pair<int, int>> work;
        // Direct readers become dirty, and readers of a memo merely need checking, because that
        // memo may come out equal. A node met again at the same or a lower level is skipped, which
        // ends the walk. An effect raised from 1 to 2 keeps its one place in the queue.
        for (int s : nodes[source].subs) work.push_back({s, 2});
        while (!work.empty()) {
            auto [k, level] = work.back();
            work.pop_back();
            Node& n = nodes[k];
            if (!n.alive) continue;
            if (n.state >= level) continue;
            n.state = level;
            if (n.kind == Kind::Memo) {
                for (int s : n.subs) work.push_back({s, 1});
            } else if (n.kind == Kind::Eff && !n.queued) {
                n.queued = true;
                queue.push_back(k);
            }
        }
    }

    // Callbacks are run once, at the end of a round of a turn. Hooks stay installed and run after
    // the callbacks in each round.
    std::vector<std::function<void()>> callbacks;
    std::vector<std::function<void()>> hooks;
    void spawn(int child, int owner) override { add_effect(child, owner, (*specs)[child].priority); }
    void defer(const std::function<void()>& f) override {
        if (batch_depth > 0 || draining) {
            callbacks.push_back(f);
        } else {
            f();
        }
    }
    void write(int sig, int v, int mode) override {
        if (!nodes[sig].alive) return;
        // Just mode 1 compares. Modes 0 and 2 stamp and mark even when the value is the same.
        if (mode == 1 && nodes[sig].value == v) return;
        nodes[sig].value = v;
        nodes[sig].changed = clock;
        clock += 1;
        mark(sig);
        // Inside a batch or a turn no request is made, since the batch's end or the running turn
        // takes the queue.
        if (batch_depth == 0 && !draining && !requested) {
            requested = true;
            scheduled += 1;
        }
    }

    void in_batch(const std::function<void()>& f) override {
        batch_depth += 1;
        f();
        if (batch_depth > 0) batch_depth -= 1;
        // Only the outermost batch starts a turn, and only if there is work. A batch ending inside
        // a turn leaves its queue to that turn.
        if (batch_depth == 0 && !draining && (!queue.empty() || !callbacks.empty())) run_turn();
    }

    void dispose(int o) override {
        if (!owners[o].alive) return;
        // The list is copied because each child removes itself from it while being disposed.
        const std::vector<int> children = owners[o].children;
        for (int c : children) dispose(c);
        if (!owners[o].alive) return;
        owners[o].alive = false;
        if (owners[o].parent >= 0 && owners[owners[o].parent].alive)
            remove_first(owners[owners[o].parent].children, o);
        for (int k : owners[o].nodes) {
            if (!nodes[k].alive) continue;
            detach_sources(k);
            // The dead node leaves its readers' source lists, and the readers are not marked:
            // losing a source does not wake them. Its entry in the queue may remain, and process
            // skips it.
            for (int s : nodes[k].subs)
                if (nodes[s].alive) remove_first(nodes[s].sources, k);
            nodes[k].subs.clear();
            nodes[k].alive = false;
        }
    }

    // Lower priority runs first, then lower depth, then the older node: priority 0 at depth 3
    // comes before priority 1 at depth 1. Effects here have priority 0 or 1, so dead nodes sort
    // last.
    std::tuple<int, std::uint64_t, std::uint64_t> order_of(int k) const {
        if (!nodes[k].alive) return {255, 0xFFFFFFFFu, ~std::uint64_t{0}};
        return {nodes[k].priority, nodes[k].depth, nodes[k].seq};
    }

    void run_effect(int k) {
        detach_sources(k);
        // Cleared before the body runs, so that a write to something the body has read can mark
        // and queue the effect again. In state 2 the mark would be skipped as nothing new.
        nodes[k].state = 0;
        if (nodes[k].alive && nodes[k].owned && owners[nodes[k].owner].alive) {
            observer.push_back(k);
            effect_body((*specs)[nodes[k].spec], nodes[k].spec, *this);
            observer.pop_back();
        }
        if (nodes[k].alive) nodes[k].verified = clock;
        clock += 1;
    }

    void process(int k, std::map<int, int>& counts) {
        // Takes are counted, whether or not they lead to a run. The 101st in a round drops the
        // effect and leaves it clean and unqueued, so that a later write can arm it again. The
        // warning is tied to exactly 101 and so comes once per effect and round.
        const int c = ++counts[k];
        if (c > 100) {
            if (c == 101 && nodes[k].alive) cap_warnings += 1;
            if (nodes[k].alive) {
                nodes[k].queued = false;
                nodes[k].state = 0;
            }
            return;
        }
        if (!nodes[k].alive) return;
        nodes[k].queued = false;
        const int st = nodes[k].state;
        const std::uint64_t v = nodes[k].verified;
        const std::vector<int> srcs = nodes[k].sources;
        if (st == 0) return;
        if (st == 1) {
            bool changed = false;
            for (int s : srcs) {
                update(s);
                if (nodes[s].alive && nodes[s].changed > v) {
                    changed = true;
                    // The first changed source settles it. Memos after it are left for the body to
                    // compute if it reads them, so going on here would log computations in another
                    // order or ones that are not needed.
                    break;
                }
            }
            if (!changed) {
                nodes[k].state = 0;
                return;
            }
        }
        run_effect(k);
    }

    void run_turn() {
        if (draining) return;
        draining = true;
        for (int round = 0; round < 8; ++round) {
            // A fresh count for each round, so the cap applies to one round and not to the whole
            // turn.
            std::map<int, int> counts;
            for (;;) {
                // The queue is taken whole and sorted once. Effects queued while this group runs
                // wait for the next take, even if they would sort before what is left of it.
                std::vector<int> taken = std::move(queue);
                queue.clear();
                if (taken.empty()) break;
                std::stable_sort(taken.begin(), taken.end(),
                                 [&](int a, int b) { return order_of(a) < order_of(b); });
                for (int k : taken) process(k, counts);
            }
            // Both flags drop before the callbacks and hooks, so a write made there requests a
            // turn again, and a defer made there outside a batch runs at once.
            draining = false;
            requested = false;
            // Moved out before being run, so that callbacks added meanwhile go into a fresh list
            // instead of the one being walked.
            std::vector<std::function<void()>> cbs = std::move(callbacks);
            callbacks.clear();
            const std::vector<std::function<void()>> hs = hooks;
            for (auto& cb : cbs) cb();
            for (auto& h : hs) h();
            if (queue.empty()) return;
            // After the eighth round the work still queued is left for a later turn, with one
            // warning.
            if (round == 7) {
                round_warnings += 1;
                return;
            }
            draining = true;
        }
    }
};

// ---- the runtime ------------------------------------------------------------

template <typename T>
T to_value(int v) {
    // The whole numbers used here come back unchanged through from_value for each of the tested
    // types, so both sides can log plain ints.
    if constexpr (std::is_same_v<T, std::string>) {
        return std::to_string(v);
    } else {
        return static_cast<T>(v);
    }
}
template <typename T>
int from_value(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return std::stoi(v);
    } else {
        return static_cast<int>(v);
    }
}

// The same operations carried out by the runtime. Signals hold S and memos hold M, while ids and
// owner indexes match the model's.
template <typename S, typename M>
class Real final : public Ops {
public:
    std::vector<NodeSpec>* specs;
    std::vector<OwnerKey> owners;
    std::map<int, Signal<S>> signals;
    std::map<int, Memo<M>> memos;

    int read(int id) override {
        // Signals and memos are created before anything is disposed, so here a node is alive
        // exactly when its owner is.
        if (!Owner::is_alive(owners[(*specs)[id].owner])) {
            // Gone: the optional reads answer none and subscribe nothing.
            if (auto s = signals.find(id); s != signals.end()) {
                EXPECT_FALSE(s->second.try_get());
                EXPECT_FALSE(s->second.try_with([](const S&) {}));
            }
            return 0;
        }
        if (auto s = signals.find(id); s != signals.end()) {
            // Every form of tracked read answers the same.
            switch (id % 3) {
            case 0: return from_value(s->second.get());
            case 1: return from_value(*s->second.try_get());
            default: return s->second.with([](const S& v) { return from_value(v); });
            }
        }
        return from_value(memos.at(id).get());
    }
    // There is no test for a live owner here, so writes to disposed signals go to the runtime too.
    // The model does nothing for them, and the logs must agree with that.
    void write(int sig, int v, int mode) override {
        const Signal<S>& s = signals.at(sig);
        if (mode == 0) s.set(to_value<S>(v));
        if (mode == 1) s.set_if_changed(to_value<S>(v));
        if (mode == 2) s.update([v](S& x) { x = to_value<S>(v); });
    }
    // The owner argument goes unused: the runtime has to take the owner current in the running
    // body, while the model is told it by the spec.
    void spawn(int child, int) override {
        create_effect(make_shared_fn<void>([this, child] { effect_body((*specs)[child], child, *this); }),
                      (*specs)[child].priority, std::source_location::current());
    }
    void defer(const std::function<void()>& f) override {
        // If a function comes back it was not deferred and has to be called here, which matches
        // the model's immediate call outside batches and turns.
        if (auto now = run_or_defer_to_turn_end([f] { f(); })) (*now)();
    }
    void dispose(int owner) override { Owner::dispose(owners[owner]); }
    void in_batch(const std::function<void()>& f) override { batch(f); }

    void add_effect(int spec, int owner, std::uint8_t priority) {
        with_owner(owners[owner], [&] {
            create_effect(make_shared_fn<void>([this, spec] { effect_body((*specs)[spec], spec, *this); }),
                          priority, std::source_location::current());
        });
    }
};

// Builds one random program on both sides, then applies the same random steps to each and compares
// after every step. Random numbers are drawn here and never in the bodies, so the two sides cannot
// use up the sequence differently.
template <typename S, typename M>
void run_seed(unsigned seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " " << typeid(S).name() << " " << typeid(M).name());
    std::mt19937 random(seed);
    // A plain remainder keeps a seed's program the same across standard libraries, which the
    // library's distributions do not promise.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    int scheduled = 0;
    // The scheduler just counts requests. Turns happen where a step runs one or a batch ends, on
    // both sides alike.
    Runtime::install_turn_scheduler([&scheduled] { ++scheduled; });
    reactive_test::capture_logger().take();

    // Grows only between steps, never while a body runs, so the NodeSpec reference that a body
    // holds stays valid.
    std::vector<NodeSpec> specs;
    Model model;
    model.specs = &specs;
    Real<S, M> real;
    real.specs = &specs;

    // Owners: 0, a child of the fresh thread's root (depth 1), is never
    // disposed; 1.. are nested below it so that depths differ. Signals and
    // memos go anywhere, effects below 0.
    const OwnerKey graph = Owner::create();
    real.owners.push_back(graph);
    model.add_owner(-1, 1);
    constexpr int kOwners = 7;
    for (int o = 1; o < kOwners; ++o) {
        // Parents come from owners already made: owner 4 goes under one of 0 to 3. Depths
        // therefore vary, and one disposal may take several owners with it.
        const int parent = o == 1 ? 0 : pick(o);
        real.owners.push_back(Owner::child_of(real.owners[parent]));
        model.add_owner(parent, 0);
    }

    constexpr int kSignals = 5;
    constexpr int kMemos = 10;
    for (int i = 0; i < kSignals; ++i) {
        // Half of the draws go straight to owner 0 and the rest to any of the seven, so about four
        // in seven of these nodes can outlive every disposal made by the steps.
        const int at = pick(2) == 0 ? 0 : pick(kOwners);
        specs.push_back({Kind::Sig, {}, at});
        model.add_signal(i, at, 0);
        with_owner(real.owners[at], [&] { real.signals.emplace(i, Signal<S>(to_value<S>(0))); });
    }
    for (int i = kSignals; i < kSignals + kMemos; ++i) {
        const int at = pick(2) == 0 ? 0 : pick(kOwners);
        NodeSpec spec{Kind::Memo, {}, at};
        const int count = 1 + pick(3);
        // Inputs come from smaller ids, so memos cannot form a cycle: memo 7 reads among 0 to 6.
        // The same input may be drawn twice, which tests that a repeated read makes one link.
        for (int k = 0; k < count; ++k) spec.inputs.push_back(pick(i));
        specs.push_back(spec);
        model.add_memo(i, at);
        with_owner(real.owners[at], [&] {
            real.memos.emplace(i, Memo<M>([&real, &specs, i] { return to_value<M>(memo_value(specs[i], i, real)); }));
        });
    }
    auto new_effect = [&] {
        // The child's id is id + 1, which holds because its spec is pushed right after this one.
        // The child's own child stays at -1, so spawning goes one level deep.
        const int id = static_cast<int>(specs.size());
        // Never owner 0, so a step can dispose any effect. The owner may already be dead when this
        // runs in a later step, and then the effect is created without running.
        NodeSpec spec{Kind::Eff, {}, 1 + pick(kOwners - 1)};
        const int count = 1 + pick(3);
        for (int k = 0; k < count; ++k) spec.inputs.push_back(pick(kSignals + kMemos));
        spec.priority = static_cast<std::uint8_t>(pick(2));
        if (pick(3) == 0) spec.write_target = pick(kSignals);
        if (pick(6) == 0) spec.dispose_target = 1 + pick(kOwners - 1);
        spec.batch_write = pick(2) == 0;
        spec.write_mode = pick(3);
        spec.defer = pick(4) == 0;
        const bool spawns = pick(3) == 0;
        if (spawns) spec.child = id + 1;
        specs.push_back(spec);
        if (spawns) {
            // Made by the effect's body, under the owner current there.
            NodeSpec child{Kind::Eff, {}, spec.owner};
            const int n = 1 + pick(3);
            for (int k = 0; k < n; ++k) child.inputs.push_back(pick(kSignals + kMemos));
            child.priority = static_cast<std::uint8_t>(pick(2));
            if (pick(3) == 0) child.write_target = pick(kSignals);
            child.write_mode = pick(3);
            specs.push_back(child);
        }
        model.add_effect(id, spec.owner, spec.priority);
        real.add_effect(id, spec.owner, spec.priority);
    };
    if (seed % 2 == 0) {
        // A turn-end hook that writes while the value climbs: more rounds.
        model.hooks.push_back([&model] {
            const int v = model.nodes[4].alive ? model.nodes[4].value : 0;
            // A value of 1 climbs by one per call and stops at 6, five writes later. Another round
            // follows only when a write queued an effect. A disposed signal counts as 0 and ends
            // the climb.
            if (v >= 1 && v <= 5) model.write(4, v + 1, 0);
        });
        Runtime::add_turn_end_hook([&real] {
            const int v = untrack([&] { return real.read(4); });
            if (v >= 1 && v <= 5) real.write(4, v + 1, 0);
        });
    }
    for (int e = 0; e < 8; ++e) new_effect();

    // Logs are compared whole from the start, warnings just for the current step. The result is
    // false when the runtime reported its re-run cap, which tells the caller to stop.
    auto compare = [&](int step) {
        if (real.log != model.log) {
            std::size_t i = 0;
            while (i < real.log.size() && i < model.log.size() && real.log[i] == model.log[i]) ++i;
            // The logs from a little before the first difference, which "|"
            // follows.
            const auto tail = [i](const std::vector<std::string>& log) {
                std::string out;
                for (std::size_t k = i >= 6 ? i - 6 : 0; k < log.size(); ++k)
                    out += log[k] + (k + 1 == i ? " | " : " ");
                return out;
            };
            ADD_FAILURE() << "step " << step << " at " << i << "\nruntime: " << tail(real.log)
                          << "\nmodel:   " << tail(model.log);
        }
        EXPECT_EQ(scheduled, model.scheduled) << "step " << step;
        int caps = 0, rounds = 0;
        for (const auto& r : reactive_test::capture_logger().take()) {
            if (r.message.find("re-run cap") != std::string::npos) ++caps;
            if (r.message.find("rounds") != std::string::npos) ++rounds;
        }
        // The runtime's warnings are taken off the model's count, so 0 means that both gave the
        // same number. The counts are then reset, so one mismatch is not reported again at later
        // steps.
        model.cap_warnings -= caps;
        model.round_warnings -= rounds;
        EXPECT_EQ(model.cap_warnings, 0) << "step " << step;
        EXPECT_EQ(model.round_warnings, 0) << "step " << step;
        model.cap_warnings = 0;
        model.round_warnings = 0;
        return caps == 0;
    };
    // Step -1 covers building the program, including the first runs of the eight effects and the
    // turns their batches started.
    const bool capped = !compare(-1);

    for (int step = 0; step < 80 && !capped && !testing::Test::HasFailure(); ++step) {
        // Of twelve values, four write a signal, three write in a batch, one disposes, one adds an
        // effect, one reads a memo untracked and two run a turn.
        const int action = pick(12);
        if (action < 4) {
            const int s = pick(kSignals);
            const int v = pick(7);
            const int mode = pick(3);
            model.write(s, v, mode);
            real.write(s, v, mode);
            // About half of the writes are left pending, so that later steps meet queued effects
            // and a request already made.
            if (pick(2) == 0) {
                model.run_turn();
                Runtime::run_turn();
            }
        } else if (action < 7) {
            std::vector<std::pair<int, int>> writes;
            const int n = 1 + pick(3);
            // Value and mode share one number: 24 is value 4 written in mode 2. They are drawn
            // before either batch, so both sides make the same writes.
            for (int k = 0; k < n; ++k) writes.push_back({pick(kSignals), pick(7) + 10 * pick(3)});
            model.in_batch([&] {
                for (auto [s, v] : writes) model.write(s, v % 10, v / 10);
            });
            real.in_batch([&] {
                for (auto [s, v] : writes) real.write(s, v % 10, v / 10);
            });
        } else if (action == 7) {
            const int o = 1 + pick(kOwners - 1);
            model.dispose(o);
            real.dispose(o);
        } else if (action == 8) {
            new_effect();
        } else if (action == 9) {
            const int m = kSignals + pick(kMemos);
            // The model's form of untrack. A memo recomputed by this read puts itself above the
            // -1, so its own reads are still tracked.
            model.observer.push_back(-1);
            const int a = model.read(m);
            model.observer.pop_back();
            const int b = untrack([&] { return real.read(m); });
            EXPECT_EQ(a, b);
        } else {
            model.run_turn();
            Runtime::run_turn();
        }
        // The cap leaves memos marked above effects set clean, which the
        // runtime repairs beyond what the model does: stop comparing there.
        if (!compare(step)) break;
    }
    // The runtime's computations refer to real and specs, so they are disposed of while those
    // locals still exist.
    Owner::dispose(graph);
}

TEST(ModelComparison, RandomProgramsRunAsTheModelSays) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        // The type pairs are signal type, then memo type. Each run gets a fresh thread, which the
        // depth given to the model's owner 0 relies on, and the first failing seed ends the test.
        reactive_test::on_fresh_thread([seed] { run_seed<int, int>(seed); });
        if (testing::Test::HasFailure()) break;
        reactive_test::on_fresh_thread([seed] { run_seed<double, std::string>(seed); });
        if (testing::Test::HasFailure()) break;
        reactive_test::on_fresh_thread([seed] { run_seed<std::string, double>(seed); });
        if (testing::Test::HasFailure()) break;
    }
}

}  // namespace
