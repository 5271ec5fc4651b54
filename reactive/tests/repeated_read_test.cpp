// A signal read again in a run is answered without tracking it again, which
// is right only while the same run is the one reading: a read in a nested
// run, in the run below once the nested one returned, or in the next run of
// the same node is a first read there and must link. A repeated read still
// fails as any read does: of a signal disposed since, or while its own
// write holds it.

#include <gtest/gtest.h>

#include <optional>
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

using RepeatedReads = ReactiveTest;

std::vector<ReactiveKey> sources_of(ReactiveKey key) {
    detail::Hold rt;
    const detail::ReactiveNode& node = rt->nodes.at(key);
    reactive_test::expect_links_agree(node);
    return node.source_keys();
}

// What a case builds its graph from: two signals, room for a memo, and the
// effect's run count and the value its last run saw of `s`.
struct Env {
    Signal<int> s{1};
    Signal<int> other{0};
    std::optional<Memo<int>> memo;
    int runs = 0;
    int seen = 0;
};

// Each case builds an effect whose runs read `s` again in some other frame
// and names the node that reads it there with its expected sources; a write
// of `s` must then rerun the effect once, show it the new value and leave
// the same sources.
TEST_F(RepeatedReads, ASignalReadAgainInAnotherFrameIsLinkedThere) {
    struct Built {
        ReactiveKey reader;
        std::vector<ReactiveKey> expected;
    };
    struct Case {
        const char* name;
        Built (*build)(Env& env);
    };
    const Case cases[] = {
        {"a memo computed inside a run that read the signal twice",
         [](Env& env) {
             env.memo.emplace([s = env.s] { return s.get() + 1; });  // computed on its first read
             Effect::create([&env] {
                 ++env.runs;
                 (void)(env.s.get() + env.s.get());
                 env.seen = env.memo->get() - 1;
             });
             return Built{env.memo->key(), {env.s.key()}};
         }},
        {"the run below a memo that read the signal twice",
         [](Env& env) {
             // The memo's value never changes, so only the effect's own read
             // of `s` reruns it.
             env.memo.emplace([s = env.s] { return s.get() * 0 + s.get() * 0; });
             const ReactiveKey effect = Effect::create([&env] {
                 ++env.runs;
                 env.seen = env.memo->get() + env.s.get();
             });
             return Built{effect, {env.memo->key(), env.s.key()}};
         }},
        {"the next run of an effect whose last run read the signal twice",
         [](Env& env) {
             const ReactiveKey effect = Effect::create([&env] {
                 ++env.runs;
                 (void)env.other.get();
                 env.seen = env.s.get();
                 (void)env.s.get();
             });
             env.other.set(1);
             Runtime::run_turn();
             return Built{effect, {env.other.key(), env.s.key()}};
         }},
        {"a run that read the signal, then a memo whose run read it, then the signal again",
         [](Env& env) {
             // The last read finds the run past its last run's sources, and
             // the signal among what it confirmed, read since by the memo.
             env.memo.emplace([s = env.s] { return s.get() + 1; });
             const ReactiveKey effect = Effect::create([&env] {
                 ++env.runs;
                 (void)env.s.get();
                 (void)env.memo->get();
                 env.seen = env.s.get();
             });
             return Built{effect, {env.s.key(), env.memo->key()}};
         }},
        {"the run around an untracked frame that read the signal twice",
         [](Env& env) {
             const ReactiveKey effect = Effect::create([&env] {
                 ++env.runs;
                 (void)untrack([&env] { return env.s.get() + env.s.get(); });
                 env.seen = env.s.get();
             });
             return Built{effect, {env.s.key()}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnerKey scope = Owner::create();
        set_current_owner(scope);
        {
            Env env;
            const Built built = c.build(env);
            EXPECT_EQ(sources_of(built.reader), built.expected);
            const int before = env.runs;
            env.s.set(7);
            Runtime::run_turn();
            EXPECT_EQ(env.runs - before, 1);
            EXPECT_EQ(env.seen, 7);
            EXPECT_EQ(sources_of(built.reader), built.expected);
        }
        set_current_owner(Owner::root());
        Owner::dispose(scope);
    }
}

// The run's last order is [memo, s], and the memo reads s too: rerunning, the
// memo's nested run reads s before the effect does, and the effect's read of
// s at its old place is still its first, confirmed there once.
TEST_F(RepeatedReads, ASourceANestedRunReadFirstIsConfirmedAtItsPlace) {
    Signal<int> s(1);
    Memo<int> memo([s] { return s.get() * 2; });
    int runs = 0, seen = 0;
    const ReactiveKey effect = Effect::create([&] {
        ++runs;
        seen = memo.get() + s.get() + s.get();
    });
    const std::vector<ReactiveKey> expected{memo.key(), s.key()};
    EXPECT_EQ(sources_of(effect), expected);
    for (int value : {2, 3}) {
        s.set(value);
        Runtime::run_turn();
        EXPECT_EQ(seen, 4 * value);
        EXPECT_EQ(sources_of(effect), expected);
    }
    EXPECT_EQ(runs, 3);
}

// A value whose == reads a signal with a tracked read: a memo's comparer
// runs while the runtime is held, so the read is the fatal reentry.
struct ProbingValue {
    int value;
    const Signal<int>* probe;
    friend bool operator==(const ProbingValue& a, const ProbingValue& b) {
        (void)a.probe->get();
        return a.value == b.value;
    }
};

// After two reads of `s` in the running effect, a third read fails as a first
// one would: `s` disposed in between, or held by its own update; and after
// two reads in a memo's run, a read from its comparer is reentry, as when the
// run had not read it.
TEST_F(RepeatedReads, ARepeatedReadFailsAsAFirstReadWould) {
    const OwnerKey scope = Owner::create();
    Signal<int> gone = with_owner(scope, [] { return Signal<int>(1); });
    const std::string disposed = fatal_message([&] {
        Effect::create([&] {
            (void)(gone.get() + gone.get());
            Owner::dispose(scope);
            (void)gone.get();
        });
    });
    EXPECT_EQ(disposed, "vesk-reactive: read of disposed Signal created at " + format_location(gone.location()) +
                            " (use try_with in closures that can outlive their scope)");
    Runtime::recover_after_panic();

    Signal<int> held(1);
    EXPECT_EQ(fatal_message([&] {
                  Effect::create([&] {
                      (void)(held.get() + held.get());
                      held.update([&](int& v) { v = held.get() + 1; });
                  });
              }),
              "vesk-reactive: already mutably borrowed");
    Runtime::recover_after_panic();
    EXPECT_EQ(held.get(), 1);

    // The memo read on its own, and brought up to date for a memo reading
    // it, where it is recomputed among its reader's sources.
    for (const bool under_reader : {false, true}) {
        SCOPED_TRACE(under_reader ? "under a reader" : "on its own");
        Signal<int> source(1);
        Signal<int> probe(0);
        Memo<ProbingValue> memo([source, &probe] {
            (void)(probe.get() + probe.get());
            return ProbingValue{source.get(), &probe};
        });
        Memo<int> reader([memo] { return memo.get().value; });
        auto read = [&] { return under_reader ? reader.get() : memo.get().value; };
        EXPECT_EQ(read(), 1);  // the first value is stored without comparing
        source.set(2);
        EXPECT_EQ(fatal_message(read), "vesk-reactive: already borrowed");
        Runtime::recover_after_panic();
        EXPECT_EQ(probe.get(), 0);
    }
}

}  // namespace
