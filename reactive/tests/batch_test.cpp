// Batches and untracked reads.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/detail/runtime_state.h"
#include "reactive_test_support.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::ReactiveTest;

namespace {

using Batches = ReactiveTest;

// The Hold ends with the call, so tests can use this inside a batch body and go on writing signals
// afterwards.
std::uint32_t batch_depth() {
    detail::Hold rt;
    return rt->batch_depth;
}
std::size_t observer_depth() {
    detail::Hold rt;
    return rt->observers.size();
}

// Only the outermost end runs effects, and each sees final values: a goes 0, 1, 2 inside the
// batch, yet the log holds a single "a=2" and no "a=1".
TEST_F(Batches, NestedBatchesRunEachEffectOnceWhenTheOuterEnds) {
    Signal<int> a(0), b(0);
    std::vector<std::string> log;
    Effect::create([&] { log.push_back("a=" + std::to_string(a.get())); });
    Effect::create([&] { log.push_back("b=" + std::to_string(b.get())); });
    // Drops "a=0" and "b=0", logged by the immediate first runs.
    log.clear();
    batch([&] {
        batch([&] { a.set(1); });
        EXPECT_TRUE(log.empty());  // the inner end runs nothing
        b.set(1);
        a.set(2);
    });
    EXPECT_EQ(log, (std::vector<std::string>{"a=2", "b=1"}));
    EXPECT_EQ(scheduled_turns, 0);  // one synchronous turn, no scheduled one
}

// An unchanged round_serial shows that no round ran at all, which a count of effect runs could not
// show. The read happens outside an effect and queues nothing.
TEST_F(Batches, ABatchWithNothingToDoRunsNoTurn) {
    std::uint64_t rounds_before;
    {
        detail::Hold rt;
        rounds_before = rt->round_serial;  // every round of a turn counts here
    }
    Signal<int> s(0);
    batch([&] { s.get(); });
    detail::Hold rt;
    EXPECT_EQ(rt->round_serial, rounds_before);
}

// The batch ends while a turn is already running, so the effect it woke has to wait for the outer
// body to return. A synchronous turn at that point would log "inner effect" first.
TEST_F(Batches, ABatchInsideAnEffectEndsWithoutASynchronousTurn) {
    Signal<int> trigger(0), inner(0);
    std::vector<std::string> log;
    Effect::create([&] {
        // The first run stops here, already subscribed to trigger, so the batch happens only in
        // the rerun.
        if (trigger.get() == 0) return;
        batch([&] { inner.set(1); });
        log.push_back("outer effect after batch");
    });
    Effect::create([&] {
        if (inner.get() == 1) log.push_back("inner effect");
    });
    trigger.set(1);
    Runtime::run_turn();
    EXPECT_EQ(log, (std::vector<std::string>{"outer effect after batch", "inner effect"}));
}

TEST_F(Batches, AFailingBatchRestoresTheDepthAndRunsNoTurn) {
    Signal<int> s(0);
    int runs = 0;
    Effect::create([&] { s.get(); ++runs; });
    batch([&] {
        EXPECT_EQ(fatal_message([&] {
                      batch([&] {
                          s.set(1);
                          vesk_process::fatal("batch body failed");
                      });
                  }),
                  "batch body failed");
        // The failed inner batch gave back its own level, 2 to 1, and left the outer one open, so
        // its write stays queued and runs is still 1.
        EXPECT_EQ(batch_depth(), 1u);
        EXPECT_EQ(runs, 1);
    });
    EXPECT_EQ(runs, 2);  // the outer batch ran the effect the failed one queued
    EXPECT_EQ(fatal_message([&] {
                  batch([&] {
                      s.set(2);
                      vesk_process::fatal("outermost failed");
                  });
              }),
              "outermost failed");
    EXPECT_EQ(batch_depth(), 0u);
    // With the outermost batch failing there is no enclosing end to run the effect, so the count
    // stays at 2 even though s was written.
    EXPECT_EQ(runs, 2);
}

TEST_F(Batches, AnOutermostBatchThatUnwindsAsksForATurnForWhatItsWritesQueued) {
    // The writes before the failure stand (nothing is rolled back), so the
    // effects they queued must still run: in a later turn, not during the
    // unwind. A caller that catches the failure is left with no stale view.
    for (const bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "a write before the failure" : "no write");
        // The counter outlives a pass of the loop, so it starts from zero again for each case.
        scheduled_turns = 0;
        Signal<int> s(0);
        int seen = -1;
        Effect::create([&] { seen = s.get(); });
        try {
            batch([&] {
                if (writes) s.set(1);
                throw std::runtime_error("parse failed");
            });
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(batch_depth(), 0u);
        EXPECT_EQ(seen, 0);
        // Only a batch that queued something asks for a turn; without a write the count stays 0.
        EXPECT_EQ(scheduled_turns, writes ? 1 : 0);
        Runtime::run_turn();
        EXPECT_EQ(seen, writes ? 1 : 0);
        s.set(2);  // the next write asks again
        // The turn just run used up the earlier request, so this write adds one: 1 to 2 with a
        // write before the failure, 0 to 1 without.
        EXPECT_EQ(scheduled_turns, writes ? 2 : 1);
        Runtime::run_turn();
        EXPECT_EQ(seen, 2);
    }
}

TEST_F(Batches, ABatchThatOnlyDeferredWorkStillEndsWithATurn) {
    bool ran = false;
    // An empty result means the closure was put off and not run on the spot. No signal is written,
    // so the deferred closure alone has to make the batch's end run a turn.
    batch([&] { EXPECT_FALSE(run_or_defer_to_turn_end([&] { ran = true; }).has_value()); });
    EXPECT_TRUE(ran);
}

TEST_F(Batches, BatchDepthNeverGoesBelowZeroAfterRecovery) {
    batch([&] {
        // Recovery zeroes the depth while a batch is still open. The end of that batch must not
        // subtract again, since the unsigned counter would wrap from 0 to its maximum.
        Runtime::recover_after_panic();
        EXPECT_EQ(batch_depth(), 0u);
    });
    EXPECT_EQ(batch_depth(), 0u);
    set_current_owner(owner);
}

TEST_F(Batches, BatchGivesBackTheClosuresValue) {
    EXPECT_EQ(batch([] { return std::string("value"); }), "value");
}

TEST_F(Batches, UntrackInsideAnEffectSubscribesOnlyToReadsOutsideIt) {
    Signal<int> s(0);
    int runs = 0;
    bool read_tracked = false;
    Effect::create([&] {
        ++runs;
        untrack([&] { return s.get(); });
        // False during the first run, so this effect has no tracked read and never reruns. Setting
        // the plain bool later wakes nothing.
        if (read_tracked) s.get();
    });
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    read_tracked = true;
    Effect::create([&] {
        ++runs;
        untrack([&] { return s.get(); });
        s.get();
    });
    s.set(2);
    Runtime::run_turn();
    // One run of the first effect plus two of the second. Had untrack subscribed, the first effect
    // would have rerun as well.
    EXPECT_EQ(runs, 2 + 1);
}

TEST_F(Batches, AFailingUntrackLeavesTheObserverStackAsItWas) {
    // The depth is compared with its value before the call, so an entry left behind by the
    // unwinding would show up as a difference.
    const std::size_t before = observer_depth();
    EXPECT_EQ(fatal_message([] { untrack([]() -> int { vesk_process::fatal("untracked failed"); }); }),
              "untracked failed");
    EXPECT_EQ(observer_depth(), before);
}

}  // namespace
