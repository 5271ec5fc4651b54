// Turns: queue order, the per-round re-run cap, the round limit, end-of-round
// work, nested turns and recovery after a contained failure.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/detail/runtime_state.h"
#include "reactive_test_support.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::on_fresh_thread;
using reactive_test::ReadsOnDrop;
using reactive_test::ReactiveTest;

namespace {

using Turns = ReactiveTest;

// Effects of two priorities at three owner depths. Created in this order,
// so creation sequence grows down the table; a turn runs them in
// kOrderedNames' order.
struct OrderCase {
    std::uint8_t priority;
    int depth;
    const char* name;
};
const std::vector<OrderCase> kOrderCases = {
    {1, 0, "normal shallow"},
    {0, 3, "property deep"},
    {0, 1, "property shallow"},
    {1, 0, "normal shallow younger"},
    {0, 1, "property shallow younger"},
};
const std::vector<std::string> kOrderedNames = {"property shallow", "property shallow younger", "property deep",
                                                "normal shallow", "normal shallow younger"};

TEST_F(Turns, QueueRunsByPriorityThenOwnerDepthThenCreation) {
    const std::vector<OrderCase>& cases = kOrderCases;
    Signal<int> s(0);
    std::vector<std::string> order;
    for (const OrderCase& c : cases) {
        OwnerKey at = owner;  // depth 1 below the root
        for (int d = 1; d < c.depth + 1; ++d) at = Owner::child_of(at);
        with_owner(at, [&] {
            create_effect(make_shared_fn<void>([&, name = c.name] {
                              if (s.get() > 0) order.push_back(name);
                          }),
                          c.priority, std::source_location::current());
        });
    }
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(order, kOrderedNames);
}

// The same order for effects that each read a memo of their own over the
// signal, the memos subscribed in the reverse of the effects' creation, so
// that marking reaches the effects out of the queue's order.
TEST_F(Turns, EffectsBehindMemosRunByPriorityThenOwnerDepthThenCreation) {
    const std::vector<OrderCase>& cases = kOrderCases;
    Signal<int> s(0);
    std::vector<Memo<int>> memos;
    for (std::size_t i = 0; i < cases.size(); ++i) memos.emplace_back([s] { return s.get(); });
    for (std::size_t i = cases.size(); i-- > 0;) (void)memos[i].get();
    std::vector<std::string> order;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        OwnerKey at = owner;
        for (int d = 1; d < cases[i].depth + 1; ++d) at = Owner::child_of(at);
        with_owner(at, [&] {
            create_effect(make_shared_fn<void>([&, m = memos[i], name = cases[i].name] {
                              if (m.get() > 0) order.push_back(name);
                          }),
                          cases[i].priority, std::source_location::current());
        });
    }
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(order, kOrderedNames);
}

// Effects over one-value memos of one memo of every signal: a write reaches
// them all, only the effect whose value changed runs, and the ones spared
// are reached again by later writes.
TEST_F(Turns, EffectsOverOneFieldEachRunOnlyForTheFieldThatChanged) {
    constexpr std::size_t kFields = 4;
    std::vector<Signal<int>> signals;
    for (std::size_t k = 0; k < kFields; ++k) signals.emplace_back(static_cast<int>(k));
    Memo<std::vector<int>> all([&signals] {
        std::vector<int> values;
        for (const auto& s : signals) values.push_back(s.get());
        return values;
    });
    std::vector<int> runs(kFields, 0), seen(kFields, -1);
    for (std::size_t k = 0; k < kFields; ++k) {
        Memo<int> field([all, k] { return all.get()[k]; });
        Effect::create([&runs, &seen, field, k] {
            seen[k] = field.get();
            ++runs[k];
        });
    }
    struct Write {
        std::size_t field;
        int value;
    };
    const std::vector<Write> writes = {{1, 10}, {0, 20}, {1, 11}, {3, 30}, {0, 21}, {1, 11}, {2, 40}, {0, 22}};
    std::vector<int> want_runs(kFields, 1), want_seen = {0, 1, 2, 3};
    for (const Write& w : writes) {
        const bool changes = want_seen[w.field] != w.value;
        signals[w.field].set(w.value);
        Runtime::run_turn();
        if (changes) want_runs[w.field] += 1;
        want_seen[w.field] = w.value;
        EXPECT_EQ(runs, want_runs) << "after writing " << w.value << " to field " << w.field;
        EXPECT_EQ(seen, want_seen) << "after writing " << w.value << " to field " << w.field;
    }
}

// The fan-out above with a say in each field's computation: four signals,
// one memo of all of them, and per field a memo and an effect under an owner
// of their own; field 3's computation may hold a value. A write reaches
// every effect; their checks in one take recompute the fields one after
// another.
struct FieldFanOut {
    static constexpr std::size_t kFields = 4;
    explicit FieldFanOut(std::function<void(std::size_t field, int value)> during,
                         std::shared_ptr<void> held_by_field_3 = nullptr)
        : during(std::move(during)), all([this] {
              std::vector<int> values;
              for (const auto& s : signals) values.push_back(s.get());
              return values;
          }) {
        for (std::size_t k = 0; k < kFields; ++k) {
            scopes.push_back(Owner::create());
            with_owner(scopes[k], [&] {
                Memo<int> field([this, k, held = k == 3 ? held_by_field_3 : nullptr] {
                    const int value = all.get()[k];
                    this->during(k, value);
                    return value;
                });
                Effect::create([this, field, k] {
                    seen[k] = field.get();
                    ++runs[k];
                });
            });
        }
    }
    std::function<void(std::size_t, int)> during;
    std::vector<Signal<int>> signals = {Signal<int>(0), Signal<int>(1), Signal<int>(2), Signal<int>(3)};
    Memo<std::vector<int>> all;
    std::vector<OwnerKey> scopes;
    std::vector<int> runs = std::vector<int>(kFields, 0);
    std::vector<int> seen = std::vector<int>(kFields, -1);
};

// After a turn: no run under way, the observer and `owner` back as the turn
// found them, nothing retired left undropped.
void expect_no_run_under_way(OwnerKey owner) {
    detail::Hold rt;
    EXPECT_EQ(rt->runs_in_progress, 0u);
    EXPECT_EQ(rt->top_observer, nullptr);
    EXPECT_EQ(rt->current_owner, owner);
    EXPECT_TRUE(rt->retired.empty());
}

// A write to field 2 checks the four effects in one take: field 0 is
// recomputed with the memo of all, fields 1 and 3 in the take's own steps
// around the rerun of effect 2. Whatever field 3's computation does there,
// the take leaves no run under way and the observer and owner as it found
// them, and what a memo disposed in its own run retired is dropped with the
// runtime free.
TEST_F(Turns, ChecksOfOneTakeLeaveTheRuntimeAsTheyFoundIt) {
    struct Case {
        const char* name;
        bool disposes;  // field 3 disposes its own owner when field 2 is 10
    };
    for (const Case& c : {Case{"equal values", false}, Case{"a field disposing its own owner", true}}) {
        SCOPED_TRACE(c.name);
        Signal<int> probe(7);
        int read_at_drop = 0;
        FieldFanOut fan(
            [&, disposes = c.disposes](std::size_t field, int) {
                if (field == 3 && disposes && fan.signals[2].get_untracked() == 10) Owner::dispose(fan.scopes[3]);
            },
            // Dropped with the runtime free only when retired by its run.
            c.disposes ? std::make_shared<ReadsOnDrop>(ReadsOnDrop{probe, &read_at_drop}) : nullptr);
        ASSERT_EQ(fan.runs, (std::vector<int>{1, 1, 1, 1}));
        read_at_drop = 0;  // the value's first copies have gone meanwhile
        fan.signals[2].set(10);
        Runtime::run_turn();
        EXPECT_EQ(fan.runs, (std::vector<int>{1, 1, 2, 1}));
        EXPECT_EQ(fan.seen, (std::vector<int>{0, 1, 10, 3}));
        expect_no_run_under_way(owner);
        EXPECT_TRUE(detail::Hold()->queue.empty());
        EXPECT_EQ(read_at_drop, c.disposes ? 7 : 0);
        fan.signals[1].set(11);
        fan.signals[3].set(13);
        Runtime::run_turn();
        EXPECT_EQ(fan.runs, (std::vector<int>{1, 2, 2, c.disposes ? 1 : 2}));
        EXPECT_EQ(fan.seen, (std::vector<int>{0, 11, 10, c.disposes ? 3 : 13}));
        for (OwnerKey scope : fan.scopes) Owner::dispose(scope);
    }
}

// Field 1's computation fails in the take's own steps: the turn ends with
// the failure, and no run is left under way, the observer and the owner put
// back as the turn found them.
TEST_F(Turns, AFieldFailingInATakesChecksLeavesNoRunUnderWay) {
    FieldFanOut fan([](std::size_t field, int value) {
        if (field == 1 && value == 21) vesk_process::fatal("field 1 failed");
    });
    fan.signals[2].set(20);
    fan.signals[1].set(21);
    EXPECT_EQ(fatal_message([] { Runtime::run_turn(); }), "field 1 failed");
    EXPECT_EQ(fan.runs, (std::vector<int>{1, 1, 1, 1}));
    expect_no_run_under_way(owner);
    Runtime::recover_after_panic();
    for (OwnerKey scope : fan.scopes) Owner::dispose(scope);
}

TEST_F(Turns, AnEffectFeedingItselfStopsAtTheReRunCapWithOneWarning) {
    Signal<int> s(0);
    int runs = 0;
    const std::source_location created = std::source_location::current();
    const ReactiveKey effect = create_effect(make_shared_fn<void>([&] {
                                                 ++runs;
                                                 const int v = s.get();
                                                 if (v > 0) s.set(v + 1);
                                             }),
                                             1, created);
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 1 + 100);
    const auto records = logs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, vesk_process::Level::Warn);
    EXPECT_EQ(records[0].target, "vesk_reactive");
    EXPECT_EQ(records[0].message,
              "vesk-reactive: effect created at " + format_location(created) +
                  " exceeded the re-run cap; skipping it for the rest of this drain (the next "
                  "source write re-arms it)");
    {
        detail::Hold rt;
        EXPECT_FALSE(rt->nodes.at(effect).queued);
        EXPECT_EQ(rt->nodes.at(effect).state, NodeState::Clean);
    }
    // Re-armed by the next write.
    s.set(-5);
    Runtime::run_turn();
    EXPECT_EQ(runs, 102);
}

TEST_F(Turns, HooksThatKeepQueuingStopAfterEightRoundsWithAWarning) {
    on_fresh_thread([] {
        Signal<int> s(0);
        int effect_runs = 0, hook_calls = 0;
        Effect::create([&] {
            ++effect_runs;
            s.get();
        });
        Runtime::add_turn_end_hook([&] {
            ++hook_calls;
            s.set(s.get_untracked() + 1);
        });
        reactive_test::capture_logger().take();
        s.set(1);
        Runtime::run_turn();
        EXPECT_EQ(hook_calls, 8);
        EXPECT_EQ(effect_runs, 1 + 8);
        const auto records = reactive_test::capture_logger().take();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message,
                  "vesk-reactive: turn-end callbacks still scheduling work after 8 rounds; "
                  "deferring the rest to the next turn");
        {
            detail::Hold rt;
            EXPECT_FALSE(rt->draining);
            EXPECT_EQ(rt->queue.size(), 1u);  // still queued for the next turn
        }
        Runtime::run_turn();
        EXPECT_EQ(effect_runs, 1 + 8 + 8);
    });
}

TEST_F(Turns, AHookWriteRunsASecondRoundAndAlsoAsksForALaterTurn) {
    on_fresh_thread([] {
        int scheduled = 0;
        Runtime::install_turn_scheduler([&] { ++scheduled; });
        Signal<int> trigger(0), fed(0);
        std::vector<int> seen;
        Effect::create([&] { seen.push_back(fed.get()); });
        Effect::create([&] { trigger.get(); });
        bool fed_once = false;
        Runtime::add_turn_end_hook([&] {
            if (!fed_once && trigger.get_untracked() == 1) {
                fed_once = true;
                fed.set(7);
            }
        });
        trigger.set(1);
        EXPECT_EQ(scheduled, 1);
        Runtime::run_turn();
        EXPECT_EQ(seen, (std::vector<int>{0, 7}));
        EXPECT_EQ(scheduled, 2);  // the hook's write asked for a later turn
        Runtime::run_turn();      // which finds nothing to do
        EXPECT_EQ(seen, (std::vector<int>{0, 7}));
    });
}

// A write asks the scheduler for a turn; a scheduler that installs another
// from inside its call finishes that call with what it holds (the sanitizer
// build sees a use after free otherwise), and the next request goes to the
// new one. With none installed a write asks nobody.
TEST_F(Turns, ASchedulerReplacedDuringItsOwnCallFinishesIt) {
    on_fresh_thread([] {
        Signal<int> s(0);
        s.set(1);  // no scheduler yet
        Runtime::run_turn();
        std::vector<std::string> calls;
        auto name = std::make_shared<std::string>("first");
        Runtime::install_turn_scheduler([&calls, name] {
            Runtime::install_turn_scheduler([&calls] { calls.push_back("second"); });
            calls.push_back(*name);
        });
        name.reset();  // the scheduler holds the only reference
        s.set(2);
        Runtime::run_turn();
        s.set(3);
        EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    });
}

TEST_F(Turns, RunTurnInsideAnEffectReturnsAtOnce) {
    Signal<int> a(0), b(0);
    std::vector<std::string> order;
    Effect::create([&] {
        if (a.get() == 0) return;
        order.push_back("a begins");
        b.set(1);
        Runtime::run_turn();  // nested: does nothing
        order.push_back("a ends");
    });
    Effect::create([&] {
        if (b.get() == 1) order.push_back("b");
    });
    a.set(1);
    Runtime::run_turn();
    EXPECT_EQ(order, (std::vector<std::string>{"a begins", "a ends", "b"}));
}

TEST_F(Turns, RunTurnNowInsideABatchRunsTheQueueAndKeepsTheDepth) {
    Signal<int> s(0);
    int runs = 0;
    Effect::create([&] { runs += s.get() >= 0 ? 1 : 0; });
    batch([&] {
        batch([&] {
            s.set(1);
            Runtime::run_turn_now();
            EXPECT_EQ(runs, 2);
            detail::Hold rt;
            EXPECT_EQ(rt->batch_depth, 2u);
        });
    });
    EXPECT_EQ(runs, 2);
}

TEST_F(Turns, DeferredWorkRunsAtTheEndOfTheFirstRoundInsideABatch) {
    std::vector<std::string> order;
    auto now = run_or_defer_to_turn_end([&] { order.push_back("outside"); });
    ASSERT_TRUE(now.has_value());  // handed back, nothing kept
    {
        detail::Hold rt;
        EXPECT_TRUE(rt->turn_end_callbacks.empty());
    }
    (*now)();
    Signal<int> s(0);
    Effect::create([&] {
        if (s.get() == 1) order.push_back("effect");
    });
    batch([&] {
        auto kept = run_or_defer_to_turn_end([&] { order.push_back("deferred"); });
        EXPECT_FALSE(kept.has_value());
        s.set(1);
        order.push_back("batch body");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"outside", "batch body", "effect", "deferred"}));
}

TEST_F(Turns, DeferredWorkInsideAnEffectWaitsForTheEndOfTheRound) {
    Signal<int> s(0);
    std::vector<std::string> order;
    Effect::create([&] {
        if (s.get() == 0) return;
        auto now = run_or_defer_to_turn_end([&] { order.push_back("deferred"); });
        EXPECT_FALSE(now.has_value());
        order.push_back("first");
    });
    Effect::create([&] {
        if (s.get() == 1) order.push_back("second");
    });
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "deferred"}));
}

TEST_F(Turns, ACheckEffectWhoseMemosRecomputeEqualIsNotRun) {
    Signal<int> s(2);
    Memo<bool> even([s] { return s.get() % 2 == 0; });
    int runs = 0;
    const ReactiveKey effect = Effect::create([&] { ++runs; even.get(); });
    std::uint64_t verified;
    {
        detail::Hold rt;
        verified = rt->nodes.at(effect).verified_clock;
    }
    s.set(4);
    Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    detail::Hold rt;
    EXPECT_EQ(rt->nodes.at(effect).verified_clock, verified);
    EXPECT_EQ(rt->nodes.at(effect).state, NodeState::Clean);
}

// The re-run cap on an effect that reads the signal it feeds through one
// memo or a chain of two, which the effect's last write left marked: the
// next write still re-arms the effect.
TEST_F(Turns, AnEffectCappedBehindMemosIsReArmedByTheNextWrite) {
    for (const bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "a chain of two memos" : "one memo");
        const OwnerKey scope = Owner::create();
        set_current_owner(scope);
        Signal<int> s(0);
        Memo<int> first([&] { return s.get(); });
        Memo<int> second([&] { return first.get(); });
        int runs = 0;
        Effect::create([&] {
            ++runs;
            const int v = chain ? second.get() : first.get();
            if (v > 0) s.set(v + 1);
        });
        s.set(1);
        Runtime::run_turn();
        EXPECT_EQ(runs, 1 + 100);
        EXPECT_EQ(logs().size(), 1u);
        s.set(-5);
        Runtime::run_turn();
        EXPECT_EQ(runs, 102);
        set_current_owner(owner);
        Owner::dispose(scope);
    }
}

TEST_F(Turns, RecoveryAfterAContainedFailureLetsTheNextWriteStartACleanTurn) {
    Signal<int> s(0);
    int waiting_runs = 0;
    Effect::create([&] {
        if (s.get() == 1) vesk_process::fatal("body failed");
    });
    const ReactiveKey waiting = Effect::create([&] { ++waiting_runs; s.get(); });
    batch([&] {
        auto kept = run_or_defer_to_turn_end([] { ADD_FAILURE() << "dropped by recovery"; });
        EXPECT_FALSE(kept.has_value());
        EXPECT_EQ(fatal_message([&] {
                      batch([&] {
                          s.set(1);
                          Runtime::run_turn_now();
                      });
                  }),
                  "body failed");
    });
    {
        detail::Hold rt;
        EXPECT_TRUE(rt->draining);  // the failure left the drain interrupted
    }
    Runtime::recover_after_panic();
    {
        detail::Hold rt;
        EXPECT_FALSE(rt->draining);
        EXPECT_FALSE(rt->turn_requested);
        EXPECT_EQ(rt->batch_depth, 0u);
        EXPECT_TRUE(rt->queue.empty());
        EXPECT_TRUE(rt->turn_end_callbacks.empty());
        EXPECT_TRUE(rt->observers.empty());
        EXPECT_EQ(rt->current_owner, rt->root_owner);
        EXPECT_FALSE(rt->nodes.at(waiting).queued);
        EXPECT_EQ(rt->nodes.at(waiting).state, NodeState::Clean);
    }
    EXPECT_EQ(waiting_runs, 1);  // it was queued behind the failing one
    s.set(2);
    EXPECT_EQ(scheduled_turns, 1);
    Runtime::run_turn();
    EXPECT_EQ(waiting_runs, 2);
}

// An effect reads a signal through a chain of memos, and a write's turn
// fails before the effect ran: in an effect queued before it, or in a memo
// of the chain as the effect checks it. The failure leaves memos marked and
// out of date (the first at the write's own level, the rest at a lower one;
// or the first brought up to date and its reader marked), and the effect
// reset: the next writes must still reach it. A second reader of the signal,
// linked after the chain, makes marking find the chain's reader from a
// memo in the middle of the signal's readers.
TEST_F(Turns, RecoveryLetsTheNextWriteReachAnEffectBehindMemosTheFailureLeftMarked) {
    enum class Failing { EffectBefore, FirstMemo, SecondMemo };
    const struct {
        Failing failing;
        const char* name;
    } cases[] = {{Failing::EffectBefore, "an effect queued before it fails"},
                 {Failing::FirstMemo, "the first memo fails"},
                 {Failing::SecondMemo, "the second memo fails"}};
    for (const auto& [failing, name] : cases) {
        SCOPED_TRACE(name);
        const OwnerKey scope = Owner::create();
        set_current_owner(scope);
        Signal<int> s(0);
        Effect::create([&] {
            if (s.get() == 1 && failing == Failing::EffectBefore) vesk_process::fatal("failed");
        });
        Memo<int> first([&] {
            if (s.get() == 1 && failing == Failing::FirstMemo) vesk_process::fatal("failed");
            return s.get() + 1;
        });
        Memo<int> second([&] {
            const int value = first.get() + 1;
            if (value == 2 + 1 && failing == Failing::SecondMemo) vesk_process::fatal("failed");
            return value;
        });
        Memo<int> third([&] { return second.get() + 1; });
        int runs = 0;
        int seen = 0;
        Effect::create([&] {
            ++runs;
            seen = second.get() + third.get();
        });
        int other_runs = 0;
        Effect::create([&] {
            (void)s.get();
            ++other_runs;
        });
        ASSERT_EQ(seen, 2 + 3);
        s.set(1);
        EXPECT_EQ(fatal_message([] { Runtime::run_turn(); }), "failed");
        Runtime::recover_after_panic();
        EXPECT_EQ(runs, 1);
        for (int value : {2, 3}) {
            s.set(value);
            Runtime::run_turn();
            EXPECT_EQ(seen, (value + 2) + (value + 3)) << "after writing " << value;
        }
        EXPECT_EQ(runs, 3);
        EXPECT_EQ(other_runs, 3);
        set_current_owner(owner);
        Owner::dispose(scope);
    }
}

TEST_F(Turns, AFailureOfTheOnlyQueuedEffectLeavesTheRuntimeUsable) {
    // A turn of one queued effect runs it from the hold that begins the turn;
    // its failure must still release the runtime and finish the run.
    Signal<int> s(0);
    Signal<int> other(0);
    int runs = 0;
    int other_runs = 0;
    Effect::create([&] {
        ++runs;
        if (s.get() == 1) vesk_process::fatal("body failed");
    });
    Effect::create([&] {
        ++other_runs;
        other.get();
    });
    s.set(1);
    EXPECT_EQ(fatal_message([] { Runtime::run_turn(); }), "body failed");
    {
        detail::Hold rt;
        EXPECT_TRUE(rt->observers.empty());
        EXPECT_EQ(rt->runs_in_progress, 0u);
    }
    Runtime::recover_after_panic();
    other.set(1);
    Runtime::run_turn();
    EXPECT_EQ(other_runs, 2);
    s.set(2);
    Runtime::run_turn();
    EXPECT_EQ(runs, 3);  // still linked to its source after the failure
    {
        detail::Hold rt;
        EXPECT_FALSE(rt->draining);
        EXPECT_TRUE(rt->queue.empty());
    }
}

TEST_F(Turns, AStaleQueueEntryIsSkippedSilently) {
    Signal<int> s(0);
    const OwnerKey scope = Owner::create();
    int runs = 0;
    with_owner(scope, [&] { Effect::create([&] { ++runs; s.get(); }); });
    s.set(1);
    Owner::dispose(scope);
    Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(logs().empty());
}

// A turn of one queued key runs the effect that key names, also when the
// last write that queued a lone reader queued another effect: here a write
// of a signal with two readers queues the one effect among them.
TEST_F(Turns, ATurnOfOneQueuedEffectRunsTheEffectItsKeyNames) {
    Signal<int> s(0), t(0);
    int lone_runs = 0, other_runs = 0;
    Effect::create([&] {
        ++lone_runs;
        s.get();
    });
    Memo<int> beside([t] { return t.get(); });
    (void)beside.get();
    Effect::create([&] {
        ++other_runs;
        t.get();
    });
    s.set(1);
    Runtime::run_turn();
    t.set(1);
    {
        detail::Hold rt;
        ASSERT_EQ(rt->queue.size(), 1u);
    }
    Runtime::run_turn();
    EXPECT_EQ(lone_runs, 2);
    EXPECT_EQ(other_runs, 2);
}

// A turn run while a frame of the observer stack is on top (by hand, inside
// a reader's scope) leaves that frame on top: a read after it still counts
// as the frame's node's, whether the turn's effect reran alone or behind a
// memo.
TEST_F(Turns, ATurnUnderAnObserverFrameLeavesTheFrameOnTop) {
    for (const bool behind_memo : {false, true}) {
        SCOPED_TRACE(behind_memo ? "behind a memo" : "alone");
        Signal<int> s(0), read_after(0);
        Memo<int> middle([s] { return s.get(); });
        int runs = 0, reader_runs = 0;
        Effect::create([&] {
            ++runs;
            (void)(behind_memo ? middle.get() : s.get());
        });
        const ReactiveKey reader = Effect::create([&] { ++reader_runs; });
        {
            detail::ObserverFrame frame(reader);
            s.set(1);
            Runtime::run_turn();
            (void)read_after.get();
        }
        EXPECT_EQ(runs, 2);
        read_after.set(1);
        Runtime::run_turn();
        EXPECT_EQ(reader_runs, 2);
    }
}

}  // namespace
