// Changes made to the graph while the runtime is working on it: effects that
// create, dispose and write during a drain, cleanups that use the runtime,
// nested turns from turn-end work, and silence on equal values everywhere.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/detail/runtime_state.h"
#include "reactive_test_support.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::on_fresh_thread;
using reactive_test::ReadsOnDrop;
using reactive_test::ReactiveTest;

namespace {

using Reentrancy = ReactiveTest;

TEST_F(Reentrancy, AnEffectDisposingAQueuedSiblingSkipsIt) {
    Signal<int> s(0);
    const OwnerKey sibling_scope = Owner::create();
    std::vector<std::string> log;
    Effect::create([&] {
        if (s.get() == 1) {
            log.push_back("first disposes");
            Owner::dispose(sibling_scope);
        }
    });
    with_owner(sibling_scope, [&] {
        Effect::create([&] {
            if (s.get() == 1) log.push_back("sibling ran");
        });
    });
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(log, std::vector<std::string>{"first disposes"});
}

TEST_F(Reentrancy, AnEffectCreatedDuringADrainRunsOnceAndJoinsLaterTurns) {
    Signal<int> s(0);
    std::vector<std::string> log;
    const OwnerKey late_scope = Owner::create();
    Effect::create([&] {
        if (s.get() == 1) {
            with_owner(late_scope, [&] {
                Effect::create([&] { log.push_back("late saw " + std::to_string(s.get())); });
            });
        }
    });
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(log, std::vector<std::string>{"late saw 1"});
    s.set(2);
    Runtime::run_turn();
    EXPECT_EQ(log, (std::vector<std::string>{"late saw 1", "late saw 2"}));
}

TEST_F(Reentrancy, AWriteInsideAnEffectReachesEffectsLaterInTheSameDrain) {
    Signal<int> input(0), derived(0);
    std::vector<std::string> log;
    Effect::create([&] { log.push_back("reader saw " + std::to_string(derived.get())); });
    Effect::create([&] { derived.set(input.get() * 10); });
    Runtime::run_turn();  // the writer's first run wrote 0
    log.clear();
    const int scheduled_before = scheduled_turns;
    input.set(1);
    Runtime::run_turn();
    EXPECT_EQ(log, std::vector<std::string>{"reader saw 10"});
    EXPECT_EQ(scheduled_turns, scheduled_before + 1);  // the write inside the drain asked for none
}

TEST_F(Reentrancy, CleanupsMayUseTheRuntime) {
    Signal<int> notified(0);
    int runs = 0;
    Effect::create([&] { notified.get(); ++runs; });
    const OwnerKey scope = Owner::create();
    on_cleanup(scope, [&] {
        Signal<int> made_in_cleanup(5);
        notified.set(made_in_cleanup.get());
        const OwnerKey other = Owner::create();
        Owner::dispose(other);
    });
    Owner::dispose(scope);
    EXPECT_EQ(scheduled_turns, 1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
}

TEST_F(Reentrancy, ABatchEndingInsideAHookRunsANestedTurn) {
    on_fresh_thread([] {
        Signal<int> s(0), t(0);
        std::vector<std::string> log;
        Effect::create([&] {
            if (t.get() == 1) log.push_back("effect of the nested turn");
        });
        bool done = false;
        Runtime::add_turn_end_hook([&] {
            if (done || s.get_untracked() != 1) return;
            done = true;
            batch([&] { t.set(1); });  // not draining here: the batch runs a turn
            log.push_back("hook after batch");
        });
        Effect::create([&] { s.get(); });
        s.set(1);
        Runtime::run_turn();
        EXPECT_EQ(log, (std::vector<std::string>{"effect of the nested turn", "hook after batch"}));
    });
}

TEST_F(Reentrancy, APropertyEffectRunAgainInsideItsOwnApplyFindsItsCellFree) {
    Signal<int> s(0);
    std::vector<int> applied;
    property_effect([s] { return s.get(); },
                    [&](int v) {
                        applied.push_back(v);
                        if (v == 1) batch([&] { s.set(2); });  // ends with a turn that reruns it
                    });
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(applied, (std::vector<int>{0, 1, 2}));
}

TEST_F(Reentrancy, MemoReadInsideAnotherMemosComputation) {
    Signal<int> s(1);
    int inner_runs = 0;
    Memo<int> outer([&] {
        Memo<int> inner([&] { ++inner_runs; return s.get() * 2; });  // owned by outer's owner
        return inner.get() + 1;
    });
    EXPECT_EQ(outer.get(), 3);
    s.set(2);
    EXPECT_EQ(outer.get(), 5);
    // The old inner memo is verified (and recomputes), then the outer one
    // recomputes and makes a new inner memo: the old one stays with the owner.
    EXPECT_EQ(inner_runs, 3);
}

// An equal value is silence, for every way a value reaches dependants.
TEST_F(Reentrancy, AnEqualValueWakesNothing) {
    struct Case {
        const char* name;
        std::function<void(Signal<int>, std::function<void()>)> wire;
    };
    const std::vector<Case> cases = {
        {"Signal::set_if_changed",
         [](Signal<int> s, std::function<void()> count) {
             Effect::create([s, count] { s.get(); count(); });
             s.set_if_changed(s.get_untracked());
         }},
        {"Memo recomputing an equal value",
         [](Signal<int> s, std::function<void()> count) {
             Memo<bool> positive([s] { return s.get() > 0; });
             Effect::create([positive, count] { positive.get(); count(); });
             s.set(s.get_untracked() + 1);
         }},
        {"Binding::set_if_changed",
         [](Signal<int> s, std::function<void()> count) {
             auto binding = Binding<int>::from_signal(s);
             Effect::create([binding, count] { binding.get(); count(); });
             binding.set_if_changed(s.get_untracked());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signal<int> s(1);
        int runs = 0;
        c.wire(s, [&runs] { ++runs; });
        Runtime::run_turn();
        EXPECT_EQ(runs, 1);
    }
    // And a property effect applies nothing for an equal value.
    Signal<int> s(1);
    int applies = 0;
    property_effect([s] { return s.get() > 0; }, [&](bool) { ++applies; });
    s.set(2);
    Runtime::run_turn();
    EXPECT_EQ(applies, 1);
}

}  // namespace

namespace {

// A source's computation disposes the owner of the memo being verified: the
// verification stops quietly and the read reports the disposed memo.
TEST_F(Reentrancy, AMemoWhoseOwnerGoesDuringItsVerification) {
    Signal<int> s(0);
    const OwnerKey scope = Owner::create();
    Memo<int> inner([&] {
        if (s.get() == 1) Owner::dispose(scope);
        return s.get();
    });
    Memo<int> outer = with_owner(scope, [&] { return Memo<int>([inner] { return inner.get() + 1; }); });
    EXPECT_EQ(outer.get(), 1);
    s.set(1);
    const std::string message = reactive_test::fatal_message([&] { outer.get(); });
    EXPECT_EQ(message, "vesk-reactive: read of disposed Memo created at " + format_location(outer.location()));
    EXPECT_EQ(inner.get(), 1);
}

}  // namespace

namespace {

// A memo reached by a verification disposes its own owner while it
// recomputes: what its computation captured is dropped once the runtime is
// free again, so a destructor that reads a signal works.
TEST_F(Reentrancy, AComputationRetiredDuringAVerificationIsDroppedWithTheRuntimeFree) {
    Signal<int> s(0);
    Signal<int> probe(7);
    int read_at_drop = 0;
    const OwnerKey scope = Owner::create();
    Memo<int> inner = with_owner(scope, [&] {
        return Memo<int>([&s, scope, guard = std::make_shared<ReadsOnDrop>(ReadsOnDrop{probe, &read_at_drop})] {
            if (s.get() == 1) Owner::dispose(scope);
            return 0;
        });
    });
    Memo<int> outer([inner] { return inner.get() + 1; });
    int runs = 0;
    Effect::create([&] {
        (void)outer.get();
        ++runs;
    });
    read_at_drop = 0;  // the capture's first copy has gone meanwhile
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(read_at_drop, 7);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(outer.get(), 1);
}

}  // namespace

namespace {

// A nested run disposes the observer it runs under (the outer node's owner
// goes): the outer body or computation goes on reading, and those reads
// link nothing to the disposed node, so a later write reaches nothing.
TEST_F(Reentrancy, ReadsAfterANestedRunDisposedTheObserverLinkNothing) {
    for (const bool outer_is_effect : {true, false}) {
        SCOPED_TRACE(outer_is_effect ? "an effect's body" : "a memo's computation");
        Signal<int> trigger(0), later(0);
        const OwnerKey scope = Owner::create();
        Memo<int> killer([&] {
            if (trigger.get() == 1) Owner::dispose(scope);
            return trigger.get();
        });
        int outer_runs = 0;
        // The outer node reads the signal itself first, so that a write makes
        // it dirty and the killer recomputes inside its run, not before it.
        auto body = [&] {
            ++outer_runs;
            const int t = trigger.get();
            return t + killer.get() + later.get();
        };
        std::optional<Memo<int>> outer_memo;
        with_owner(scope, [&] {
            if (outer_is_effect) {
                Effect::create([body] { (void)body(); });
            } else {
                outer_memo.emplace(body);
            }
        });
        if (outer_memo) {
            EXPECT_EQ(outer_memo->get(), 0);
        }
        EXPECT_EQ(outer_runs, 1);
        trigger.set(1);
        if (outer_is_effect) {
            Runtime::run_turn();
        } else {
            EXPECT_EQ(reactive_test::fatal_message([&] { (void)outer_memo->get(); }),
                      "vesk-reactive: read of disposed Memo created at " + format_location(outer_memo->location()));
        }
        EXPECT_EQ(outer_runs, 2);
        {
            detail::Hold rt;
            EXPECT_TRUE(rt->nodes.at(later.key()).subscriber_keys().empty());
        }
        later.set(5);
        Runtime::run_turn();
        EXPECT_EQ(outer_runs, 2);
    }
}

// A memo's computation fails inside an effect's run and the body goes on:
// the run that unwound gives the effect back its tracking, so what the body
// reads afterwards still reruns it.
TEST_F(Reentrancy, AFailedNestedRunGivesTheObserverBackItsTracking) {
    Signal<int> trigger(0), later(0);
    Memo<int> failing([&] {
        if (trigger.get() == 1) vesk_process::fatal("the computation failed");
        return 0;
    });
    int runs = 0, seen = -1;
    std::vector<std::string> failures;
    Effect::create([&] {
        ++runs;
        (void)trigger.get();  // read first: a write makes the effect dirty
        try {
            (void)failing.get();
        } catch (const vesk_process::FatalError& e) {
            failures.emplace_back(e.what());
        }
        seen = later.get();
    });
    trigger.set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(failures, std::vector<std::string>{"the computation failed"});
    later.set(5);
    Runtime::run_turn();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(seen, 5);
}

}  // namespace

namespace {

// An effect disposes a queued sibling and makes a new effect, which takes
// the sibling's slot, then dirties it: the sibling's stale entry runs
// nothing, and the new effect runs at its own place, after the effects
// queued before it.
TEST_F(Reentrancy, AStaleQueueEntryDoesNotRunTheNodeNowInItsSlot) {
    Signal<int> s(0), x(0);
    std::vector<std::string> log;
    // Owners of one depth, so that the queue runs the three in creation order.
    const OwnerKey kept = Owner::create();
    const OwnerKey doomed = Owner::create();
    with_owner(kept, [&] {
        Effect::create([&] {
            if (s.get() == 0) return;
            Owner::dispose(doomed);
            Effect::create([&] {
                (void)x.get();
                log.emplace_back("new");
            });
            x.set(x.get_untracked() + 1);
        });
    });
    with_owner(doomed, [&] {
        Effect::create([&] {
            (void)s.get();
            log.emplace_back("sibling");
        });
    });
    with_owner(kept, [&] {
        Effect::create([&] {
            if (s.get() != 0) log.emplace_back("after");
        });
    });
    log.clear();
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(log, (std::vector<std::string>{"new", "after", "new"}));
}

}  // namespace
