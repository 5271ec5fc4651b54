// Tracking and propagation: which nodes recompute, how often, and what the
// dependency lists hold afterwards. Each graph is drawn above its test.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "lib/detail/runtime_state.h"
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

using Propagation = ReactiveTest;

std::vector<ReactiveKey> sources_of(ReactiveKey key) {
    detail::Hold rt;
    return rt->nodes.at(key).source_keys();
}
std::vector<ReactiveKey> subscribers_of(ReactiveKey key) {
    detail::Hold rt;
    return rt->nodes.at(key).subscriber_keys();
}
NodeState state_of(ReactiveKey key) {
    detail::Hold rt;
    return rt->nodes.at(key).state;
}
bool is_queued(ReactiveKey key) {
    detail::Hold rt;
    return rt->nodes.at(key).queued;
}

//      a
//     / \.
//    b   c
//     \ /
//      d -> effect
TEST_F(Propagation, DiamondRunsEveryNodeOncePerChange) {
    Signal<int> a(1);
    int b_runs = 0, c_runs = 0, d_runs = 0, effect_runs = 0;
    Memo<int> b([&] { ++b_runs; return a.get() + 1; });
    Memo<int> c([&] { ++c_runs; return a.get() * 2; });
    Memo<int> d([&] { ++d_runs; return b.get() + c.get(); });
    int seen = 0;
    Effect::create([&] { ++effect_runs; seen = d.get(); });
    EXPECT_EQ(seen, 4);
    for (int value = 2; value <= 4; ++value) {
        a.set(value);
        Runtime::run_turn();
        EXPECT_EQ(seen, (value + 1) + value * 2);
    }
    EXPECT_EQ(b_runs, 4);
    EXPECT_EQ(c_runs, 4);
    EXPECT_EQ(d_runs, 4);
    EXPECT_EQ(effect_runs, 4);
}

// A running total over many rows: each total reads the one before it (or
// a chain of memos that hands it on) and its row, so a change at the first
// row reaches the last total through a graph as deep as the rows are many.
// It is brought up to date on a thread whose stack holds a few bytes per
// row.
TEST(PropagationDepth, ARunningTotalDeeperThanTheThreadStackIsBroughtUpToDate) {
    // Memos of one source between two totals: none, and a chain of two,
    // where chains and memos of two sources take turns.
    for (const int links : {0, 2}) {
        SCOPED_TRACE(links);
        reactive_test::on_fresh_thread([links] {
            constexpr long kRows = 20000;
            const OwnerKey scope = Owner::create();
            set_current_owner(scope);
            int runs = 0;
            std::vector<Signal<long>> rows;
            std::vector<Memo<long>> memos;
            rows.reserve(kRows);
            // Each memo is computed as it is made, so that no first read
            // goes deep.
            const auto add = [&](Memo<long> memo) {
                (void)memo.get();
                memos.push_back(memo);
            };
            for (long i = 0; i < kRows; ++i) {
                rows.emplace_back(1);
                if (i == 0) {
                    add(Memo<long>([&runs, row = rows[0]] {
                        ++runs;
                        return row.get();
                    }));
                    continue;
                }
                for (int k = 0; k < links; ++k) {
                    add(Memo<long>([&runs, before = memos.back()] {
                        ++runs;
                        return before.get();
                    }));
                }
                add(Memo<long>([&runs, row = rows[i], before = memos.back()] {
                    ++runs;
                    return before.get() + row.get();
                }));
            }
            long seen = 0;
            int effect_runs = 0;
            Effect::create([&, last = memos.back()] {
                ++effect_runs;
                seen = last.get();
            });
            EXPECT_EQ(seen, kRows);

            runs = 0;
            rows[0].set(2);
            Runtime::run_turn();
            EXPECT_EQ(seen, kRows + 1);
            EXPECT_EQ(runs, static_cast<int>(memos.size())) << "every memo once";

            // The first row up by one and the second down by one: the
            // second total keeps its value, and every memo after it stays
            // as it was.
            runs = 0;
            batch([&] {
                rows[0].set(3);
                rows[1].set(0);
            });
            Runtime::run_turn();
            EXPECT_EQ(runs, 2 + links);
            EXPECT_EQ(effect_runs, 2);
            EXPECT_EQ(memos.back().get(), kRows + 1);
            Owner::dispose(scope);
        }, 256 * 1024);
    }
}

// A chain of memos made without being read, as a running total's memos are
// when rows come before anyone looks: the first read at its end runs every
// computation inside the one after it. A hundred thousand of them, on a
// thread of 1 MiB, are computed, brought up to date after a change at the
// start, and hand a failure at the start to the reader, after which the
// chain computes again.
TEST(PropagationDepth, AChainOfMemosNeverReadIsComputedFromItsEndDeeperThanTheStack) {
    reactive_test::on_fresh_thread([] {
        constexpr long kLength = 100000;
        const OwnerKey scope = Owner::create();
        set_current_owner(scope);
        Signal<long> start(1);
        bool fail = false;
        std::vector<Memo<long>> chain;
        chain.reserve(kLength);
        chain.emplace_back([start, &fail] {
            if (fail) throw std::runtime_error("the first link failed");
            return start.get();
        });
        for (long i = 1; i < kLength; ++i) chain.emplace_back([before = chain.back()] { return before.get() + 1; });
        EXPECT_EQ(chain.back().get(), kLength);

        start.set(5);
        EXPECT_EQ(chain.back().get(), kLength + 4);

        fail = true;
        start.set(7);
        try {
            (void)chain.back().get();
            ADD_FAILURE() << "the failure did not reach the reader";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the first link failed");
        }
        fail = false;
        start.set(9);
        EXPECT_EQ(chain.back().get(), kLength + 8);
        Owner::dispose(scope);
    }, 1024 * 1024);
}

// a -> m1 -> m2 -> ... -> m200 -> effect
TEST_F(Propagation, DeepChainRecomputesEachMemoOncePerChange) {
    Signal<int> a(0);
    std::vector<Memo<int>> chain;
    int computations = 0;
    chain.emplace_back([&] { ++computations; return a.get() + 1; });
    for (int i = 1; i < 200; ++i) {
        Memo<int> previous = chain.back();
        chain.emplace_back([&computations, previous] { ++computations; return previous.get() + 1; });
    }
    Memo<int> last = chain.back();
    int effect_runs = 0, seen = 0;
    Effect::create([&] { ++effect_runs; seen = last.get(); });
    EXPECT_EQ(seen, 200);
    EXPECT_EQ(computations, 200);
    a.set(10);
    Runtime::run_turn();
    EXPECT_EQ(seen, 210);
    EXPECT_EQ(computations, 400);
    EXPECT_EQ(effect_runs, 2);
}

// The walks along a chain guess where its next memo lies from where the
// last ones lay; the guess must only ever be taken where it is the memo.
// A chain of memos m_i = m_{i-1} * 3 + i (mod 2^16), so that a memo read in
// the wrong place changes the end, laid out in its slots in order, in the
// reverse order (slots a disposal freed are reused last freed first), with
// a signal between each two, and in reverse for its first half only. Each
// layout is built by a fresh runtime, and checked before the chain is.
TEST(ChainLayouts, AChainComputesRightWhereverItsMemosLie) {
    constexpr int kLength = 100;
    enum class Layout { InOrder, Reversed, Interleaved, ReversedHalfWay };
    for (const Layout layout : {Layout::InOrder, Layout::Reversed, Layout::Interleaved, Layout::ReversedHalfWay}) {
        SCOPED_TRACE(static_cast<int>(layout));
        reactive_test::on_fresh_thread([layout] {
            if (layout == Layout::Reversed || layout == Layout::ReversedHalfWay) {
                const OwnerKey scratch = Owner::create();
                with_owner(scratch, [&] {
                    const int count = layout == Layout::Reversed ? kLength + 2 : kLength / 2;
                    for (int i = 0; i < count; ++i) Signal<int> filler(i);
                });
                Owner::dispose(scratch);
            }
            Signal<int> a(1);
            std::vector<Signal<int>> between;
            std::vector<Memo<int>> chain;
            int computations = 0;
            for (int i = 0; i < kLength; ++i) {
                if (layout == Layout::Interleaved) between.emplace_back(i);
                if (i == 0) {
                    chain.emplace_back([&computations, a] { ++computations; return a.get(); });
                } else {
                    chain.emplace_back([&computations, previous = chain.back(), i] {
                        ++computations;
                        return (previous.get() * 3 + i) % 65536;
                    });
                }
            }
            const auto step = [&](int i) {
                return static_cast<int>(chain[static_cast<std::size_t>(i)].key().index) -
                       static_cast<int>(chain[static_cast<std::size_t>(i - 1)].key().index);
            };
            switch (layout) {
            case Layout::InOrder: ASSERT_EQ(step(1), 1); break;
            case Layout::Reversed: ASSERT_EQ(step(1), -1); break;
            case Layout::Interleaved: ASSERT_EQ(step(1), 2); break;
            case Layout::ReversedHalfWay:
                ASSERT_EQ(step(1), -1);
                ASSERT_EQ(step(kLength - 1), 1);
                break;
            }
            const auto expected = [](int start) {
                int value = start;
                for (int i = 1; i < kLength; ++i) value = (value * 3 + i) % 65536;
                return value;
            };
            int seen = 0, effect_runs = 0;
            Effect::create([&, last = chain.back()] {
                ++effect_runs;
                seen = last.get();
            });
            EXPECT_EQ(seen, expected(1));
            int last_value = 1;
            for (const int value : {2, 7, 7, 40}) {
                computations = 0;
                a.set(value);
                Runtime::run_turn();
                EXPECT_EQ(seen, expected(value)) << value;
                // Any write recomputes each memo once, but an equal one: it
                // reruns the first memo alone, whose equal value spares the rest.
                EXPECT_EQ(computations, value == last_value ? 1 : kLength) << value;
                last_value = value;
            }
            EXPECT_EQ(effect_runs, 4);
            for (const Memo<int>& memo : chain) EXPECT_EQ(state_of(memo.key()), NodeState::Clean);
        });
    }
}

// a -> m0 -> m1 -> ... -> m79 -> effect, where m[cut] returns its input
// times 0: a change of a recomputes m0..m[cut] and nothing after the cut.
TEST_F(Propagation, AnEqualValueInALongChainSparesEverythingAfterIt) {
    constexpr int kLength = 80;
    for (const int cut : {0, 1, 30, 31, 32, 33, 63, 64, 78, 79, kLength}) {
        SCOPED_TRACE(cut);
        Signal<int> a(1);
        std::vector<int> runs(kLength, 0);
        std::vector<Memo<int>> chain;
        chain.reserve(kLength);
        for (int i = 0; i < kLength; ++i) {
            const int factor = i == cut ? 0 : 1;
            if (i == 0) {
                chain.emplace_back([&runs, a, factor] { ++runs[0]; return a.get() * factor + 1; });
            } else {
                Memo<int> previous = chain.back();
                chain.emplace_back([&runs, previous, factor, i] {
                    ++runs[static_cast<std::size_t>(i)];
                    return previous.get() * factor + 1;
                });
            }
        }
        int effect_runs = 0, seen = 0;
        Memo<int> last = chain.back();
        Effect::create([&] { ++effect_runs; seen = last.get(); });
        const int before = seen;
        a.set(5);
        Runtime::run_turn();
        for (int i = 0; i < kLength; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)], i <= cut ? 2 : 1) << i;
        EXPECT_EQ(effect_runs, cut < kLength ? 1 : 2);
        EXPECT_EQ(seen, cut < kLength ? before : before + 4);
        for (int i = 0; i < kLength; ++i) EXPECT_EQ(state_of(chain[static_cast<std::size_t>(i)].key()), NodeState::Clean);
    }
}

// a -> m0 -> ... -> m59 -> effect, m[doomed] under an owner of its own that
// m0's recomputation disposes: the verification going up the chain goes on
// without it; what was above it keeps its value and nothing reads the
// disposed memo.
TEST_F(Propagation, AChainLinkDisposedWhileTheChainIsVerifiedIsLeftBehind) {
    constexpr int kLength = 60;
    for (const int doomed : {1, 2, 31, 32, 40, 59}) {
        SCOPED_TRACE(doomed);
        Signal<int> a(0);
        const OwnerKey doomed_scope = Owner::create();
        std::vector<int> runs(kLength, 0);
        std::vector<Memo<int>> chain;
        chain.reserve(kLength);
        chain.emplace_back([&runs, a, doomed_scope] {
            ++runs[0];
            const int v = a.get();
            if (v == 1) Owner::dispose(doomed_scope);
            return v;
        });
        for (int i = 1; i < kLength; ++i) {
            if (i == doomed) set_current_owner(doomed_scope);
            Memo<int> previous = chain.back();
            chain.emplace_back([&runs, previous, i] {
                ++runs[static_cast<std::size_t>(i)];
                return previous.get() + 1;
            });
            set_current_owner(owner);
        }
        int effect_runs = 0, seen = 0;
        Memo<int> last = chain.back();
        Effect::create([&] { ++effect_runs; seen = last.get(); });
        a.set(1);
        Runtime::run_turn();
        EXPECT_EQ(effect_runs, 1);
        EXPECT_EQ(seen, kLength - 1);
        for (int i = 0; i < kLength; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)], i < doomed ? 2 : 1) << i;
        for (int i = doomed + 1; i < kLength; ++i) {
            EXPECT_EQ(sources_of(chain[static_cast<std::size_t>(i)].key()).size(), i == doomed + 1 ? 0u : 1u) << i;
            EXPECT_EQ(state_of(chain[static_cast<std::size_t>(i)].key()), NodeState::Clean) << i;
        }
    }
}

// The graphs whose memos recompute one after another from one place: a
// chain a -> m0 -> ... -> m39, settled from the bottom up; a walk
// a -> m0 .. m19 -> sum, whose dirty sources and then the sum itself
// recompute from the walk over the sum's sources; or nested walks, where
// m_i reads m_(i-1) and m_(i-2) from m2 on (m1 reads m0), so that the walk
// over m39's sources goes down into m38's walk and so on to m2's, and m0 to
// m39 recompute from those walks as they return (their values are the
// chain's).
// Memo i is made under owners[i % owners.size()] and computes
// `step(i, input)`; the sum is last.
enum class Shape { Chain, Walk, NestedWalks };

const char* shape_name(Shape shape) {
    switch (shape) {
        case Shape::Chain:
            return "chain";
        case Shape::Walk:
            return "walk";
        case Shape::NestedWalks:
            return "nested walks";
    }
    return "";
}

std::vector<Memo<int>> series_graph(Shape shape, Signal<int> a, const std::vector<OwnerKey>& owners,
                                    std::function<int(int, int)> step) {
    const bool walk = shape == Shape::Walk;
    const int count = walk ? 20 : 40;
    std::vector<Memo<int>> memos;
    memos.reserve(static_cast<std::size_t>(count + 1));
    const OwnerKey outer = Owner::current();
    for (int i = 0; i < count; ++i) {
        set_current_owner(owners[static_cast<std::size_t>(i) % owners.size()]);
        if (walk || i == 0) {
            memos.emplace_back([a, step, i] { return step(i, a.get()); });
        } else if (shape == Shape::NestedWalks && i > 1) {
            Memo<int> previous = memos.back();
            Memo<int> before = memos[static_cast<std::size_t>(i - 2)];
            memos.emplace_back([previous, before, step, i] { return step(i, std::max(previous.get(), before.get())); });
        } else {
            Memo<int> previous = memos.back();
            memos.emplace_back([previous, step, i] { return step(i, previous.get()); });
        }
    }
    if (walk) {
        set_current_owner(owners[static_cast<std::size_t>(count) % owners.size()]);
        std::vector<Memo<int>> sides = memos;
        memos.emplace_back([sides, step, count] {
            int total = 0;
            for (const Memo<int>& side : sides) total += side.get();
            return step(count, total);
        });
    }
    set_current_owner(outer);
    return memos;
}

// An effect whose read brings such a graph up to date (a write reached both
// the graph and the effect, so the effect reruns first): each computation
// sees its own memo's owner as current, and after the read the effect is the
// current owner again and the observer its later reads link to. The same
// holds with one memo that has a cleanup to run first, so that it recomputes
// apart from the others around it (at the start, inside or at the end of the
// recomputations): its cleanup sees the reader's frame, the effect's owner.
TEST_F(Propagation, RecomputationsInARowSeeTheirOwnOwnersAndLeaveTheReadersFrame) {
    constexpr int kNoCleanup = -1;
    for (const Shape shape : {Shape::Chain, Shape::Walk, Shape::NestedWalks}) {
        for (const int place : {kNoCleanup, 0, 1, 17, shape == Shape::Walk ? 20 : 39}) {
            SCOPED_TRACE(::testing::Message() << shape_name(shape) << ", cleanup at " << place);
            Signal<int> a(0), t(0), later(0);
            const std::vector<OwnerKey> scopes = {Owner::create(), Owner::create(), Owner::create()};
            std::vector<OwnerKey> seen(41, OwnerKey::null());
            std::vector<Memo<int>> memos = series_graph(shape, a, scopes, [&seen](int i, int input) {
                seen[static_cast<std::size_t>(i)] = Owner::current();
                return input + 1;
            });
            Memo<int> end = memos.back();
            const OwnerKey effect_scope = Owner::create();
            OwnerKey after_read = OwnerKey::null();
            int effect_runs = 0;
            const ReactiveKey effect = with_owner(effect_scope, [&] {
                return Effect::create([&] {
                    ++effect_runs;
                    (void)t.get();
                    (void)end.get();
                    after_read = Owner::current();
                    (void)later.get();
                });
            });
            std::vector<OwnerKey> cleanup_saw;
            if (place != kNoCleanup) {
                detail::Hold rt;
                rt->nodes.at(memos[static_cast<std::size_t>(place)].key())
                    .cleanups.emplace_back([&cleanup_saw] { cleanup_saw.push_back(Owner::current()); });
            }
            std::fill(seen.begin(), seen.end(), OwnerKey::null());
            batch([&] {
                a.set(1);
                t.set(1);
            });
            Runtime::run_turn();
            EXPECT_EQ(effect_runs, 2);
            EXPECT_EQ(cleanup_saw, place == kNoCleanup ? std::vector<OwnerKey>{} : std::vector<OwnerKey>{effect_scope});
            for (std::size_t i = 0; i < memos.size(); ++i) EXPECT_EQ(seen[i], scopes[i % scopes.size()]) << i;
            EXPECT_EQ(end.get(), 41);
            EXPECT_EQ(after_read, effect_scope);
            EXPECT_EQ(Owner::current(), owner);
            EXPECT_EQ(sources_of(effect), (std::vector<ReactiveKey>{t.key(), end.key(), later.key()}));
            {
                detail::Hold rt;
                EXPECT_EQ(rt->top_observer, nullptr);
                EXPECT_EQ(rt->runs_in_progress, 0u);
            }
            later.set(1);
            Runtime::run_turn();
            EXPECT_EQ(effect_runs, 3);
        }
    }
}

// A memo of such a graph fails, or (in a chain) disposes its own owner,
// while it recomputes among the others: the runtime is left as it was
// before the read (no run under way, no observer, the reader's owner
// current, nothing retired); a failed memo is recomputed by the next read,
// and the links above a disposed one keep their values.
TEST_F(Propagation, AFailureOrADisposalAmongRecomputationsInARowLeavesTheRuntimeAsItWas) {
    struct Case {
        Shape shape;
        int place;
        bool dispose;
    };
    for (const Case c : {Case{Shape::Chain, 0, false}, Case{Shape::Chain, 1, false}, Case{Shape::Chain, 7, false},
                         Case{Shape::Chain, 39, false}, Case{Shape::Walk, 0, false}, Case{Shape::Walk, 11, false},
                         Case{Shape::Walk, 20, false}, Case{Shape::NestedWalks, 0, false},
                         Case{Shape::NestedWalks, 1, false}, Case{Shape::NestedWalks, 20, false},
                         Case{Shape::NestedWalks, 39, false}, Case{Shape::Chain, 1, true}, Case{Shape::Chain, 20, true},
                         Case{Shape::Chain, 38, true}}) {
        SCOPED_TRACE(::testing::Message() << shape_name(c.shape) << " " << c.place
                                          << (c.dispose ? " disposes" : " fails"));
        Signal<int> a(0);
        const OwnerKey doomed = Owner::create();
        bool armed = false;
        std::vector<OwnerKey> owners(41, owner);
        owners[static_cast<std::size_t>(c.place)] = doomed;
        std::vector<Memo<int>> memos = series_graph(c.shape, a, owners, [&armed, c, doomed](int i, int input) {
            if (i == c.place && armed) {
                if (!c.dispose) vesk_process::fatal("compute failed");
                armed = false;
                Owner::dispose(doomed);
            }
            return input + 1;
        });
        Memo<int> end = memos.back();
        EXPECT_EQ(end.get(), c.shape == Shape::Walk ? 21 : 40);
        armed = true;
        a.set(1);
        const OwnerKey reader = Owner::create();
        with_owner(reader, [&] {
            if (c.dispose) {
                EXPECT_EQ(end.get(), 40);
            } else {
                EXPECT_EQ(fatal_message([&] { (void)end.get(); }), "compute failed");
            }
            EXPECT_EQ(Owner::current(), reader);
        });
        {
            detail::Hold rt;
            EXPECT_TRUE(rt->observers.empty());
            EXPECT_EQ(rt->top_observer, nullptr);
            EXPECT_EQ(rt->current_owner, owner);
            EXPECT_EQ(rt->runs_in_progress, 0u);
            EXPECT_TRUE(rt->retired.empty());
        }
        if (!c.dispose) {
            armed = false;
            EXPECT_EQ(end.get(), 41);
        }
        Owner::dispose(doomed);
    }
}

// A value whose == calls back into the runtime, which is fatal: a memo
// compares its values while the runtime is held.
struct ReenteringValue {
    int value;
    const Signal<int>* probe;
    friend bool operator==(const ReenteringValue& a, const ReenteringValue& b) {
        if (a.probe != nullptr) (void)a.probe->get_untracked();
        return a.value == b.value;
    }
};

// a -> m0 -> ... -> m9, m[place] comparing through the runtime: its store
// among the chain's recomputations fails while the runtime is held, and
// the runtime is left as it was before the read; the next read tries again.
TEST_F(Propagation, AComparerFailingAmongRecomputationsInARowLeavesTheRuntimeAsItWas) {
    for (const int place : {1, 5, 9}) {
        SCOPED_TRACE(place);
        Signal<int> a(0), probe(0);
        bool reenter = false;
        std::vector<Memo<ReenteringValue>> chain;
        chain.reserve(10);
        chain.emplace_back([a] { return ReenteringValue{a.get(), nullptr}; });
        for (int i = 1; i < 10; ++i) {
            Memo<ReenteringValue> previous = chain.back();
            chain.emplace_back([previous, &probe, &reenter, place, i] {
                return ReenteringValue{previous.get().value, i == place && reenter ? &probe : nullptr};
            });
        }
        EXPECT_EQ(chain.back().get().value, 0);
        a.set(1);
        // The old value of m[place] is what compares, so it must hold the probe.
        reenter = true;
        chain[static_cast<std::size_t>(place)].get();
        a.set(2);
        EXPECT_EQ(fatal_message([&] { (void)chain.back().get(); }), "vesk-reactive: already borrowed");
        {
            detail::Hold rt;
            EXPECT_TRUE(rt->observers.empty());
            EXPECT_EQ(rt->top_observer, nullptr);
            EXPECT_EQ(rt->current_owner, owner);
            EXPECT_EQ(rt->runs_in_progress, 0u);
        }
        EXPECT_EQ(probe.get(), 0);
        reenter = false;
        EXPECT_EQ(fatal_message([&] { (void)chain.back().get(); }), "vesk-reactive: already borrowed");
    }
}

// a -> memo, read three times
TEST_F(Propagation, RepeatedReadsRecordOneDependency) {
    Signal<int> a(1);
    Memo<int> m([a] { return a.get() + a.get() + a.get(); });
    EXPECT_EQ(m.get(), 3);
    EXPECT_EQ(sources_of(m.key()), std::vector<ReactiveKey>{a.key()});
    EXPECT_EQ(subscribers_of(a.key()), std::vector<ReactiveKey>{m.key()});
}

TEST_F(Propagation, SourcesAreKeptInOrderOfFirstRead) {
    Signal<int> a(1), b(2), c(3);
    Memo<int> m([=] { return b.get() + a.get() + b.get() + c.get(); });
    m.get();
    EXPECT_EQ(sources_of(m.key()), (std::vector<ReactiveKey>{b.key(), a.key(), c.key()}));
}

TEST_F(Propagation, UntrackedReadInsideAnEffectAddsNoDependency) {
    Signal<int> tracked(0), hidden(0);
    int runs = 0;
    const ReactiveKey effect = Effect::create([&] {
        ++runs;
        tracked.get();
        untrack([&] { return hidden.get(); });
    });
    EXPECT_EQ(sources_of(effect), std::vector<ReactiveKey>{tracked.key()});
    hidden.set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    tracked.set(1);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
}

// s -> m -> e: m Dirty, e Check and queued once; if m recomputes equal, e
// does not run.
TEST_F(Propagation, EqualMemoRecomputationStopsAtTheMemo) {
    Signal<int> s(1);
    Memo<bool> positive([s] { return s.get() > 0; });
    int runs = 0;
    const ReactiveKey effect = Effect::create([&] { ++runs; positive.get(); });
    s.set(2);
    EXPECT_EQ(state_of(positive.key()), NodeState::Dirty);
    EXPECT_EQ(state_of(effect), NodeState::Check);
    EXPECT_TRUE(is_queued(effect));
    {
        detail::Hold rt;
        EXPECT_EQ(std::count(rt->queue.begin(), rt->queue.end(), effect), 1);
    }
    std::uint64_t verified_before;
    {
        detail::Hold rt;
        verified_before = rt->nodes.at(effect).verified_clock;
    }
    Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    detail::Hold rt;
    EXPECT_LT(rt->nodes.at(positive.key()).changed_clock, rt->nodes.at(effect).verified_clock);
    EXPECT_EQ(rt->nodes.at(effect).verified_clock, verified_before);
    EXPECT_EQ(rt->nodes.at(effect).state, NodeState::Clean);
}

TEST_F(Propagation, AQueuedDirtyEffectIsNotQueuedTwice) {
    Signal<int> s(0);
    const ReactiveKey effect = Effect::create([&] { s.get(); });
    s.set(1);
    s.set(2);
    detail::Hold rt;
    EXPECT_EQ(rt->queue, std::vector<ReactiveKey>{effect});
}

// a -> first -> outer <- second <- b
TEST_F(Propagation, ACheckMemoBringsEverySourceUpToDateBeforeRecomputing) {
    Signal<int> a(1), b(1);
    int first_runs = 0, second_runs = 0, outer_runs = 0;
    Memo<int> first([&] { ++first_runs; return a.get(); });
    Memo<int> second([&] { ++second_runs; return b.get(); });
    Memo<int> outer([&] { ++outer_runs; return first.get() + second.get(); });
    EXPECT_EQ(outer.get(), 2);
    a.set(5);
    b.set(7);
    EXPECT_EQ(state_of(outer.key()), NodeState::Check);
    EXPECT_EQ(outer.get(), 12);
    EXPECT_EQ(first_runs, 2);
    EXPECT_EQ(second_runs, 2);
    EXPECT_EQ(outer_runs, 2);
}

// s -> first -> second, nothing reading second, and s -> side: marking meets
// `first` in the middle of s's readers; its one reader must still be marked,
// or the read of `second` answers the old value.
TEST_F(Propagation, AMemoReadByOneMemoInTheMiddleOfAListIsMarked) {
    Signal<int> s(1);
    Memo<int> first([s] { return s.get() * 2; });
    Memo<int> second([first] { return first.get() + 1; });
    Memo<int> side([s] { return s.get(); });
    EXPECT_EQ(second.get(), 3);
    EXPECT_EQ(side.get(), 1);
    s.set(5);
    EXPECT_EQ(state_of(second.key()), NodeState::Check);
    EXPECT_EQ(second.get(), 11);
}

// Memo k reads s and memos 1..k-1; an effect reads the last. A write makes
// every memo a direct reader (Dirty) that marking also reaches through the
// memos before it (Check first): each ends Dirty, the effect is queued
// once and sees the new value.
TEST_F(Propagation, MemosReadingTheWrittenSignalAndEachOtherAllEndDirty) {
    Signal<int> s(1);
    std::vector<Memo<int>> memos;
    memos.reserve(5);
    for (std::size_t k = 0; k < 5; ++k) {
        memos.emplace_back([s, &memos, k] {
            int total = s.get();
            for (std::size_t d = 0; d < k; ++d) total += memos[d].get();
            return total;
        });
    }
    int seen = 0, runs = 0;
    const ReactiveKey effect = Effect::create([&seen, &runs, last = memos.back()] {
        seen = last.get();
        ++runs;
    });
    EXPECT_EQ(seen, 16);
    s.set(2);
    for (const Memo<int>& m : memos) EXPECT_EQ(state_of(m.key()), NodeState::Dirty);
    EXPECT_EQ(state_of(effect), NodeState::Check);
    EXPECT_TRUE(is_queued(effect));
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen, 32);
}

// x reads a, m reads x and b, e reads m; f subscribes to m by key alone
// while m waits to be checked (a write of a left it Check), so f is clean
// under a marked memo. A write of b reaches m directly: m's readers must be
// walked again, and f is queued.
TEST_F(Propagation, AMemoMarkedByAnEarlierWriteWalksItsReadersWhenWrittenDirectly) {
    Signal<int> a(1), b(10);
    Memo<int> x([a] { return a.get() * 2; });
    Memo<int> m([x, b] { return x.get() + b.get(); });
    int seen = 0;
    const ReactiveKey e = Effect::create([&seen, m] { seen = m.get(); });
    EXPECT_EQ(seen, 12);
    a.set(2);
    EXPECT_EQ(state_of(m.key()), NodeState::Check);
    int f_runs = 0;
    const ReactiveKey f = Effect::create([&f_runs, key = m.key()] {
        track_read(key);
        ++f_runs;
    });
    EXPECT_EQ(state_of(f), NodeState::Clean);
    EXPECT_FALSE(is_queued(f));
    b.set(20);
    EXPECT_EQ(state_of(m.key()), NodeState::Dirty);
    EXPECT_TRUE(is_queued(f));
    EXPECT_TRUE(is_queued(e));
    Runtime::run_turn();
    EXPECT_EQ(seen, 24);
    EXPECT_EQ(f_runs, 2);
}

TEST_F(Propagation, WritesStampAndScheduleOnlyWhenTheyChangeSomething) {
    Signal<int> s(1);
    std::uint64_t clock_before;
    {
        detail::Hold rt;
        clock_before = rt->clock;
    }
    s.set_if_changed(1);  // unchanged: nothing at all
    {
        detail::Hold rt;
        EXPECT_EQ(rt->clock, clock_before);
        EXPECT_EQ(rt->nodes.at(s.key()).changed_clock, 0u);
        EXPECT_FALSE(rt->turn_requested);
    }
    EXPECT_EQ(scheduled_turns, 0);
    s.set(1);  // a plain write of the same value still counts as changed
    {
        detail::Hold rt;
        EXPECT_EQ(rt->nodes.at(s.key()).changed_clock, clock_before);
        EXPECT_EQ(rt->clock, clock_before + 1);
        EXPECT_TRUE(rt->turn_requested);
    }
    EXPECT_EQ(scheduled_turns, 1);
    s.set(2);  // a turn is already requested
    EXPECT_EQ(scheduled_turns, 1);
    Runtime::run_turn();
    s.set(3);
    EXPECT_EQ(scheduled_turns, 2);
}

TEST_F(Propagation, WritesInsideABatchOrADrainRequestNoTurn) {
    Signal<int> s(0), t(0);
    batch([&] { s.set(1); });
    EXPECT_EQ(scheduled_turns, 0);
    Effect::create([&] {
        if (s.get() == 2) t.set(1);  // a write during the drain
    });
    batch([&] { s.set(2); });
    EXPECT_EQ(scheduled_turns, 0);
    EXPECT_EQ(t.get_untracked(), 1);
}

TEST_F(Propagation, TrackedReadOfADisposedSignalRecordsNothingAndReports) {
    const OwnerKey scope = Owner::create();
    Signal<int> gone = with_owner(scope, [] { return Signal<int>(1); });
    Owner::dispose(scope);
    std::optional<int> seen = 5;
    const ReactiveKey effect = Effect::create([&] { seen = gone.try_get(); });
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_TRUE(sources_of(effect).empty());
    const std::string message = fatal_message([&] { Effect::create([&] { gone.get(); }); });
    EXPECT_EQ(message.rfind("vesk-reactive: read of disposed Signal created at ", 0), 0u) << message;
}

TEST_F(Propagation, DisposingANodeRemovesItFromItsSourcesSubscribers) {
    Signal<int> s(0);
    const OwnerKey scope = Owner::create();
    int kept_runs = 0, gone_runs = 0;
    const ReactiveKey kept = Effect::create([&] { ++kept_runs; s.get(); });
    with_owner(scope, [&] { Effect::create([&] { ++gone_runs; s.get(); }); });
    EXPECT_EQ(subscribers_of(s.key()).size(), 2u);
    Owner::dispose(scope);
    EXPECT_EQ(subscribers_of(s.key()), std::vector<ReactiveKey>{kept});
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(kept_runs, 2);
    EXPECT_EQ(gone_runs, 1);
}

// A disposed source leaves its readers' source lists: its place goes to the
// reader's last source, and a later verification walks them in that order.
TEST_F(Propagation, ADisposedSourceIsReplacedByTheReadersLastSource) {
    struct Case {
        const char* name;
        int doomed;                 // which of the four sources goes
        std::vector<int> remaining; // the reader's sources afterwards
    };
    const Case cases[] = {
        {"the first", 0, {3, 1, 2}},
        {"a middle one", 1, {0, 3, 2}},
        {"the last", 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnerKey doomed_scope = Owner::create();
        std::vector<Signal<int>> sources;
        for (int i = 0; i < 4; ++i) {
            if (i == c.doomed) {
                sources.push_back(with_owner(doomed_scope, [] { return Signal<int>(0); }));
            } else {
                sources.emplace_back(0);
            }
        }
        Memo<int> reader([&] {
            int total = 0;
            for (const Signal<int>& s : sources) {
                if (auto v = s.try_get()) total += *v;
            }
            return total;
        });
        EXPECT_EQ(reader.get(), 0);
        Owner::dispose(doomed_scope);
        std::vector<ReactiveKey> expected;
        for (int i : c.remaining) expected.push_back(sources[static_cast<std::size_t>(i)].key());
        EXPECT_EQ(sources_of(reader.key()), expected);
        sources[static_cast<std::size_t>(c.remaining.back())].set(5);
        EXPECT_EQ(reader.get(), 5);
    }
}

// The sources of a memo are those its last computation read: while `gate` is
// false, `wide` depends on it alone.
TEST_F(Propagation, DependenciesFollowTheLastComputation) {
    Signal<bool> gate(false);
    Signal<int> detail_value(1);
    int runs = 0;
    Memo<int> wide([&] {
        ++runs;
        return gate.get() ? detail_value.get() : 0;
    });
    EXPECT_EQ(wide.get(), 0);
    detail_value.set(2);
    EXPECT_EQ(state_of(wide.key()), NodeState::Clean);
    EXPECT_EQ(wide.get(), 0);
    EXPECT_EQ(runs, 1);
    gate.set(true);
    EXPECT_EQ(wide.get(), 2);
    EXPECT_EQ(sources_of(wide.key()), (std::vector<ReactiveKey>{gate.key(), detail_value.key()}));
    gate.set(false);
    EXPECT_EQ(wide.get(), 0);
    EXPECT_EQ(sources_of(wide.key()), std::vector<ReactiveKey>{gate.key()});
    EXPECT_TRUE(subscribers_of(detail_value.key()).empty());
}

TEST_F(Propagation, AFailingComputationKeepsTheOldValueAndTriesAgain) {
    Signal<int> s(1);
    Signal<int> other(0);
    bool fail = false;
    Memo<int> m([&] {
        other.get();
        if (fail) vesk_process::fatal("compute failed");
        return s.get() * 10;
    });
    EXPECT_EQ(m.get(), 10);
    fail = true;
    s.set(2);
    EXPECT_EQ(fatal_message([&] { m.get(); }), "compute failed");
    EXPECT_EQ(state_of(m.key()), NodeState::Dirty);
    EXPECT_EQ(sources_of(m.key()), std::vector<ReactiveKey>{other.key()});
    {
        detail::Hold rt;
        EXPECT_TRUE(rt->observers.empty());
        EXPECT_EQ(rt->current_owner, owner);
    }
    fail = false;
    EXPECT_EQ(m.get(), 20);
}

}  // namespace
