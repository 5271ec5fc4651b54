// Memos: laziness, caching, equality cut-off and the disposed read.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "lib/detail/runtime_state.h"
#include "reactive_test_support.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::ReactiveTest;

namespace {

using Memos = ReactiveTest;

TEST_F(Memos, AreComputedOnlyWhenReadAndThenCached) {
    Signal<int> s(1);
    int runs = 0;
    // Capturing by reference lets the test count computations. The counter stays at 0 after
    // construction, goes to 1 on the first get and to 2 on the first get after a write.
    Memo<int> m([&] { ++runs; return s.get() + 1; });
    EXPECT_EQ(runs, 0);
    {
        // The look into the node has a block of its own, so that rt is gone before the next get
        // enters the runtime. A new memo is already Dirty and has a null value, so the first read
        // has to compute.
        detail::Hold rt;
        EXPECT_EQ(rt->nodes.at(m.key()).state, NodeState::Dirty);
        EXPECT_EQ(rt->nodes.at(m.key()).value, nullptr);
    }
    EXPECT_EQ(m.get(), 2);
    EXPECT_EQ(m.get(), 2);
    EXPECT_EQ(runs, 1);
    s.set(5);
    EXPECT_EQ(runs, 1);  // a write only marks
    EXPECT_EQ(m.get(), 6);
    EXPECT_EQ(runs, 2);
}

TEST_F(Memos, AnEqualRecomputationKeepsTheChangedClockAndSparesDependants) {
    // 3 and 5 both give parity 1, so the first write recomputes the memo without changing it and
    // the effect stays at one run, the one made at creation. 6 gives parity 0, and the effect runs
    // a second time.
    Signal<int> s(3);
    Memo<int> parity([s] { return s.get() % 2; });
    int runs = 0;
    Effect::create([&] { parity.get(); ++runs; });
    std::uint64_t changed_before;
    {
        detail::Hold rt;
        changed_before = rt->nodes.at(parity.key()).changed_clock;
    }
    s.set(5);
    Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    {
        detail::Hold rt;
        EXPECT_EQ(rt->nodes.at(parity.key()).changed_clock, changed_before);
    }
    s.set(6);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
}

// NaN compares unequal to itself, so the equality cut-off never applies. One run at creation plus
// one for each of the three writes makes 4. The memo reads s just to be subscribed to it.
TEST_F(Memos, NaNCountsAsAChangeOnEveryRecomputation) {
    Signal<int> s(0);
    Memo<double> m([s] {
        s.get();
        return std::numeric_limits<double>::quiet_NaN();
    });
    int runs = 0;
    Effect::create([&] { m.get(); ++runs; });
    for (int i = 1; i <= 3; ++i) {
        s.set(i);
        Runtime::run_turn();
    }
    EXPECT_EQ(runs, 4);
}

TEST_F(Memos, AMemoReadingAMemoBringsTheInnerOneUpToDateFirst) {
    Signal<int> s(1);
    std::string order;
    Memo<int> inner([&] { order += "i"; return s.get() * 10; });
    Memo<int> outer([&] { order += "o"; return inner.get() + 1; });
    // This first computation logs "oi", since outer starts and then pulls inner. It is cleared
    // away below, because the test is about the second one.
    EXPECT_EQ(outer.get(), 11);
    s.set(2);
    order.clear();
    EXPECT_EQ(outer.get(), 21);
    // After the write, outer has merely to check its source: inner is recomputed first, turns out
    // changed, and then outer runs. An outer that ran without checking would log "oi" again.
    EXPECT_EQ(order, "io");
    detail::Hold rt;
    // Outer is linked to inner alone. The signal is inner's source and does not show up among
    // outer's.
    EXPECT_EQ(rt->nodes.at(outer.key()).source_keys(), std::vector<ReactiveKey>{inner.key()});
}

// The shape of the map's two memos: `idle` reads `pending` only once
// `loaded` holds.
TEST_F(Memos, ReadsOnlyWhatTheLastComputationNeeded) {
    Signal<int> status(0);
    Signal<int> pending(3);
    int idle_runs = 0;
    Memo<bool> loaded([status] { return status.get() == 1; });
    Memo<bool> idle([&] {
        ++idle_runs;
        // While loaded is false the && stops before pending is read, so no link to pending exists
        // and writing it leaves idle Clean. With status at 1 the right side is read too, and 0 ==
        // 0 makes idle true on its second run.
        return loaded.get() && pending.get() == 0;
    });
    EXPECT_FALSE(idle.get());
    pending.set(0);
    EXPECT_FALSE(idle.get());
    EXPECT_EQ(idle_runs, 1);
    {
        detail::Hold rt;
        EXPECT_EQ(rt->nodes.at(idle.key()).state, NodeState::Clean);
    }
    status.set(1);
    EXPECT_TRUE(idle.get());
    EXPECT_EQ(idle_runs, 2);
}

TEST_F(Memos, ReadingADisposedMemoNamesWhereItWasCreated) {
    const OwnerKey scope = Owner::create();
    // The handle is returned out of the scope and outlives the memo's node. It still knows its
    // location, which the message is built from.
    Memo<int> m = with_owner(scope, [] { return Memo<int>([] { return 1; }); });
    EXPECT_EQ(m.get(), 1);
    Owner::dispose(scope);
    EXPECT_EQ(fatal_message([&] { m.get(); }),
              "vesk-reactive: read of disposed Memo created at " + format_location(m.location()));
}

TEST_F(Memos, AMemoReadingItselfIsAFatalNamingItAndBreakingTheCycleRecovers) {
    // A memo that comes to read itself, directly or through another memo,
    // once the cycle closes; read directly or by an effect's verification.
    for (const bool through_other : {false, true}) {
        for (const bool by_effect : {false, true}) {
            SCOPED_TRACE(std::string(through_other ? "through another memo" : "directly") +
                         (by_effect ? ", read by an effect" : ", read directly"));
            Signal<int> s(1);
            Signal<bool> closed(false);
            // Both closures must exist before the cycle can be closed, so first captures this
            // pointer by reference and follows it at run time. It is not followed while closed is
            // false, when first gives 1 and other gives 2.
            const Memo<int>* back = nullptr;
            Memo<int> first([&] { return closed.get() ? back->get() + 1 : s.get(); });
            Memo<int> other([&] { return first.get() * 2; });
            back = through_other ? &other : &first;
            int seen = 0;
            if (by_effect) Effect::create([&] { seen = other.get(); });
            EXPECT_EQ(other.get(), 2);

            closed.set(true);
            const std::string message = fatal_message([&] {
                if (by_effect) {
                    Runtime::run_turn();
                } else {
                    other.get();
                }
            });
            // first is named in both shapes: it is the memo that reads closed, so its computation
            // is the one under way when the cycle comes back round.
            EXPECT_EQ(message, "vesk-reactive: the memo created at " + format_location(first.location()) +
                                   " read itself during its own computation (a cycle of memos)");
            {
                // The fatal unwinds through running computations. Observers, current owner and the
                // count of runs must be back where they were before the read, even ahead of the
                // recovery below.
                detail::Hold rt;
                EXPECT_TRUE(rt->observers.empty());
                EXPECT_EQ(rt->top_observer, nullptr);
                EXPECT_EQ(rt->current_owner, owner);
                EXPECT_EQ(rt->runs_in_progress, 0u);
            }
            Runtime::recover_after_panic();  // as the core does after containing it
            set_current_owner(owner);

            // Opening the cycle must leave both memos usable: first gives 5 and other 10. The turn
            // is what lets the effect update seen.
            closed.set(false);
            s.set(5);
            Runtime::run_turn();
            EXPECT_EQ(other.get(), 10);
            if (by_effect) {
                EXPECT_EQ(seen, 10);
            }
        }
    }
}

TEST_F(Memos, AMemoOfAnOwnerGoneBeforeItsFirstReadIsADisposedRead) {
    const OwnerKey scope = Owner::create();
    // m is made under a live owner but not read before the disposal, so no value was ever cached.
    // orphan is made when its owner is already gone. Each read must name its own memo's location.
    Memo<int> m = with_owner(scope, [] { return Memo<int>([] { return 1; }); });
    set_current_owner(scope);
    Owner::dispose(scope);
    Memo<int> orphan([] { return 2; });  // under a stale owner: never computed
    set_current_owner(owner);
    EXPECT_EQ(fatal_message([&] { m.get(); }),
              "vesk-reactive: read of disposed Memo created at " + format_location(m.location()));
    EXPECT_EQ(fatal_message([&] { orphan.get(); }),
              "vesk-reactive: read of disposed Memo created at " + format_location(orphan.location()));
}

TEST_F(Memos, AForeignValueInTheCellIsATypeMismatch) {
    Memo<int> m([] { return 1; });
    EXPECT_EQ(m.get(), 1);
    {
        detail::Hold rt;
        // The memo is clean by now, so the next get goes to this cell instead of computing a fresh
        // one over it.
        rt->nodes.at(m.key()).value = std::make_shared<TypedCell<std::string>>("not an int");
    }
    EXPECT_EQ(fatal_message([&] { m.get(); }), "vesk-reactive: memo type mismatch");
}

// A recomputed value goes into the memo's own cell only while nobody else
// holds it: a reader holding the old cell keeps the old value, and a cell of
// another type in the node is replaced, never written into. Integers and
// pointers of every size are stored by the runtime itself, other values by
// the memo: each is a row.
template <typename T>
void expect_stores_spare_cells_held_elsewhere(const char* row, T first, T second) {
    SCOPED_TRACE(row);
    Signal<T> s(first);
    Memo<T> m([s] { return s.get(); });
    EXPECT_EQ(m.get(), first);
    // held is a second holder of the memo's cell, so the recomputation after the write may not
    // store into it.
    const std::shared_ptr<ValueCell> held = detail::read_cell(m.key());
    s.set(second);
    EXPECT_EQ(m.get(), second);
    EXPECT_EQ(cell_value<MemoValue<T>>(*held)->value, first);
    // A cell handed out now holds the new value, and the one held the old.
    EXPECT_EQ(cell_value<MemoValue<T>>(*detail::read_cell(m.key()))->value, second);
    EXPECT_EQ(cell_value<MemoValue<T>>(*held)->value, first);
    // The cell read in the check above was a temporary and has been released, so this store may
    // reuse the memo's current cell. held is a different cell and must still show the first value.
    s.set(first);  // the new cell is the memo's alone
    EXPECT_EQ(m.get(), first);
    EXPECT_EQ(cell_value<MemoValue<T>>(*held)->value, first);
    EXPECT_EQ(cell_value<MemoValue<T>>(*detail::read_cell(m.key()))->value, first);
    {
        detail::Hold rt;
        rt->nodes.at(m.key()).value = std::make_shared<TypedCell<std::string>>("not the memo's");
    }
    // The write marks the memo, so get recomputes and replaces the foreign cell. Without it, the
    // clean memo would meet the wrong type and fail.
    s.set(second);
    EXPECT_EQ(m.get(), second);
}

TEST_F(Memos, AStoreSparesACellSomeoneElseHolds) {
    // The pointer row compares addresses, so all it needs is two distinct objects. The smallest
    // int64 has zeros in its low 32 bits, so a store cut to 32 bits would give back 0.
    const int a = 1, b = 2;
    expect_stores_spare_cells_held_elsewhere<bool>("bool", false, true);
    expect_stores_spare_cells_held_elsewhere<std::uint8_t>("byte", 200, 3);
    expect_stores_spare_cells_held_elsewhere<int>("int", -1, 7);
    expect_stores_spare_cells_held_elsewhere<std::int64_t>("int64", std::numeric_limits<std::int64_t>::min(), 5);
    expect_stores_spare_cells_held_elsewhere<const int*>("pointer", &a, &b);
    expect_stores_spare_cells_held_elsewhere<std::string>("string", "first", "second");
}

TEST_F(Memos, WhatAComputationCapturedGoesWithItsOwner) {
    auto captured = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = captured;
    const OwnerKey scope = Owner::create();
    // The move leaves the computation as the sole owner of the int. A copy left in the test would
    // keep watch from expiring. After the disposal it expires although the handle m is still in
    // scope.
    Memo<int> m = with_owner(scope, [&] { return Memo<int>([captured = std::move(captured)] { return *captured; }); });
    EXPECT_EQ(m.get(), 1);
    EXPECT_FALSE(watch.expired());
    Owner::dispose(scope);
    EXPECT_TRUE(watch.expired());
}

TEST_F(Memos, ComputationsRunUnderTheMemosOwner) {
    const OwnerKey scope = Owner::create();
    OwnerKey seen;
    Memo<int> m = with_owner(scope, [&] {
        return Memo<int>([&] {
            seen = Owner::current();
            return 1;
        });
    });
    // The read happens under the fixture's owner, yet the computation sees scope, the owner the
    // memo was created under. The caller's owner is back in place afterwards.
    m.get();
    EXPECT_EQ(seen, scope);
    EXPECT_EQ(Owner::current(), owner);
}

}  // namespace
