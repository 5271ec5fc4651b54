// A rerun keeps its node's links and confirms them as it reads: reads in a
// new order, fewer or more sources, writes and disposals in the middle of a
// run. Afterwards the sources are exactly this run's reads in reading order,
// both sides of every link agree, and only what the last run read wakes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "lib/detail/runtime_state.h"
#include "link_checks.h"
#include "reactive_test_support.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::ReactiveTest;

namespace {

using RerunLinks = ReactiveTest;

std::vector<ReactiveKey> sources_of(ReactiveKey key) {
    detail::Hold rt;
    return rt->nodes.at(key).source_keys();
}

// Both sides of each of the node's links name each other, once.
void expect_links_agree(ReactiveKey key) {
    detail::Hold rt;
    const detail::ReactiveNode& node = rt->nodes.at(key);
    reactive_test::expect_links_agree(node);
    for (const detail::Link* l = node.sources_head; l != nullptr; l = l->next_source) {
        const std::vector<ReactiveKey> readers = l->source->subscriber_keys();
        EXPECT_EQ(std::count(readers.begin(), readers.end(), key), 1);
    }
}

// from, from + 1, ..., to - 1, or the reverse.
std::vector<int> range(int from, int to, bool reversed = false) {
    std::vector<int> v(static_cast<std::size_t>(to - from));
    std::iota(v.begin(), v.end(), from);
    if (reversed) std::reverse(v.begin(), v.end());
    return v;
}

TEST_F(RerunLinks, ReadsInAnyOrderLeaveExactlyThisRunsSources) {
    struct Case {
        const char* name;
        std::vector<int> first, second;
    };
    const Case cases[] = {
        {"same order", {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"reversed", {0, 1, 2, 3}, {3, 2, 1, 0}},
        {"fewer", {0, 1, 2, 3}, {1, 3}},
        {"more", {1}, {0, 1, 2, 3}},
        {"rotated, repeated reads", {0, 1, 2, 3}, {2, 2, 3, 0, 3, 1}},
        {"disjoint", {0, 1}, {2, 3}},
        {"none", {0, 1, 2}, {}},
        {"many reversed", range(0, 48), range(0, 48, true)},
        {"many, the first dropped", range(0, 48), range(1, 48)},
        {"the last of many read first and again last", range(0, 48), [] {
             std::vector<int> v{47};
             for (int i : range(0, 48)) v.push_back(i);
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnerKey scope = Owner::create();
        set_current_owner(scope);
        std::vector<Signal<int>> signals;
        for (int i = 0; i < 48; ++i) signals.emplace_back(0);
        Signal<int> round(0);
        int runs = 0;
        const ReactiveKey effect = Effect::create([&] {
            ++runs;
            const std::vector<int>& order = round.get() == 0 ? c.first : c.second;
            for (int i : order) (void)signals[static_cast<std::size_t>(i)].get();
        });
        round.set(1);
        Runtime::run_turn();
        ASSERT_EQ(runs, 2);

        std::vector<ReactiveKey> expected{round.key()};
        for (int i : c.second) {
            const ReactiveKey k = signals[static_cast<std::size_t>(i)].key();
            if (std::find(expected.begin(), expected.end(), k) == expected.end()) expected.push_back(k);
        }
        EXPECT_EQ(sources_of(effect), expected);
        expect_links_agree(effect);
        for (int i = 0; i < 48; ++i) {
            const bool read = std::find(c.second.begin(), c.second.end(), i) != c.second.end();
            {
                detail::Hold rt;
                EXPECT_EQ(rt->nodes.at(signals[static_cast<std::size_t>(i)].key()).subscriber_keys().size(), read ? 1u : 0u)
                    << "signal " << i;
            }
            const int before = runs;
            signals[static_cast<std::size_t>(i)].set(1);
            Runtime::run_turn();
            EXPECT_EQ(runs - before, read ? 1 : 0) << "signal " << i;
        }
        set_current_owner(Owner::root());
        Owner::dispose(scope);
    }
}

// A source read far ahead of its old place, and read again when the run
// reaches that place, has one link: also when a memo recomputed in between
// read it too, which leaves the source stamped with the memo's run.
TEST_F(RerunLinks, ASourceReadFarAheadOfItsOldPlaceAndAgainThereIsLinkedOnce) {
    std::vector<Signal<int>> many;
    for (int i = 0; i < 48; ++i) many.emplace_back(0);
    Signal<int> x(0);
    Memo<int> over_x([x] { return x.get() + 1; });
    int runs = 0, seen = 0;
    const ReactiveKey effect = Effect::create([&] {
        ++runs;
        if (runs == 1) {
            for (const Signal<int>& s : many) (void)s.get();
            seen = x.get() + over_x.get();
        } else {
            seen = x.get() + over_x.get();
            for (const Signal<int>& s : many) (void)s.get();
            seen += x.get();
        }
    });
    std::vector<ReactiveKey> expected{x.key(), over_x.key()};
    for (const Signal<int>& s : many) expected.push_back(s.key());
    for (int value : {1, 2}) {
        x.set(value);
        Runtime::run_turn();
        EXPECT_EQ(seen, 3 * value + 1);
        EXPECT_EQ(sources_of(effect), expected);
        expect_links_agree(effect);
    }
    // One write, one rerun.
    many[5].set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 4);
}

// The effect reads a, then writes b, then reads b. Its last run read b too,
// but a write before this run reads b again must not queue it once more.
TEST_F(RerunLinks, AWriteToASourceNotYetReadAgainDoesNotWakeTheRun) {
    Signal<int> a(0), b(0);
    int runs = 0;
    Effect::create([&] {
        ++runs;
        const int v = a.get();
        if (v > 0) b.set(v);
        (void)b.get();
    });
    a.set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
    // A write after the read reaches it, as a write from the body always did.
    int late_runs = 0;
    Signal<int> c(0);
    Effect::create([&] {
        ++late_runs;
        const int v = c.get();
        if (v == 1) c.set(2);
    });
    c.set(1);
    Runtime::run_turn();
    EXPECT_EQ(late_runs, 3);  // first run, the write of 1, its own write of 2
}

// The same through a memo the run reads after its write, beside another
// reader of the written signal, so that marking meets the memo (whose one
// reader is this run) in the middle of a list.
TEST_F(RerunLinks, AWriteThroughAMemoNotYetReadAgainDoesNotWakeTheRun) {
    Signal<int> a(0), b(0);
    Memo<int> tenfold([b] { return b.get() * 10; });
    Memo<int> other([b] { return b.get() + 1; });
    int runs = 0, other_runs = 0, seen = -1, other_seen = -1;
    ReactiveKey self;
    bool queued_again = false;
    self = Effect::create([&] {
        ++runs;
        const int v = a.get();
        if (v > 0) {
            b.set(v);
            detail::Hold rt;
            queued_again = rt->nodes.at(self).queued;
        }
        seen = tenfold.get();
    });
    Effect::create([&] {
        ++other_runs;
        other_seen = other.get();
    });
    a.set(1);
    Runtime::run_turn();
    EXPECT_FALSE(queued_again);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(other_runs, 2);
    EXPECT_EQ(other_seen, 2);
}

// A memo's run nested in the effect's (an untracked read, so that the memo
// links nothing to the effect) reads b after the effect's run began; then the
// effect writes b. The write wakes the run exactly when the run itself read b
// before it, whichever run read b last.
TEST_F(RerunLinks, AWriteAfterANestedRunReadTheSourceWakesTheRunOnlyIfItReadTheSource) {
    for (const bool read_before : {true, false}) {
        SCOPED_TRACE(read_before ? "read before the write" : "read after the write only");
        // Each case's graph goes with its case: the effect holds its locals.
        const OwnerKey scope = Owner::create();
        set_current_owner(scope);
        Signal<int> a(0), b(0);
        Memo<int> doubled([b] { return b.get() * 2; });
        int runs = 0, recomputed = 0;
        bool wrote = false;
        Effect::create([&] {
            ++runs;
            const int v = a.get();
            if (read_before) (void)b.get();
            if (untrack([&] { return doubled.get(); }) == 2) ++recomputed;
            if (v == 1 && !wrote) {
                wrote = true;
                b.set(5);
            }
            (void)b.get();
        });
        batch([&] {
            a.set(1);
            b.set(1);
        });
        Runtime::run_turn();
        EXPECT_EQ(recomputed, 1);  // the memo's run came inside the effect's
        EXPECT_EQ(runs, read_before ? 3 : 2);
        set_current_owner(Owner::root());
        Owner::dispose(scope);
    }
}

TEST_F(RerunLinks, AMemoDisposingItsOwnOwnerMidComputationFinishesAndKeepsNothing) {
    Signal<int> s(0);
    Signal<int> other(5);
    const OwnerKey scope = Owner::create();
    set_current_owner(scope);
    int computed = 0;
    Memo<int> m([&, scope] {
        ++computed;
        const int v = s.get();
        if (v == 1) Owner::dispose(scope);
        return v + other.get();  // read after the memo's node went
    });
    set_current_owner(Owner::root());
    int seen = -1;
    Effect::create([&] { seen = m.get(); });
    EXPECT_EQ(seen, 5);
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(computed, 2);
    EXPECT_FALSE(Owner::is_alive(scope));
    detail::Hold rt;
    EXPECT_EQ(rt->nodes.get(m.key()), nullptr);
    // No link is left to the memo that went: its reads after the disposal
    // recorded nothing.
    EXPECT_TRUE(rt->nodes.at(other.key()).subscriber_keys().empty());
    EXPECT_TRUE(rt->nodes.at(s.key()).subscriber_keys().empty());
    EXPECT_EQ(rt->runs_in_progress, 0u);
    EXPECT_TRUE(rt->retired.empty());
}

// A source disposed while its reader runs leaves the reader's confirmed
// sources together, so what the run reads afterwards is linked once.
TEST_F(RerunLinks, ASourceDisposedDuringItsReadersRunLeavesConsistentLinks) {
    const OwnerKey inner = Owner::create();
    set_current_owner(inner);
    Signal<int> doomed(0);
    set_current_owner(Owner::root());
    Signal<int> a(0), b(0), go(0);
    ReactiveKey effect;
    int runs = 0;
    effect = Effect::create([&] {
        ++runs;
        (void)a.get();
        (void)doomed.try_get();
        if (go.get() == 1) Owner::dispose(inner);
        (void)b.get();
        (void)a.get();
    });
    EXPECT_EQ(sources_of(effect), (std::vector<ReactiveKey>{a.key(), doomed.key(), go.key(), b.key()}));
    go.set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
    std::vector<ReactiveKey> now = sources_of(effect);
    std::sort(now.begin(), now.end(), [](ReactiveKey x, ReactiveKey y) { return x.index < y.index; });
    std::vector<ReactiveKey> want{a.key(), go.key(), b.key()};
    std::sort(want.begin(), want.end(), [](ReactiveKey x, ReactiveKey y) { return x.index < y.index; });
    EXPECT_EQ(now, want);
    expect_links_agree(effect);
    b.set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 3);
}

}  // namespace

namespace {

// A memo `doomed` under a scope of its own, and a memo `first` of `s`, made
// after it under `reader_owner`, whose recomputation disposes that scope
// once `s` is 1.
struct DisposingSource {
    OwnerKey doomed_scope;
    Memo<int> doomed;
    Memo<int> first;
};
DisposingSource disposing_source(Signal<int> s, OwnerKey reader_owner) {
    const OwnerKey doomed_scope = Owner::create();
    set_current_owner(doomed_scope);
    Memo<int> doomed([s] { return s.get() * 10; });
    set_current_owner(reader_owner);
    Memo<int> first([s, doomed_scope] {
        const int v = s.get();
        if (v == 1) Owner::dispose(doomed_scope);
        return v;
    });
    return {doomed_scope, doomed, first};
}

// Verifying a memo brings its sources up to date one after the other; when
// the first one's recomputation disposes the next one, the verification goes
// on without the link that went instead of following it.
TEST_F(RerunLinks, AVerificationWhoseFirstSourceDisposesTheNextGoesOnWithoutIt) {
    Signal<int> s(0);
    const auto [doomed_scope, doomed, first] = disposing_source(s, owner);
    int computed = 0;
    Memo<int> outer([&, doomed_scope] {
        ++computed;
        return first.get() + (Owner::is_alive(doomed_scope) ? doomed.get() : 100);
    });
    EXPECT_EQ(outer.get(), 0);
    EXPECT_EQ(sources_of(outer.key()), (std::vector<ReactiveKey>{first.key(), doomed.key()}));
    s.set(1);
    EXPECT_EQ(outer.get(), 101);
    EXPECT_EQ(computed, 2);
    EXPECT_EQ(sources_of(outer.key()), std::vector<ReactiveKey>{first.key()});
    expect_links_agree(outer.key());
    expect_links_agree(s.key());
}

// A verification walks the sources of a memo of several sources in turn, as
// deep as the graph goes. A recomputation at the bottom that disposes the
// source a waiting walk above would take next makes that walk start again
// from the front, without the disposed source, at every level.
TEST_F(RerunLinks, WalksWaitingAboveARecomputationThatDisposesTheirNextSourceGoOnWithoutIt) {
    Signal<int> s(0);
    Signal<int> other(5);
    const auto [doomed_scope, doomed, first] = disposing_source(s, owner);
    Memo<int> mid([first, other] { return first.get() + other.get(); });
    Memo<int> outer([mid, doomed, doomed_scope] {
        return mid.get() + (Owner::is_alive(doomed_scope) ? doomed.get() : 100);
    });
    Memo<int> top([outer, other] { return outer.get() + other.get(); });
    EXPECT_EQ(top.get(), 10);
    EXPECT_EQ(sources_of(outer.key()), (std::vector<ReactiveKey>{mid.key(), doomed.key()}));
    s.set(1);
    EXPECT_EQ(top.get(), 111);
    EXPECT_EQ(sources_of(outer.key()), std::vector<ReactiveKey>{mid.key()});
    for (const ReactiveKey key : {top.key(), outer.key(), mid.key(), s.key()}) expect_links_agree(key);
}

// A rerun's read at the place the last run's link holds is confirmed by the
// key of the node that link names. A handle whose node was disposed, read
// where the link names the node now in the same slot, still fails as the
// read of a disposed node.
TEST_F(RerunLinks, AStaleHandleReadWhereTheLinkNamesTheNodeInItsSlotFails) {
    struct Made {
        std::function<int()> stale, fresh;
        ReactiveKey stale_key, fresh_key;
        std::string message;
    };
    struct Case {
        const char* name;
        Made (*make)();
    };
    const Case cases[] = {
        {"a signal",
         [] {
             const OwnerKey scope = Owner::create();
             const Signal<int> stale = with_owner(scope, [] { return Signal<int>(1); });
             Owner::dispose(scope);
             const Signal<int> fresh(2);
             return Made{[stale] { return stale.get(); }, [fresh] { return fresh.get(); }, stale.key(), fresh.key(),
                         "vesk-reactive: read of disposed Signal created at " + format_location(stale.location()) +
                             " (use try_with in closures that can outlive their scope)"};
         }},
        {"a memo",
         [] {
             const OwnerKey scope = Owner::create();
             const Memo<int> stale = with_owner(scope, [] { return Memo<int>([] { return 1; }); });
             Owner::dispose(scope);
             const Memo<int> fresh([] { return 2; });
             return Made{[stale] { return stale.get(); }, [fresh] { return fresh.get(); }, stale.key(), fresh.key(),
                         "vesk-reactive: read of disposed Memo created at " + format_location(stale.location())};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made made = c.make();
        ASSERT_EQ(made.stale_key.index, made.fresh_key.index);  // the slot was reused
        Signal<int> trigger(0);
        bool read_stale = false;
        Memo<int> reader([&] { return trigger.get() + (read_stale ? made.stale() : made.fresh()); });
        EXPECT_EQ(reader.get(), 2);
        EXPECT_EQ(sources_of(reader.key()), (std::vector<ReactiveKey>{trigger.key(), made.fresh_key}));
        read_stale = true;
        trigger.set(1);
        EXPECT_EQ(fatal_message([&] { (void)reader.get(); }), made.message);
        Runtime::recover_after_panic();
    }
}

}  // namespace
