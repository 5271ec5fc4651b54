// The usual write outside a batch (one signal, one clean effect reading it,
// nothing queued) holds its effect alone beside the queue, and the next turn
// takes it from there. Each case runs twice: once so, and once with a memo
// also reading the written signal, which sends the same write through the
// general marking and the queue's vector. Both must see what the case expects.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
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

using Events = std::vector<std::string>;

// One run of a case: the events it logs, and whether its writes go the
// usual way or through marking.
class Scenario {
public:
    explicit Scenario(bool general) : general_(general) {}

    // Makes `s` a signal of one effect reader, or of two readers on the
    // general path (a memo besides, read once so that it subscribes).
    void readers_of(const Signal<int>& s) {
        if (!general_) return;
        memos_.emplace_back([s] { return s.get(); });
        (void)memos_.back().get();
    }
    // Writes `s` outside any batch and checks the path the write took.
    void write(const Signal<int>& s, int value) {
        s.set(value);
        detail::Hold rt;
        EXPECT_EQ(rt->queue.alone() != nullptr, !general_) << "the write did not take the path under test";
        EXPECT_EQ(rt->queue.size(), 1u);
    }
    void log(std::string event) { events.push_back(std::move(event)); }
    void log(const char* name, int value) { log(std::string(name) + ":" + std::to_string(value)); }

    Events events;

private:
    bool general_;
    std::vector<Memo<int>> memos_;
};

struct LoneCase {
    const char* name;
    void (*run)(Scenario&);
    Events expected;
};

const std::vector<LoneCase> kCases = {
    {"a rerun sees the written value",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         Effect::create([&sc, s] { sc.log("e", s.get()); });
         sc.write(s, 1);
         Runtime::run_turn();
         Runtime::run_turn();  // nothing left for a second turn
     },
     {"e:0", "e:1"}},
    {"two writes before the turn run the effect once",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         Effect::create([&sc, s] { sc.log("e", s.get()); });
         sc.write(s, 1);
         s.set(2);
         Runtime::run_turn();
     },
     {"e:0", "e:2"}},
    {"an effect writing another signal runs its reader in the same turn",
     [](Scenario& sc) {
         Signal<int> s(0);
         Signal<int> t(0);
         sc.readers_of(s);
         Effect::create([&sc, s, t] {
             const int v = s.get();
             sc.log("first", v);
             t.set(v * 10);
         });
         Effect::create([&sc, t] { sc.log("second", t.get()); });
         sc.write(s, 1);
         Runtime::run_turn();
         sc.log("after", t.get_untracked());
     },
     {"first:0", "second:0", "first:1", "second:10", "after:10"}},
    {"nested writes of the signal the effect reads rerun it within the turn",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         Effect::create([&sc, s] {
             const int v = s.get();
             sc.log("e", v);
             if (v > 0 && v < 3) s.set(v + 1);
         });
         sc.write(s, 1);
         Runtime::run_turn();
     },
     {"e:0", "e:1", "e:2", "e:3"}},
    {"an effect feeding itself stops at the re-run cap",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         int runs = 0;
         Effect::create([&runs, s] {
             ++runs;
             if (const int v = s.get(); v > 0) s.set(v + 1);
         });
         sc.write(s, 1);
         Runtime::run_turn();
         sc.log("runs", runs);
         const auto records = reactive_test::capture_logger().take();
         sc.log("warnings", static_cast<int>(records.size()));
         // Re-armed by the next write.
         s.set(-5);
         Runtime::run_turn();
         sc.log("runs", runs);
     },
     {"runs:101", "warnings:1", "runs:102"}},
    {"an effect disposing itself in its run runs no more",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         const OwnerKey scope = Owner::create();
         with_owner(scope, [&] {
             Effect::create([&sc, s, scope] {
                 const int v = s.get();
                 sc.log("e", v);
                 if (v == 1) Owner::dispose(scope);
             });
         });
         sc.write(s, 1);
         Runtime::run_turn();
         s.set(2);
         Runtime::run_turn();
         sc.log("s", s.get_untracked());
     },
     {"e:0", "e:1", "s:2"}},
    {"an effect disposed between the write and the turn does not run",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         const OwnerKey scope = Owner::create();
         with_owner(scope, [&] {
             Effect::create([&sc, s] { sc.log("e", s.get()); });
         });
         sc.write(s, 1);
         Owner::dispose(scope);
         // A new effect may take the disposed one's slot: the turn must not
         // take it for the one queued.
         Effect::create([&sc, s] { sc.log("new", s.get()); });
         Runtime::run_turn();
         s.set(2);
         Runtime::run_turn();
     },
     {"e:0", "new:1", "new:2"}},
    {"a throwing effect leaves the next write a clean turn",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         Effect::create([&sc, s] {
             const int v = s.get();
             sc.log("e", v);
             if (v == 1) vesk_process::fatal("effect failed");
         });
         sc.write(s, 1);
         sc.log(fatal_message([] { Runtime::run_turn(); }));
         Runtime::recover_after_panic();
         sc.write(s, 2);
         Runtime::run_turn();
     },
     {"e:0", "e:1", "effect failed", "e:2"}},
    {"an older effect queued behind a younger one runs first",
     [](Scenario& sc) {
         Signal<int> a(0);
         Signal<int> b(0);
         sc.readers_of(b);
         Effect::create([&sc, a] { sc.log("older", a.get()); });
         Effect::create([&sc, b] { sc.log("younger", b.get()); });
         sc.write(b, 1);
         a.set(1);
         Runtime::run_turn();
     },
     {"older:0", "younger:0", "older:1", "younger:1"}},
    {"a write in a batch runs at the batch's end",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         Effect::create([&sc, s] { sc.log("e", s.get()); });
         batch([&] {
             sc.write(s, 1);
             sc.log("in batch");
         });
     },
     {"e:0", "in batch", "e:1"}},
    {"an effect reading a signal again after writing another sees both values",
     [](Scenario& sc) {
         Signal<int> s(0);
         Signal<int> u(7);
         Signal<int> t(0);
         sc.readers_of(s);
         Effect::create([&sc, s, u, t] {
             const int v = s.get();
             // Read twice, so that the run remembers it across the write of
             // t, which its one reader (once made) takes the usual way.
             const int twice = u.get() + u.get();
             t.set(v + twice);
             sc.log("first", v * 100 + u.get());
         });
         Effect::create([&sc, t] { sc.log("second", t.get()); });
         sc.write(s, 1);
         Runtime::run_turn();
         u.set(8);
         Runtime::run_turn();
         sc.log("t", t.get_untracked());
     },
     {"first:7", "second:14", "first:107", "second:15", "first:108", "second:17", "t:17"}},
    {"a signal one run read twice is not taken as read by the next run",
     [](Scenario& sc) {
         // No scheduler, as a program that runs its turns by hand: its
         // request would take the runtime between the runs.
         {
             detail::Hold rt;
             rt->turn_scheduler.reset();
         }
         Signal<int> s(0);
         Signal<int> t(0);
         Signal<int> u(1);
         sc.readers_of(s);
         Effect::create([&sc, s, u] { sc.log("first", s.get() + u.get() + u.get()); });
         // Reads u only once t is set: that read links anew, in a run that
         // follows one that read u twice.
         Effect::create([&sc, t, u] {
             const int v = t.get();
             sc.log("second", v > 0 ? v + u.get() : v);
         });
         sc.write(s, 1);
         Runtime::run_turn();
         t.set(10);
         Runtime::run_turn();
         u.set(5);
         Runtime::run_turn();
     },
     {"first:2", "second:0", "first:3", "second:11", "first:11", "second:15"}},
    {"a scheduler that runs the turn at once sees each write's effect run",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         Effect::create([&sc, s] { sc.log("e", s.get()); });
         Runtime::install_turn_scheduler([&sc] {
             sc.log("asked");
             Runtime::run_turn();
         });
         s.set(1);
         sc.log("set");
         s.set(2);
         Runtime::install_turn_scheduler([] {});
     },
     {"e:0", "asked", "e:1", "set", "asked", "e:2"}},
    {"a turn begun inside an untracked read reruns the effect and leaves the frame",
     [](Scenario& sc) {
         Signal<int> s(0);
         Signal<int> outer(3);
         sc.readers_of(s);
         Effect::create([&sc, s] { sc.log("e", s.get()); });
         int runs = 0;
         // An effect whose run begins a turn inside an untracked read: its
         // read of `outer` after the turn must still subscribe it.
         Effect::create([&sc, &runs, s, outer] {
             ++runs;
             if (runs == 2) {
                 untrack([&] {
                     s.set(5);
                     Runtime::run_turn();  // under way already: returns at once
                 });
             }
             sc.log("outer", outer.get());
         });
         untrack([&] {
             sc.write(s, 1);
             Runtime::run_turn();
         });
         outer.set(4);
         Runtime::run_turn();
         outer.set(6);
         Runtime::run_turn();
     },
     {"e:0", "outer:3", "e:1", "outer:4", "e:5", "outer:6"}},
    {"a write inside an effect's first run is taken by the next turn",
     [](Scenario& sc) {
         Signal<int> s(0);
         sc.readers_of(s);
         Effect::create([&sc, s] { sc.log("reader", s.get()); });
         Effect::create([s] { s.set(5); });
         {
             detail::Hold rt;
             sc.log("queued", static_cast<int>(rt->queue.size()));
         }
         Runtime::run_turn();
     },
     {"reader:0", "queued:1", "reader:5"}},
};

void PrintTo(const LoneCase& c, std::ostream* os) { *os << c.name; }

class LoneWrites : public ReactiveTest, public ::testing::WithParamInterface<LoneCase> {};

TEST_P(LoneWrites, BehaveAsTheGeneralPath) {
    for (const bool general : {false, true}) {
        SCOPED_TRACE(general ? "through marking" : "held alone");
        Scenario scenario(general);
        GetParam().run(scenario);
        EXPECT_EQ(scenario.events, GetParam().expected);
        detail::Hold rt;
        EXPECT_TRUE(rt->queue.empty());
        EXPECT_FALSE(rt->draining);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoneWrites, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

}  // namespace
