// Owners: disposal order, stale keys, cleanups, contexts and with_owner.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/detail/runtime_state.h"
#include "reactive_test_support.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"
#include "vesk/reactive/trigger.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::ReactiveTest;

namespace {

using Owners = ReactiveTest;

// Returns a copy of the list, taken while the Hold exists, so a caller can go on to dispose owners
// and compare without a reference into the runtime's storage.
std::vector<OwnerKey> children_of(OwnerKey key) {
    detail::Hold rt;
    return rt->owners.at(key).children;
}
std::uint32_t depth_of(OwnerKey key) {
    detail::Hold rt;
    return rt->owners.at(key).depth;
}

TEST_F(Owners, DisposingAStaleKeyOrTwiceDoesNothing) {
    std::vector<std::string> log;
    const OwnerKey scope = Owner::create();
    on_cleanup(scope, [&] { log.push_back("cleanup"); });
    Owner::dispose(scope);
    Owner::dispose(scope);
    // A key made by hand, not one that Owner::create returned, has to be ignored in the same way
    // as the stale one.
    Owner::dispose(OwnerKey{2, 9999});
    EXPECT_EQ(log, std::vector<std::string>{"cleanup"});
    EXPECT_FALSE(Owner::is_alive(scope));
}

TEST_F(Owners, DisposalMakesHandlesStale) {
    const OwnerKey scope = Owner::create();
    int effect_runs = 0;
    bool update_called = false;
    Signal<int> s(0);
    // with_owner returns the closure's result, so the Signal handle gets out of the scope while
    // the node behind it still belongs to the scope and dies with it.
    Signal<int> inner = with_owner(scope, [&] {
        Signal<int> local(1);
        // local is captured by value because the effect outlives the inner closure; the names
        // captured by reference live in the test body. The effect runs once during create, which
        // is the single run counted at the end.
        Effect::create([&, local] { ++effect_runs; local.try_get(); s.get(); });
        return local;
    });
    Owner::dispose(scope);
    const std::string message = fatal_message([&] { inner.get(); });
    EXPECT_EQ(message, "vesk-reactive: read of disposed Signal created at " + format_location(inner.location()) +
                           " (use try_with in closures that can outlive their scope)");
    // Only get is fatal on the disposed signal. try_get answers with nullopt, and the three writes
    // below are dropped, with update not even calling its closure.
    EXPECT_EQ(inner.try_get(), std::nullopt);
    inner.set(5);
    inner.update([&](int&) { update_called = true; });
    inner.set_if_changed(6);
    EXPECT_FALSE(update_called);
    // s was made under the fixture's owner and is still alive, so this write would run the effect
    // a second time if disposal had left it subscribed.
    s.set(1);
    Runtime::run_turn();
    EXPECT_EQ(effect_runs, 1);
}

TEST_F(Owners, ChildrenAreDisposedWholeSubtreeFirstThenNodeCleanupsThenOwnCleanups) {
    std::vector<std::string> log;
    const OwnerKey parent = Owner::create();
    with_owner(parent, [&] {
        Signal<int> s(0);
        const OwnerKey a = Owner::create();
        const OwnerKey b = Owner::create();
        with_owner(a, [&] {
            const OwnerKey a_child = Owner::create();
            on_cleanup(a_child, [&] { log.push_back("a child"); });
            Effect::create([&] {
                s.get();
                // The effect runs during create, so this cleanup is registered before "a own"
                // further down and is logged ahead of it.
                on_cleanup(Owner::current(), [&] { log.push_back("a own (registered in effect)"); });
            });
        });
        on_cleanup(a, [&] { log.push_back("a own"); });
        on_cleanup(b, [&] { log.push_back("b own"); });
        Effect::create([&] { log.push_back("parent effect ran"); });
        on_cleanup(parent, [&] { log.push_back("parent own 1"); });
        on_cleanup(parent, [&] { log.push_back("parent own 2"); });
    });
    // Drops "parent effect ran", logged when that effect was created. What follows is the disposal
    // alone, and an effect run again by the disposal would show up as an extra entry.
    log.clear();
    Owner::dispose(parent);
    EXPECT_EQ(log, (std::vector<std::string>{"a child", "a own (registered in effect)", "a own", "b own",
                                             "parent own 1", "parent own 2"}));
}

// Components nested as deep as a user's tree make a chain of owners as deep;
// disposing it must not take a native frame per generation. On a thread of
// 256 KiB, 20,000 generations (each with an effect) go innermost first.
TEST(OwnerDepth, AChainOfOwnersTwentyThousandDeepIsDisposedInnermostFirst) {
    constexpr int kDepth = 20000;
    // The lambda can use kDepth without capturing it because it is a compile-time constant.
    reactive_test::on_fresh_thread([] {
        std::vector<int> cleaned;
        cleaned.reserve(kDepth);
        const OwnerKey top = Owner::create();
        OwnerKey at = top;
        for (int i = 0; i < kDepth; ++i) {
            // Each owner hangs under the one before: generation 0 is the child of top, and
            // generation 19,999 is the deepest and ends up in at.
            at = Owner::child_of(at);
            with_owner(at, [] { Effect::create([] {}); });
            on_cleanup(at, [&cleaned, i] { cleaned.push_back(i); });
        }
        Owner::dispose(top);
        EXPECT_FALSE(Owner::is_alive(top));
        EXPECT_FALSE(Owner::is_alive(at));
        // Stops the lambda here on a wrong size, since the loop below indexes cleaned up to kDepth
        // - 1.
        ASSERT_EQ(cleaned.size(), static_cast<std::size_t>(kDepth));
        for (int i = 0; i < kDepth; ++i) {
            // Innermost first means cleaned[0] is 19999 and cleaned[19999] is 0. The loop ends at
            // the first mismatch, so a wrong order reports one failure instead of thousands.
            if (cleaned[i] != kDepth - 1 - i) {
                ADD_FAILURE() << "cleanup " << i << " was of generation " << cleaned[i];
                break;
            }
        }
    }, 256 * 1024);
}

TEST_F(Owners, NodeCleanupsRunBeforeOwnerCleanupsEachInRegistrationOrder) {
    std::vector<std::string> log;
    const OwnerKey scope = Owner::create();
    std::vector<ReactiveKey> effects;
    with_owner(scope, [&] {
        // Registered before either effect exists, yet expected after all the node cleanups: the
        // kind of cleanup decides first, and registration order counts only within a kind.
        on_cleanup(scope, [&] { log.push_back("owner 1"); });
        effects.push_back(Effect::create([] {}));
        effects.push_back(Effect::create([] {}));
        on_cleanup(scope, [&] { log.push_back("owner 2"); });
    });
    {
        // Puts the cleanups straight into the effects' nodes. The block ends the Hold before the
        // disposal below runs them.
        detail::Hold rt;
        rt->nodes.at(effects[0]).cleanups.emplace_back([&] { log.push_back("node 1 a"); });
        rt->nodes.at(effects[0]).cleanups.emplace_back([&] { log.push_back("node 1 b"); });
        rt->nodes.at(effects[1]).cleanups.emplace_back([&] { log.push_back("node 2"); });
    }
    Owner::dispose(scope);
    EXPECT_EQ(log, (std::vector<std::string>{"node 1 a", "node 1 b", "node 2", "owner 1", "owner 2"}));
}

// A cleanup that throws hands its failure to whoever disposes, but only once
// the disposal is whole: every other cleanup still runs, the first failure is
// the one that travels on, and no owner of the subtree stays alive to run its
// effects again.
TEST_F(Owners, AFailingCleanupStillLetsTheWholeSubtreeGo) {
    const struct {
        const char* name;
        const char* failing;  // the cleanups that throw
        const char* message;
    } cases[] = {
        {"a node cleanup in the first child", "node", "node failed"},
        {"the first child's own cleanup", "first", "first failed"},
        {"the parent's own cleanup", "parent", "parent failed"},
        {"several: the first to run wins", "node first parent", "node failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        const std::string failing = c.failing;
        // Builds a cleanup that logs its name and then fails if the name occurs in the case's
        // failing text. The returned closure outlives this call, so it holds name and failing by
        // value and refers only to log.
        const auto cleanup = [&](std::string name) {
            return [&log, failing, name] {
                log.push_back(name);
                // The search is for the whole name inside failing: with "node first parent" the
                // cleanups "node", "first" and "parent" fail, while "first, later", "parent,
                // later" and "second" do not occur in it and pass.
                if (failing.find(name) != std::string::npos) vesk_process::fatal(name + " failed");
            };
        };
        Signal<int> source(0);
        int second_runs = 0;
        const OwnerKey parent = Owner::create();
        const OwnerKey first = Owner::child_of(parent);
        const OwnerKey second = Owner::child_of(parent);
        ReactiveKey node;
        with_owner(first, [&] { node = Effect::create([] {}); });
        with_owner(second, [&] {
            Effect::create([&] {
                source.get();
                ++second_runs;
            });
        });
        {
            detail::Hold rt;
            rt->nodes.at(node).cleanups.emplace_back(cleanup("node"));
        }
        on_cleanup(first, cleanup("first"));
        on_cleanup(first, cleanup("first, later"));
        on_cleanup(second, cleanup("second"));
        on_cleanup(parent, cleanup("parent"));
        on_cleanup(parent, cleanup("parent, later"));
        // In the last case three cleanups fail, and the message is still "node failed", because
        // the node's cleanup is the first of them to run.
        EXPECT_EQ(fatal_message([&] { Owner::dispose(parent); }), c.message);
        // The same log is expected in every case: a cleanup logs before it fails, and a failure
        // skips none of those after it.
        EXPECT_EQ(log, (std::vector<std::string>{"node", "first", "first, later", "second", "parent",
                                                 "parent, later"}));
        for (const OwnerKey key : {parent, first, second}) EXPECT_FALSE(Owner::is_alive(key));
        // source belongs to the fixture's owner and survives the disposal, so the effect under
        // second would run again here if it were still subscribed. Its one run is from its
        // creation.
        source.set(1);
        Runtime::run_turn();
        EXPECT_EQ(second_runs, 1);
    }
}

// A run that disposes an owner runs its cleanups in the middle of its own
// body: what they read is theirs, not a source of the effect or memo that
// disposed them. Here each run replaces a row whose cleanup looks at the
// selection, and in some cases clears it.
TEST_F(Owners, WhatTheCleanupsOfADisposalReadIsNoSourceOfTheDisposer) {
    enum class Disposer { Effect, Memo };
    struct Case {
        Disposer disposer;
        bool cleanup_writes;
    };
    for (const Case c : {Case{Disposer::Effect, false}, Case{Disposer::Effect, true}, Case{Disposer::Memo, false},
                         Case{Disposer::Memo, true}}) {
        SCOPED_TRACE(::testing::Message() << "memo " << (c.disposer == Disposer::Memo) << ", writes "
                                          << c.cleanup_writes);
        const OwnerKey scope = Owner::create();
        int runs = 0;
        with_owner(scope, [&] {
            const Signal<int> rebuild(0);
            const Signal<int> selected(1);
            // Shared because the key of the current row must last from one run to the next, and
            // because the closure is copied into the effect or memo; every copy then sees the same
            // row.
            auto row = std::make_shared<std::optional<OwnerKey>>();
            auto replace_row = [&runs, rebuild, selected, row, writes = c.cleanup_writes] {
                ++runs;
                const int value = rebuild.get();
                // The first run finds no row and disposes nothing. From the second run on, the old
                // row's cleanup reads selected right here, inside the body of the running effect
                // or memo.
                if (*row) Owner::dispose(**row);
                *row = Owner::create();
                on_cleanup(**row, [selected, writes] {
                    // The read comes first in the condition, so it happens in the cases that do
                    // not write as well. With writes on, the second run finds 1 and sets 0, which
                    // must not cause a third run; the run after that finds 5 and writes nothing.
                    if (selected.get() == 1 && writes) selected.set(0);
                });
                return value;
            };
            if (c.disposer == Disposer::Effect) {
                Effect::create([replace_row] { (void)replace_row(); });
            } else {
                // runs counts the computations of the memo here, not the runs of the effect that
                // reads it.
                const Memo<int> rows(replace_row);
                Effect::create([rows] { (void)rows.get(); });
            }
            rebuild.set(1);
            Runtime::run_turn();
            // One run at creation and one for the write to rebuild. A third would mean that the
            // cleanup's read, or its write, had come back to the disposer.
            EXPECT_EQ(runs, 2) << "one run per write of what the run reads";
            selected.set(5);
            Runtime::run_turn();
            EXPECT_EQ(runs, 2) << "the selection is the row's, not the disposer's";
            rebuild.set(2);
            Runtime::run_turn();
            EXPECT_EQ(runs, 3);
        });
        Owner::dispose(scope);
    }
}

TEST_F(Owners, AChildCleanupThatDisposesTheParentRunsNothingTwice) {
    std::vector<std::string> log;
    const OwnerKey parent = Owner::create();
    const OwnerKey child = Owner::child_of(parent);
    // Calls dispose on the parent while the parent's own disposal is under way. The nested call
    // must neither run the child's cleanup again nor lead to a second run of the parent's.
    on_cleanup(child, [&] {
        log.push_back("child");
        Owner::dispose(parent);
    });
    on_cleanup(parent, [&] { log.push_back("parent"); });
    Owner::dispose(parent);
    EXPECT_EQ(log, (std::vector<std::string>{"child", "parent"}));
    EXPECT_FALSE(Owner::is_alive(parent));
}

TEST_F(Owners, AnOwnerMadeUnderTheParentWhileItsChildrenGoIsDisposedWithIt) {
    // Where, in the parent's disposal, the new owner is made under the parent.
    enum class Where { ChildCleanup, GrandchildCleanup, ChildEffectCleanup };
    struct Case {
        const char* name;
        Where where;
    };
    const std::vector<Case> cases = {
        {"a cleanup of a child", Where::ChildCleanup},
        {"a cleanup of a grandchild", Where::GrandchildCleanup},
        {"the cleanup of a child's effect", Where::ChildEffectCleanup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signal<int> s(0);
        int runs = 0;
        bool late_cleaned = false;
        // Starts as the null key, so a dead late alone would prove little. late_cleaned and runs
        // show that make_late was really called.
        OwnerKey late = OwnerKey::null();
        const OwnerKey parent = Owner::create();
        const OwnerKey child = Owner::child_of(parent);
        // Makes an owner under a parent that is already going, with an effect that runs once on
        // creation. The cleanups that hold this closure run inside the dispose call below, while
        // the locals it refers to still exist.
        auto make_late = [&] {
            late = Owner::child_of(parent);
            with_owner(late, [&] { Effect::create([&] { s.get(); ++runs; }); });
            on_cleanup(late, [&] { late_cleaned = true; });
        };
        switch (c.where) {
        case Where::ChildCleanup:
            on_cleanup(child, make_late);
            break;
        case Where::GrandchildCleanup:
            on_cleanup(Owner::child_of(child), make_late);
            break;
        // The block also ends the Hold before the parent is disposed.
        case Where::ChildEffectCleanup: {
            const ReactiveKey effect = with_owner(child, [] { return Effect::create([] {}); });
            detail::Hold rt;
            rt->nodes.at(effect).cleanups.emplace_back(make_late);
            break;
        }
        }
        Owner::dispose(parent);
        EXPECT_FALSE(Owner::is_alive(late));
        EXPECT_TRUE(late_cleaned);
        EXPECT_EQ(runs, 1);
        // The effect under late would answer this write if it had outlived the parent. runs stays
        // at the 1 from its creation.
        s.set(1);
        Runtime::run_turn();
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(Owners, CleanupOnADisposedOwnerIsDroppedUnrun) {
    const OwnerKey scope = Owner::create();
    Owner::dispose(scope);
    // The use count tells a closure that was destroyed from one that is kept but has not run; the
    // ran flag alone could not.
    auto token = std::make_shared<int>(0);
    bool ran = false;
    on_cleanup(scope, [&ran, token] { ran = true; });
    EXPECT_EQ(token.use_count(), 1);  // the closure is gone already
    EXPECT_FALSE(ran);
}

struct Theme {
    std::string name;
};
// A second context type, which shows that values are looked up by type and do not displace each
// other on one owner.
struct Marker {};

TEST_F(Owners, ContextsAreFoundUpTheChainNearestFirst) {
    const OwnerKey grandparent = Owner::create();
    const OwnerKey parent = Owner::child_of(grandparent);
    const OwnerKey child = Owner::child_of(parent);
    provide_context(grandparent, Theme{"light"});
    provide_context(grandparent, Marker{});
    // Neither child nor parent provides a Theme yet, so the search climbs two links to the
    // grandparent.
    EXPECT_EQ(use_context<Theme>(child)->name, "light");
    EXPECT_TRUE(use_context<Marker>(child).has_value());
    provide_context(parent, Theme{"dark"});
    EXPECT_EQ(use_context<Theme>(child)->name, "dark");
    // Providing the same type again on the same owner replaces the earlier value.
    provide_context(parent, Theme{"contrast"});
    EXPECT_EQ(use_context<Theme>(child)->name, "contrast");
    EXPECT_EQ(use_context<int>(child), std::nullopt);
    // A stale link ends the search.
    Owner::dispose(parent);
    EXPECT_EQ(use_context<Theme>(child), std::nullopt);
    // Providing on a disposed owner has no effect, and the value does not climb to the living
    // grandparent, whose Theme is still "light".
    provide_context(parent, Theme{"dropped"});
    EXPECT_EQ(use_context<Theme>(grandparent)->name, "light");
}

TEST_F(Owners, ADetachedRootDoesNotSeeTheRuntimeRootsContexts) {
    provide_context(Owner::root(), Theme{"global"});
    // A new root has no parent: its depth is 0, like the runtime root's, and a context search from
    // it ends there.
    const OwnerKey detached = Owner::new_root();
    EXPECT_EQ(depth_of(detached), 0u);
    EXPECT_EQ(use_context<Theme>(detached), std::nullopt);
    EXPECT_EQ(use_context<Theme>(owner)->name, "global");
    Owner::dispose(detached);
    provide_context(Owner::root(), Marker{});  // replaces nothing of Theme
    EXPECT_EQ(use_context<Theme>(owner)->name, "global");
}

TEST_F(Owners, AChildOfADisposedOwnerHasDepthOneAndBelongsToNobody) {
    const OwnerKey gone = Owner::create();
    Owner::dispose(gone);
    // A stale parent does not stop the creation. The new owner gets depth 1, as a child of a root
    // would, but is in no other owner's list of children.
    const OwnerKey orphan = Owner::child_of(gone);
    EXPECT_EQ(depth_of(orphan), 1u);
    bool cleaned = false;
    on_cleanup(orphan, [&] { cleaned = true; });
    // gone was made under the fixture's owner, yet disposing that owner does not reach the orphan,
    // which goes only when it is disposed by its own key.
    Owner::dispose(owner);
    EXPECT_TRUE(Owner::is_alive(orphan));
    EXPECT_FALSE(cleaned);
    Owner::dispose(orphan);
    EXPECT_TRUE(cleaned);
    // The fixture's owner was disposed above, so the member is given a living one again before the
    // test ends.
    owner = Owner::create();
}

TEST_F(Owners, DepthGrowsByOnePerGeneration) {
    const OwnerKey a = Owner::create();
    const OwnerKey b = Owner::child_of(a);
    // The fixture's owner is a child of the runtime root at depth 0. Owner::create puts a under
    // the current owner, giving 2, and b is one further down at 3.
    EXPECT_EQ(depth_of(owner), 1u);
    EXPECT_EQ(depth_of(a), 2u);
    EXPECT_EQ(depth_of(b), 3u);
    EXPECT_EQ(depth_of(Owner::root()), 0u);
}

TEST_F(Owners, WithOwnerRestoresTheCurrentOwnerWhenTheClosureFails) {
    const OwnerKey other = Owner::create();
    EXPECT_EQ(fatal_message([&] {
                  with_owner(other, [&] {
                      EXPECT_EQ(Owner::current(), other);
                      vesk_process::fatal("closure failed");
                  });
              }),
              "closure failed");
    // The failure left with_owner by way of an exception, and the owner that was current before
    // the call is back all the same.
    EXPECT_EQ(Owner::current(), owner);
    EXPECT_EQ(with_owner(other, [] { return Owner::current(); }), other);
    EXPECT_EQ(Owner::current(), owner);
}

TEST_F(Owners, RemovingAMiddleChildMovesTheLastIntoItsPlace) {
    const OwnerKey parent = Owner::create();
    const OwnerKey a = Owner::child_of(parent);
    const OwnerKey b = Owner::child_of(parent);
    const OwnerKey c = Owner::child_of(parent);
    const OwnerKey d = Owner::child_of(parent);
    Owner::dispose(b);
    // The list was a, b, c, d. The last entry, d, takes b's place, so the order of creation is not
    // kept after a removal.
    EXPECT_EQ(children_of(parent), (std::vector<OwnerKey>{a, d, c}));
}

// The test takes the difference of two readings, so steps spent earlier do not count.
std::uint64_t owner_list_steps() {
    detail::Hold rt;
    return rt->owner_list_steps;
}

// An owner with many children (a list's rows, each a component) gives each
// child up in constant time, whatever the order the children go in: the
// parent's list keeps the order a swap with the last gives, and the entries
// looked at stay one per disposal (a search of the list from its front made
// disposing the parent itself quadratic in its children).
TEST_F(Owners, ChildrenLeaveAWideParentInConstantTimeInAnyOrder) {
    constexpr std::size_t kChildren = 4000;
    enum class Order { Parent, Creation, Reverse, Strided };
    for (const Order order : {Order::Parent, Order::Creation, Order::Reverse, Order::Strided}) {
        SCOPED_TRACE(static_cast<int>(order));
        const OwnerKey parent = Owner::create();
        // Mirrors the list of children the parent should hold, starting in creation order.
        std::vector<OwnerKey> model;
        for (std::size_t i = 0; i < kChildren; ++i) model.push_back(Owner::child_of(parent));
        std::vector<OwnerKey> going = model;
        if (order == Order::Reverse) std::reverse(going.begin(), going.end());
        // Goes through the children in seven passes: 0, 7, 14 and so on, then 1, 8, 15, up to the
        // pass that starts at 6. Each child is taken once, mostly from the middle of the list.
        if (order == Order::Strided) {
            going.clear();
            for (std::size_t start = 0; start < 7; ++start)
                for (std::size_t i = start; i < kChildren; i += 7) going.push_back(model[i]);
        }
        std::size_t cleaned = 0;
        for (OwnerKey child : going) on_cleanup(child, [&cleaned] { ++cleaned; });
        const std::uint64_t before = owner_list_steps();
        if (order == Order::Parent) {
            Owner::dispose(parent);
        } else {
            for (std::size_t i = 0; i < going.size(); ++i) {
                Owner::dispose(going[i]);
                // Repeats the removal on the model: the last entry overwrites the one that left,
                // then the end is dropped. The search is linear, but it is the test's own work and
                // adds nothing to the counted steps.
                auto it = std::find(model.begin(), model.end(), going[i]);
                *it = model.back();
                model.pop_back();
                // Compares the whole list only at i = 0, 997, 1994, 2991 and 3988, since comparing
                // after every disposal would itself be quadratic.
                if (i % 997 == 0) {
                    ASSERT_EQ(children_of(parent), model) << "after " << i + 1;
                }
            }
            EXPECT_TRUE(children_of(parent).empty());
            Owner::dispose(parent);
        }
        EXPECT_EQ(cleaned, kChildren);
        // One step for each of the 4000 children, and one more for the parent leaving the list of
        // its own parent.
        EXPECT_LE(owner_list_steps() - before, kChildren + 1);
    }
}

TEST_F(Owners, NodesCreatedAfterTheCurrentOwnerWasDisposedBelongToNobody) {
    const OwnerKey scope = Owner::create();
    // Set directly and not through with_owner, so the scope stays current after it is disposed;
    // disposal does not change the current owner.
    set_current_owner(scope);
    Owner::dispose(scope);
    EXPECT_EQ(Owner::current(), scope);
    int runs = 0;
    Signal<int> s(0);
    Effect::create([&] { ++runs; });  // under a stale owner: never called
    EXPECT_EQ(runs, 0);
    // Unlike the effect, a signal made under the stale owner works: it takes the write and gives
    // it back.
    s.set(1);
    EXPECT_EQ(s.get(), 1);  // lives until the thread ends
    // Makes the fixture's living owner current again in place of the stale scope.
    set_current_owner(owner);
}

}  // namespace
