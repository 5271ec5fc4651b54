// Signals and triggers: reads in both forms, writes, notification and the
// misuse that is fatal.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/detail/runtime_state.h"
#include "reactive_test_support.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"
#include "vesk/reactive/trigger.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::ReactiveTest;

namespace {

using Signals = ReactiveTest;

// Tests compare this text whole, so it must match the library's message byte for byte; the three
// hex escapes are the UTF-8 encoding of an em dash. The same words are expected for a write made
// inside the signal's own update closure, although they speak of a read.
const std::string kWriteWhileRead =
    "vesk-reactive: wrote to a Signal while a with()/try_with() read of it is still in flight \xE2\x80\x94 "
    "the write would be lost. Finish the read closure first (copy the value out with get()) and "
    "write after it returns.";

// The location is the one the signal was created at, taken from the handle, which still carries it
// once the node behind it is gone.
std::string disposed_message(const std::source_location& location) {
    return "vesk-reactive: read of disposed Signal created at " + format_location(location) +
           " (use try_with in closures that can outlive their scope)";
}

// The hold lasts only for this call and the keys come back by value, so callers can go on using
// the runtime. The key must name a live node, since at() is fatal on a stale one.
std::vector<ReactiveKey> sources_of(ReactiveKey key) {
    detail::Hold rt;
    return rt->nodes.at(key).source_keys();
}

TEST_F(Signals, ReadsInEveryForm) {
    Signal<std::string> s("hello");
    EXPECT_EQ(s.get(), "hello");
    EXPECT_EQ(s.with([](const std::string& v) { return v.size(); }), 5u);
    // try_with wraps the closure's result in an optional. For a closure returning void, as in the
    // last check here, there is nothing to wrap, so the answer is just whether the closure ran.
    EXPECT_EQ(s.try_with([](const std::string& v) { return v + "!"; }), "hello!");
    EXPECT_EQ(s.try_get(), "hello");
    EXPECT_EQ(s.get_untracked(), "hello");
    EXPECT_TRUE(s.try_with([](const std::string&) {}));
}

TEST_F(Signals, ADisposedSignalFailsLoudlyOrAnswersNoneAndIgnoresWrites) {
    const OwnerKey scope = Owner::create();
    // The node belongs to scope, but the handle is returned out of it, so s outlives the node it
    // names once scope is disposed.
    Signal<int> s = with_owner(scope, [] { return Signal<int>(1); });
    Owner::dispose(scope);
    const std::string expected = disposed_message(s.location());
    EXPECT_EQ(fatal_message([&] { s.get(); }), expected);
    EXPECT_EQ(fatal_message([&] { s.with([](int) { return 0; }); }), expected);
    EXPECT_EQ(fatal_message([&] { s.get_untracked(); }), expected);
    EXPECT_EQ(s.try_get(), std::nullopt);
    EXPECT_EQ(s.try_with([](int v) { return v; }), std::nullopt);
    EXPECT_FALSE(s.try_with([](int) {}));
    // Writes differ from reads here: they return normally, the update closure is not called, and
    // neither a turn nor a log record results.
    bool called = false;
    s.set(2);
    s.set_if_changed(3);
    s.update([&](int&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(scheduled_turns, 0);
    EXPECT_TRUE(logs().empty());  // silent
}

TEST_F(Signals, TryWithOfADisposedSignalInsideAnEffectSubscribesNothing) {
    const OwnerKey scope = Owner::create();
    Signal<int> s = with_owner(scope, [] { return Signal<int>(1); });
    Owner::dispose(scope);
    // Starts at 0, so that finding it empty afterwards proves the effect ran and try_with answered
    // none.
    std::optional<int> seen = 0;
    const ReactiveKey effect = Effect::create([&] { seen = s.try_with([](int v) { return v; }); });
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_TRUE(sources_of(effect).empty());
}

TEST_F(Signals, WhichWritesNotify) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*write)(const Signal<int>&);
        bool notifies;
    };
    // Each case starts from 5. set and update notify without looking at the value, so writing 5
    // over 5 still reruns the effect; set_if_changed alone compares first.
    const std::vector<Case> cases = {
        {"set of an equal value", [](const Signal<int>& s) { s.set(5); }, true},
        {"set of a new value", [](const Signal<int>& s) { s.set(6); }, true},
        {"update changing nothing", [](const Signal<int>& s) { s.update([](int&) {}); }, true},
        {"update changing the value", [](const Signal<int>& s) { s.update([](int& v) { v += 1; }); }, true},
        {"set_if_changed of an equal value", [](const Signal<int>& s) { s.set_if_changed(5); }, false},
        {"set_if_changed of a new value", [](const Signal<int>& s) { s.set_if_changed(7); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signal<int> s(5);
        int runs = 0;
        Effect::create([&] { s.get(); ++runs; });
        // The count runs on across the cases, so only the difference is checked. The turn at the
        // end of each case clears the pending request; without it the next case's write would ask
        // nobody.
        const int scheduled_before = scheduled_turns;
        c.write(s);
        EXPECT_EQ(scheduled_turns - scheduled_before, c.notifies ? 1 : 0);
        Runtime::run_turn();
        // Creation accounts for one run, and a notifying write adds one more.
        EXPECT_EQ(runs, c.notifies ? 2 : 1);
    }
}

// With stored, the signal's copy and equal, three references exist before the call. Since equal is
// still in scope at the check, a setter that left its argument unconsumed would show 3 instead of
// 2.
TEST_F(Signals, SetIfChangedDestroysTheEqualNewValue) {
    auto stored = std::make_shared<int>(1);
    Signal<std::shared_ptr<int>> s(stored);
    auto equal = stored;  // the same pointer compares equal
    s.set_if_changed(std::move(equal));
    EXPECT_EQ(stored.use_count(), 2);  // the signal's copy and ours
}

TEST_F(Signals, TheSchedulerIsAskedOnceUntilATurnRuns) {
    Signal<int> s(0);
    s.set(1);
    s.set(2);
    s.update([](int& v) { ++v; });
    EXPECT_EQ(scheduled_turns, 1);
    // The request from the first write is still pending, so this cannot raise the count whatever
    // the batch does. The batch after the turn is the telling one: nothing is pending then, and
    // the count still stays at 1.
    batch([&] { s.set(4); });
    EXPECT_EQ(scheduled_turns, 1);
    Runtime::run_turn();
    batch([&] { s.set(5); });
    EXPECT_EQ(scheduled_turns, 1);
    // An unbatched write asks again, which also shows that the batch before it left no request
    // behind.
    s.set(6);
    EXPECT_EQ(scheduled_turns, 2);
}

TEST_F(Signals, WritingASignalInsideItsOwnReadIsFatalAndKeepsTheValue) {
    Signal<int> s(1);
    Signal<int> other(1);
    // The failure arrives as an exception that unwinds through the read closure. The write to
    // other was complete by then and stays, while s keeps 1 and can be read again because its hold
    // went with the unwind.
    EXPECT_EQ(fatal_message([&] {
                  s.with([&](int) {
                      other.set(2);  // another signal is fine
                      s.set(3);
                      return 0;
                  });
              }),
              kWriteWhileRead);
    EXPECT_EQ(s.get(), 1);
    EXPECT_EQ(other.get(), 2);
    EXPECT_EQ(fatal_message([&] { s.update([&](int&) { s.set(4); }); }), kWriteWhileRead);
    EXPECT_EQ(s.get(), 1);
}

TEST_F(Signals, ReadingASignalInsideItsOwnUpdateIsFatal) {
    Signal<int> s(1);
    // get() fails before the assignment to v, so the stored value is still 1 afterwards.
    EXPECT_EQ(fatal_message([&] { s.update([&](int& v) { v = s.get() + 1; }); }),
              "vesk-reactive: already mutably borrowed");
    EXPECT_EQ(s.get(), 1);  // the borrow was released on unwind
}

// Every kind of copy get makes (plain bytes, a shared pointer's reference
// count, a copy that allocates) sees the write's hold on the cell, and none
// is stopped by a read's.
template <typename T>
void expect_get_sees_only_the_writes_hold(const T& first, const T& second) {
    Signal<T> s(first);
    EXPECT_EQ(fatal_message([&] { s.update([&](T& v) { v = s.get(); }); }), "vesk-reactive: already mutably borrowed");
    EXPECT_EQ(s.get(), first);  // the hold went on unwind
    // Reads may nest: a get inside a with of the same signal succeeds, where the one inside update
    // above is fatal.
    EXPECT_TRUE(s.with([&](const T& v) { return v == s.get(); }));
    s.set(second);
    EXPECT_EQ(s.get(), second);
}

TEST_F(Signals, GetSeesTheWritesHoldForEveryKindOfCopy) {
    {
        SCOPED_TRACE("trivially copyable");
        expect_get_sees_only_the_writes_hold<long>(1, 2);
    }
    {
        SCOPED_TRACE("shared pointer");
        expect_get_sees_only_the_writes_hold(std::make_shared<const int>(1), std::make_shared<const int>(2));
    }
    {
        SCOPED_TRACE("allocating copy");
        // Forty characters are past the small-string buffer of the common standard libraries, so
        // copying the value allocates.
        expect_get_sees_only_the_writes_hold(std::string(40, 'a'), std::string(40, 'b'));
    }
}

// A signal of an integer keeps its value without a cell until a step needs
// one (with, update); an effect reading it twice per run sees every value
// on both sides of that change, read inline or through the runtime.
TEST_F(Signals, AnEffectFollowsAnIntegerSignalAcrossItsFirstCell) {
    Signal<int> s(1);
    Signal<int> other(10);
    std::vector<int> seen;
    const ReactiveKey effect = Effect::create([&] {
        const int first = s.get();
        seen.push_back(first + other.get());
        EXPECT_EQ(s.get(), first);  // read again in the same run
    });
    // Each write gets a turn of its own; two writes before one turn would collapse into a single
    // run and lose an entry of seen.
    const auto step = [&](auto&& write) {
        write();
        Runtime::run_turn();
    };
    EXPECT_EQ(s.try_get(), 1);
    step([&] { s.set(2); });
    step([&] { s.update([](int& v) { v += 1; }); });  // the cell is made here
    step([&] { s.set(7); });
    step([&] { s.set_if_changed(7); });  // equal: no run
    step([&] { other.set(20); });
    EXPECT_EQ(s.with([](const int& v) { return v; }), 7);
    step([&] { s.set(8); });
    EXPECT_EQ(s.try_get(), 8);
    // The sums are 1+10 at creation, then 2+10, 3+10, 7+10, 7+20 and 8+20. The equal
    // set_if_changed adds nothing, so six writes leave six entries, counting the first run.
    EXPECT_EQ(seen, (std::vector<int>{11, 12, 13, 17, 27, 28}));
    // s is read twice in each run but listed once, and the sources stand in the order of their
    // first read.
    EXPECT_EQ(sources_of(effect), (std::vector<ReactiveKey>{s.key(), other.key()}));
}

TEST_F(Signals, GetUntrackedInsideAnEffectLeavesItsSourcesAlone) {
    Signal<int> a(1), b(2);
    int seen = 0;
    const ReactiveKey effect = Effect::create([&] { seen = a.get() + b.get_untracked(); });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(sources_of(effect), std::vector<ReactiveKey>{a.key()});
}

TEST_F(Signals, TwoNotificationsAddTwoAndRunSubscribersOnce) {
    Trigger trigger;
    int runs = 0;
    Effect::create([&] {
        trigger.track();
        ++runs;
    });
    trigger.notify();
    trigger.notify();
    // The counter moves at each notify, before any turn, while both notifications share one rerun:
    // two runs, counting the one at creation.
    EXPECT_EQ(untrack([&] { return trigger.get(); }), 2u);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
}

TEST_F(Signals, TrackOfADisposedTriggerSubscribesNothing) {
    const OwnerKey scope = Owner::create();
    Trigger trigger = with_owner(scope, [] { return Trigger(); });
    Owner::dispose(scope);
    const ReactiveKey effect = Effect::create([&] { trigger.track(); });
    EXPECT_TRUE(sources_of(effect).empty());
    trigger.notify();
    EXPECT_EQ(scheduled_turns, 0);
}

TEST_F(Signals, NotifyInsideAnEffectSubscribesItToNothing) {
    Trigger trigger;
    // Were notify to subscribe the running effect, the effect would become a reader of the trigger
    // it fires. The count of 1 shows that it ran once.
    const ReactiveKey effect = Effect::create([&] { trigger.notify(); });
    EXPECT_TRUE(sources_of(effect).empty());
    EXPECT_EQ(untrack([&] { return trigger.get(); }), 1u);
}

TEST_F(Signals, TheCounterWrapsOnOverflow) {
    Signal<std::uint64_t> counter(~std::uint64_t{0});
    // Unsigned arithmetic is modulo 2^64, so adding one to the largest value gives 0.
    counter.update([](std::uint64_t& v) { v += 1; });
    EXPECT_EQ(counter.get(), 0u);
}

TEST_F(Signals, ALargeValueIsReadWithoutCopyingThroughWith) {
    Signal<std::vector<int>> rows(std::vector<int>(1000, 7));
    EXPECT_EQ(rows.with([](const std::vector<int>& v) { return v[999]; }), 7);
    // update changes the stored vector in place: 1000 elements become 1001.
    rows.update([](std::vector<int>& v) { v.push_back(8); });
    EXPECT_EQ(rows.with([](const std::vector<int>& v) { return v.size(); }), 1001u);
}

}  // namespace
