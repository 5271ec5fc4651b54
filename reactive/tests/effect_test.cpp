// Effects and the three body wrappers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
using reactive_test::ReactiveTest;

namespace {

using Effects = ReactiveTest;

// Reads the priority stored on the node, which is what a wrapper really passed on and not what its
// caller asked for.
std::uint8_t priority_of(ReactiveKey key) {
    detail::Hold rt;
    return rt->nodes.at(key).priority;
}

// A batch puts off reruns, not the first run: the count is already 1 inside the body, and the end
// of the batch does not run the effect again.
TEST_F(Effects, TheFirstRunIsImmediateEvenInsideABatch) {
    int runs = 0;
    batch([&] {
        Effect::create([&] { ++runs; });
        EXPECT_EQ(runs, 1);
    });
    EXPECT_EQ(runs, 1);
}

TEST_F(Effects, WrappersCarryTheirPriorities) {
    Signal<int> s(0);
    EXPECT_EQ(priority_of(Effect::create([] {})), kNormalPriority);
    EXPECT_EQ(priority_of(watch_effect([s] { return s.get(); }, [](int) {})), kNormalPriority);
    EXPECT_EQ(priority_of(property_effect([s] { return s.get(); }, [](int) {})), kPropertyPriority);
    // The seed 0 equals the signal's value, so nothing is applied here; the priority is the same
    // as in the unseeded form.
    EXPECT_EQ(priority_of(property_effect_from(0, [s] { return s.get(); }, [](int) {})), kPropertyPriority);
}

TEST_F(Effects, BindingsTakeAPriorityAndTheReactingFormAppliesEveryRun) {
    Signal<int> source(1);
    std::vector<std::string> order;
    const auto rows = property_effect(
        EffectPriority{kNormalPriority}, [&] { return source.get(); },
        [&](int v) { order.push_back("row " + std::to_string(v)); });
    // The seed 1 matches the source, so the first run only subscribes. This is why no "seeded 1"
    // appears in the first expected order.
    const auto seeded = property_effect_from(
        EffectPriority{kNormalPriority}, 1, [&] { return source.get(); },
        [&](int v) { order.push_back("seeded " + std::to_string(v)); });
    const auto props = property_effect([&] { return source.get(); },
                                       [&](int v) { order.push_back("prop " + std::to_string(v)); });
    // Reduces the source to its parity, so 1 and 3 both give 1. That separates this form, which
    // applies on every run, from the ones that compare values.
    const auto camera = reacting_effect(
        EffectPriority{kNormalPriority}, [&] { return source.get() % 2; },
        [&](int v) { order.push_back("camera " + std::to_string(v)); });
    EXPECT_EQ(priority_of(rows), kNormalPriority);
    EXPECT_EQ(priority_of(seeded), kNormalPriority);
    EXPECT_EQ(priority_of(props), kPropertyPriority);
    EXPECT_EQ(priority_of(camera), kNormalPriority);
    EXPECT_EQ(order, (std::vector<std::string>{"row 1", "prop 1", "camera 1"}));
    order.clear();
    source.set(3);  // camera's value stays 1: applied again all the same
    Runtime::run_turn();
    EXPECT_EQ(order.front(), "prop 3");  // priority 0 first
    // The four entries are "prop 3", "row 3", "seeded 3" and "camera 1". Only the property entry
    // has its place checked; the order among the three normal ones is left open.
    EXPECT_EQ(order.size(), 4u);
    EXPECT_NE(std::find(order.begin(), order.end(), "camera 1"), order.end());
    EXPECT_NE(std::find(order.begin(), order.end(), "seeded 3"), order.end());
}

TEST_F(Effects, PropertyEffectAppliesOnlyChangedValues) {
    Signal<std::string> text("a");
    std::vector<std::string> applied;
    property_effect([text] { return text.get(); }, [&](const std::string& v) { applied.push_back(v); });
    EXPECT_EQ(applied, std::vector<std::string>{"a"});
    // A plain set wakes the effect even when the value is equal. The comparison with the last
    // applied value is what keeps apply from being called.
    text.set("a");
    Runtime::run_turn();
    EXPECT_EQ(applied, std::vector<std::string>{"a"});
    text.set("b");
    Runtime::run_turn();
    EXPECT_EQ(applied, (std::vector<std::string>{"a", "b"}));
}

// The seed stands for a value the target already has. The first run still computes, because that
// read is what subscribes the effect.
TEST_F(Effects, SeededPropertyEffectAppliesNothingUntilTheValueDiffers) {
    Signal<double> value(3.0);
    int computes = 0;
    std::vector<double> applied;
    property_effect_from(
        3.0, [&] { ++computes; return value.get(); }, [&](double v) { applied.push_back(v); });
    EXPECT_TRUE(applied.empty());
    value.set(3.0);
    Runtime::run_turn();
    EXPECT_EQ(computes, 2);  // it reran, subscribed by its first run
    EXPECT_TRUE(applied.empty());
    value.set(4.0);
    Runtime::run_turn();
    EXPECT_EQ(applied, std::vector<double>{4.0});
}

TEST_F(Effects, PropertyEffectEqualityOfFloats) {
    struct Case {
        const char* name;
        double first;
        double second;
        // Counts the apply of the first run too, so 1 means the second value was skipped and 2
        // means it was applied.
        int applies;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The comparison follows ==: NaN differs from itself and is applied again, while 0.0 and -0.0
    // are equal and the sign change is not applied.
    const std::vector<Case> cases = {
        {"NaN is applied on every run", nan, nan, 2},
        {"0.0 to -0.0 applies nothing", 0.0, -0.0, 1},
        {"an equal value applies nothing", 1.5, 1.5, 1},
        {"a new value applies", 1.5, 2.5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signal<double> value(c.first);
        int applies = 0;
        property_effect([value] { return value.get(); }, [&](double) { ++applies; });
        value.set(c.second);
        Runtime::run_turn();
        EXPECT_EQ(applies, c.applies);
    }
}

TEST_F(Effects, ApplyRunsUntracked) {
    Signal<int> computed(0), read_in_apply(0);
    int applies = 0;
    property_effect([computed] { return computed.get(); },
                    [&](int) {
                        // A tracked read here would subscribe the effect to a signal its compute
                        // function never uses, and the write below would then apply a second time.
                        read_in_apply.get();
                        ++applies;
                    });
    read_in_apply.set(1);
    Runtime::run_turn();
    EXPECT_EQ(applies, 1);
}

// The value seen by the first run is never handed on. Afterwards there is no comparison, so
// setting 1 over 1 is handled just like the change to 2.
TEST_F(Effects, WatcherActsOnEveryChangeAfterTheFirstRun) {
    Signal<int> s(1);
    std::vector<int> handled;
    watch_effect([s] { return s.get(); }, [&](int v) { handled.push_back(v); });
    EXPECT_TRUE(handled.empty());
    s.set(1);  // equal, still handled
    Runtime::run_turn();
    s.set(2);
    Runtime::run_turn();
    EXPECT_EQ(handled, (std::vector<int>{1, 2}));
}

TEST_F(Effects, AnEffectCreatedInsideAnotherBelongsToTheOuterOwner) {
    Signal<int> s(0);
    int inner_runs = 0;
    const OwnerKey scope = Owner::create();
    with_owner(scope, [&] {
        Effect::create([&] {
            s.get();
            Effect::create([&] { ++inner_runs; });
        });
    });
    s.set(1);
    Runtime::run_turn();
    s.set(2);
    Runtime::run_turn();
    // One inner effect is created by each of the outer's three runs: the first, and those after
    // the writes of 1 and 2. The inner ones read nothing, so they run once each.
    EXPECT_EQ(inner_runs, 3);
    {
        detail::Hold rt;
        // Reruns do not dispose what earlier runs created. The inner effects pile up in scope
        // until the scope itself goes.
        EXPECT_EQ(rt->owners.at(scope).nodes.size(), 4u);  // the outer and three inner
    }
    Owner::dispose(scope);
}

TEST_F(Effects, AnEffectWhoseOwnerIsDisposedBeforeItsRerunDoesNotRun) {
    Signal<int> s(0);
    const OwnerKey scope = Owner::create();
    int runs = 0;
    with_owner(scope, [&] { Effect::create([&] { s.get(); ++runs; }); });
    s.set(1);
    // The write has already queued the effect, so the turn meets work for a node that is gone. It
    // must pass over it without a run or a log line.
    Owner::dispose(scope);
    Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(logs().empty());
}

TEST_F(Effects, AWriteFromApplyToItsOwnSourceSettles) {
    Signal<int> s(0);
    std::vector<int> applied;
    // The cap ends the loop. Applying 3 writes 4, the next compute gives min(4, 3) = 3, which
    // equals the last applied value, so nothing more is written.
    property_effect([s] { return std::min(s.get(), 3); },
                    [&](int v) {
                        applied.push_back(v);
                        // The first of these writes comes from the effect's own first run, before
                        // any turn, so it has to queue a rerun of an effect that is still running.
                        s.set(v + 1);
                    });
    Runtime::run_turn();
    EXPECT_EQ(applied, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(logs().empty());
}

TEST_F(Effects, DisposingItsOwnOwnerFromTheBodyLetsTheBodyFinish) {
    Signal<int> s(0);
    const OwnerKey scope = Owner::create();
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    bool finished = false;
    with_owner(scope, [&] {
        // The closure becomes the sole owner of the shared int, so the weak pointer tells exactly
        // when the runtime destroys the closure.
        Effect::create([&, captured = std::move(captured)] {
            if (s.get() == 0) return;
            // Removes the very effect that is running. The runtime has to keep the closure alive
            // until the body returns, or the captures used below would dangle.
            Owner::dispose(scope);
            *captured += 1;  // still alive during the run
            finished = true;
        });
    });
    s.set(1);
    Runtime::run_turn();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(watch.expired());  // dropped once the run ended
}

// The failure passes through both with_owner and the effect's run, and each has to put back what
// it replaced: the current owner and the observer stack.
TEST_F(Effects, AFailingFirstRunRestoresTheObserverAndOwner) {
    Signal<int> s(0);
    const OwnerKey scope = Owner::create();
    const std::string message = fatal_message([&] {
        with_owner(scope, [&] {
            Effect::create([&] {
                s.get();
                vesk_process::fatal("first run failed");
            });
        });
    });
    EXPECT_EQ(message, "first run failed");
    detail::Hold rt;
    EXPECT_TRUE(rt->observers.empty());
    EXPECT_EQ(rt->current_owner, owner);
    EXPECT_EQ(rt->owners.at(scope).nodes.size(), 1u);  // it stays, subscribed to s
    // The read of s came before the failure and its subscription stands, so a later write can
    // still wake the effect.
    EXPECT_EQ(rt->nodes.at(s.key()).subscriber_keys().size(), 1u);
}

TEST_F(Effects, AFailingApplyKeepsThePreviousValueSoTheSameValueIsTriedAgain) {
    Signal<int> v(1);
    std::vector<int> tried;
    property_effect([v] { return v.get(); },
                    [&](int value) {
                        tried.push_back(value);
                        // Fails on the second apply only, which is the first attempt at 2; the
                        // last stored value is still 1.
                        if (tried.size() == 2) vesk_process::fatal("apply failed");
                    });
    v.set(2);
    EXPECT_EQ(fatal_message([] { Runtime::run_turn(); }), "apply failed");
    Runtime::recover_after_panic();
    // The fixture's owner is made current again after the recovery, before the test goes on.
    set_current_owner(owner);
    // Compared with the stored 1, the 2 counts as a change and is applied. That success stores it,
    // so the next write of 2 compares equal and tried ends as 1, 2, 2.
    v.set(2);  // the same value: tried again, because it was never stored
    Runtime::run_turn();
    v.set(2);  // now stored: nothing
    Runtime::run_turn();
    EXPECT_EQ(tried, (std::vector<int>{1, 2, 2}));
}

TEST_F(Effects, AMemoFeedingAPropertyEffect) {
    Signal<int> first(1), second(2);
    Memo<int> sum([=] { return first.get() + second.get(); });
    std::vector<int> applied;
    property_effect([sum] { return sum.get(); }, [&](int v) { applied.push_back(v); });
    // The batch hides the state between the writes, where the sum would be 2 + 2 = 4. At its end
    // the memo gives 2 + 1 = 3 again and nothing is applied.
    batch([&] {
        first.set(2);
        second.set(1);  // the sum is unchanged
    });
    // Now 5 + 1 = 6 differs from the last applied 3.
    batch([&] { first.set(5); });
    EXPECT_EQ(applied, (std::vector<int>{3, 6}));
}

// An effect's own cleanups run before its next run, whichever way the turn
// reaches it: dirty (it read the written signal) or checked first (it reads
// a memo of the signal, which the check recomputes).
TEST_F(Effects, ItsCleanupsRunBeforeItsRerunWhetherDirtyOrChecked) {
    for (const bool through_memo : {false, true}) {
        SCOPED_TRACE(through_memo ? "checked through a memo" : "dirty");
        Signal<int> s(0);
        // Created in both passes, but the effect reads it only in the second, where writing 1
        // gives "run 2".
        Memo<int> twice([s] { return 2 * s.get(); });
        std::vector<std::string> log;
        const ReactiveKey effect = Effect::create(
            [&log, s, twice, through_memo] { log.push_back("run " + std::to_string(through_memo ? twice.get() : s.get())); });
        {
            detail::Hold rt;
            // Put straight on the node from outside the body, so no rerun registers it again and
            // it can fire only once.
            rt->nodes.at(effect).cleanups.emplace_back([&log] { log.push_back("cleanup"); });
        }
        s.set(1);
        Runtime::run_turn();
        EXPECT_EQ(log, (std::vector<std::string>{"run 0", "cleanup", through_memo ? "run 2" : "run 1"}));
        s.set(2);
        Runtime::run_turn();  // the cleanup was one-shot
        // Three entries from before plus one run. A cleanup that had stayed registered would make
        // five.
        EXPECT_EQ(log.size(), 4u);
    }
}

}  // namespace
