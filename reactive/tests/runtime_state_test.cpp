// The runtime's record: arenas and keys, creation, the exclusive hold, and
// the end of the runtime at thread exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "lib/detail/arena.h"
#include "lib/detail/chunk_memory.h"
#include "lib/detail/runtime_state.h"
#include "reactive_test_support.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::on_fresh_thread;
using reactive_test::ReactiveTest;

namespace {

TEST(RuntimeState, FreshRuntimeStartsWithTheRootOwnerCurrentAndClockOne) {
    on_fresh_thread([] {
        {
            detail::Hold rt;
            EXPECT_EQ(rt->clock, 1u);
            EXPECT_TRUE(rt->queue.empty());
            EXPECT_EQ(rt->root_owner, (OwnerKey{1, 1}));
            EXPECT_EQ(rt->current_owner, rt->root_owner);
            EXPECT_EQ(rt->nodes.slot_count(), 1u);  // the sentinel only
        }
        Signal<int> first(1);
        Signal<int> second(2);
        EXPECT_EQ(first.key(), (ReactiveKey{1, 1}));
        detail::Hold rt;
        EXPECT_EQ(detail::warm(rt->nodes.at(first.key())).sequence, 0u);
        EXPECT_EQ(detail::warm(rt->nodes.at(second.key())).sequence, 1u);
        EXPECT_EQ(rt->nodes.at(first.key()).priority, 1u);
        EXPECT_EQ(rt->nodes.at(first.key()).state, NodeState::Clean);
    });
}

TEST(Arena, ReusedSlotKeepsItsIndexWithAVersionTwoHigher) {
    detail::Arena<ReactiveKey, int> arena("full");
    const ReactiveKey a = arena.insert(10);
    const ReactiveKey b = arena.insert(20);
    EXPECT_EQ(a, (ReactiveKey{1, 1}));
    EXPECT_EQ(b, (ReactiveKey{1, 2}));
    ASSERT_TRUE(arena.remove(a).has_value());
    const ReactiveKey c = arena.insert(30);
    EXPECT_EQ(c.index, a.index);
    EXPECT_EQ(c.version, a.version + 2);
    EXPECT_EQ(arena.get(a), nullptr);
    EXPECT_FALSE(arena.remove(a).has_value());
    EXPECT_EQ(*arena.get(c), 30);
    EXPECT_EQ(fatal_message([&] { arena.at(a); }), "vesk-reactive: invalid key");
}

TEST(Arena, VacantSlotsAreReusedMostRecentlyFreedFirst) {
    detail::Arena<ReactiveKey, int> arena("full");
    const ReactiveKey a = arena.insert(1);
    const ReactiveKey b = arena.insert(2);
    arena.insert(3);
    arena.remove(a);
    arena.remove(b);
    EXPECT_EQ(arena.insert(4).index, b.index);
    EXPECT_EQ(arena.insert(5).index, a.index);
    EXPECT_EQ(arena.insert(6).index, 4u);
}

TEST(Arena, VersionZeroAndTheNullOwnerNameNothing) {
    detail::Arena<OwnerKey, int> arena("full");
    arena.insert(1);
    EXPECT_FALSE(arena.contains(OwnerKey{0, 1}));
    EXPECT_FALSE(arena.contains(OwnerKey{0, 0}));
    EXPECT_FALSE(arena.contains(OwnerKey::null()));
}

TEST(Arena, AFullArenaIsFatal) {
    // Three slots: the sentinel and two entries.
    detail::Arena<ReactiveKey, int> arena("vesk-reactive: the reactive node arena is full", 3);
    arena.insert(1);
    const ReactiveKey b = arena.insert(2);
    EXPECT_EQ(fatal_message([&] { arena.insert(3); }), "vesk-reactive: the reactive node arena is full");
    arena.remove(b);
    EXPECT_EQ(arena.insert(4).index, b.index);  // a freed slot still serves
}

// A slot reused until its version would wrap around is retired: its next
// life would take version 1 again, and every key of its first life would
// name the new entry.
TEST(Arena, ASlotWhoseVersionWouldWrapIsRetiredNotReused) {
    detail::Arena<ReactiveKey, int> arena("full");
    const ReactiveKey first = arena.insert(1);
    arena.set_version_for_test(first.index, 0xFFFF'FFFFu);
    const ReactiveKey last{0xFFFF'FFFFu, first.index};
    ASSERT_EQ(*arena.get(last), 1);
    ASSERT_TRUE(arena.remove(last).has_value());
    const ReactiveKey next = arena.insert(2);
    EXPECT_NE(next.index, first.index);
    EXPECT_EQ(arena.get(first), nullptr) << "a key of the slot's first life names nothing";
    EXPECT_EQ(arena.get(last), nullptr);
    EXPECT_EQ(*arena.get(next), 2);
    // Slots freed before the retired one are still reused.
    arena.remove(next);
    EXPECT_EQ(arena.insert(3).index, next.index);
}

// The node arena keeps the arena's rules with the version in the node.
TEST(NodeStore, KeysGoStaleOnRemovalAndSlotsAreReusedMostRecentlyFreedFirst) {
    detail::NodeStore store("vesk-reactive: the reactive node arena is full", 5);
    detail::ReactiveNode& a = store.insert();
    const ReactiveKey ka = a.key();
    const ReactiveKey kb = store.insert().key();
    const ReactiveKey kc = store.insert().key();
    EXPECT_EQ(ka, (ReactiveKey{1, 1}));
    EXPECT_EQ(kb, (ReactiveKey{1, 2}));
    a.value = std::make_shared<TypedCell<int>>(7);
    std::weak_ptr<ValueCell> dropped = a.value;
    store.remove(a);
    EXPECT_TRUE(dropped.expired()) << "the contents go with the node";
    EXPECT_EQ(store.get(ka), nullptr);
    EXPECT_FALSE(a.is_live());  // the address stays readable and says so
    EXPECT_EQ(fatal_message([&] { store.at(ka); }), "vesk-reactive: invalid key");
    store.remove(store.at(kb));
    const ReactiveKey reused_b = store.insert().key();
    const ReactiveKey reused_a = store.insert().key();
    EXPECT_EQ(reused_b, (ReactiveKey{kb.version + 2, kb.index}));
    EXPECT_EQ(reused_a, (ReactiveKey{ka.version + 2, ka.index}));
    EXPECT_NE(store.get(kc), nullptr);
    EXPECT_FALSE(store.contains(ReactiveKey{0, 1}));
    EXPECT_FALSE(store.contains(ReactiveKey::none()));
    // Five slots: the sentinel and four nodes.
    store.insert();
    EXPECT_EQ(fatal_message([&] { store.insert(); }), "vesk-reactive: the reactive node arena is full");
    std::size_t live = 0;
    store.for_each([&](ReactiveKey key, detail::ReactiveNode& node) {
        EXPECT_EQ(node.key(), key);
        ++live;
    });
    EXPECT_EQ(live, 4u);
}

TEST(NodeStore, ASlotWhoseVersionWouldWrapIsRetiredNotReused) {
    detail::NodeStore store("vesk-reactive: the reactive node arena is full");
    detail::ReactiveNode& node = store.insert();
    const ReactiveKey first = node.key();
    node.version = 0xFFFF'FFFFu;  // as after 2^31 lives in this slot
    const ReactiveKey last = node.key();
    store.remove(node);
    const ReactiveKey next = store.insert().key();
    EXPECT_NE(next.index, first.index);
    EXPECT_EQ(store.get(first), nullptr) << "a key of the slot's first life names nothing";
    EXPECT_EQ(store.get(last), nullptr);
    EXPECT_NE(store.get(next), nullptr);
    std::size_t live = 0;
    store.for_each([&](ReactiveKey, detail::ReactiveNode&) { ++live; });
    EXPECT_EQ(live, 1u);
    store.remove(store.at(next));
    EXPECT_EQ(store.insert().key().index, next.index);
}

// The record beside each slot (a memo's one-step computation, where the
// node was made) belongs to that slot alone, in every chunk, and goes with
// its node: a reused slot starts with none of it.
TEST(NodeStore, TheRecordBesideASlotIsItsOwnAndGoesWithItsNode) {
    detail::NodeStore store("vesk-reactive: the reactive node arena is full");
    std::vector<detail::ReactiveNode*> nodes;
    std::vector<ComputeFn> computations;
    for (int i = 0; i < 300; ++i) {  // past the first chunk of 256 slots
        nodes.push_back(&store.insert());
        computations.push_back(make_shared_fn<std::shared_ptr<ValueCell>>([] { return std::shared_ptr<ValueCell>(); }));
        detail::cold(*nodes.back()).compute = computations.back();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        ASSERT_EQ(detail::cold(*nodes[i]).compute, computations[i]) << "slot " << nodes[i]->index;
    detail::ReactiveNode& last = *nodes.back();
    detail::cold(last).location = std::source_location::current();
    const std::weak_ptr<SharedFn<std::shared_ptr<ValueCell>>> dropped = computations.back();
    computations.clear();
    store.remove(last);
    EXPECT_TRUE(dropped.expired()) << "the record's contents go with the node";
    detail::ReactiveNode& reused = store.insert();
    ASSERT_EQ(&reused, &last);
    EXPECT_EQ(detail::cold(reused).compute, nullptr);
    EXPECT_EQ(detail::cold(reused).location.line(), 0u);
}

// The link pool over more than 64 of its chunks: no record is handed out
// twice, a record freed with its node comes back in the pool's order (the
// first chunk with a free record, the first free record in it), wherever
// the frees happened, and a link a run dropped comes back before any.
TEST(LinkPool, FreedLinksComeBackInThePoolsOrderAndDroppedOnesFirst) {
    detail::LinkPool pool;
    detail::ReactiveNode source;
    detail::ReactiveNode subscriber;
    std::vector<detail::Link*> made;
    std::set<detail::Link*> distinct;
    for (int i = 0; i < 100'000; ++i) {
        made.push_back(pool.make(&source, &subscriber));
        ASSERT_TRUE(distinct.insert(made.back()).second) << "link " << i << " handed out twice";
    }
    EXPECT_EQ(made.back()->source, &source);
    EXPECT_EQ(made.back()->subscriber, &subscriber);
    // Freed out of order, in full chunks and in the last one alike.
    const std::vector<std::size_t> freed = {99'990, 70'000, 10, 5'000, 20, 99'000};
    for (std::size_t i : freed) pool.release(made[i]);
    EXPECT_EQ(pool.releases(), freed.size());
    EXPECT_EQ(made[10]->source, nullptr) << "a freed link names no node";
    std::vector<std::size_t> in_order = freed;
    std::sort(in_order.begin(), in_order.end());
    for (std::size_t i : in_order) EXPECT_EQ(pool.make(&source, &subscriber), made[i]) << "link " << i;
    // Every free record is the last chunk's now: the next is the one after
    // the last made.
    EXPECT_EQ(pool.make(&source, &subscriber), made.back() + 1);
    pool.release(made[30]);
    pool.drop(made[60'000]);
    pool.drop(made[40]);
    EXPECT_EQ(pool.make(&source, &subscriber), made[40]);
    EXPECT_EQ(pool.make(&source, &subscriber), made[60'000]);
    EXPECT_EQ(pool.make(&source, &subscriber), made[30]);
    EXPECT_EQ(pool.releases(), freed.size() + 3);
}

// The chunks' memory, from the heap and then from blocks, for a size that
// is no multiple of its alignment (the node chunk's) and one that is its
// own alignment (the link chunk's): every chunk aligned, none overlapping
// another, each whole writable, across the heap's and two blocks' worth.
template <std::size_t kBytes, std::size_t kAlign>
void check_chunks() {
    using Memory = detail::ChunkMemory<kBytes, kAlign>;
    Memory memory;
    const std::size_t count = Memory::kHeapChunks + 2 * Memory::kChunksPerBlock + 1;
    std::vector<unsigned char*> chunks;
    for (std::size_t i = 0; i < count; ++i) {
        auto* chunk = static_cast<unsigned char*>(memory.take());
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(chunk) % kAlign, 0u) << "chunk " << i;
        std::fill(chunk, chunk + kBytes, static_cast<unsigned char>(i));
        chunks.push_back(chunk);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* chunk = chunks[i];
        const auto own = static_cast<unsigned char>(i);
        ASSERT_TRUE(std::all_of(chunk, chunk + kBytes, [own](unsigned char c) { return c == own; }))
            << "chunk " << i << " was written over";
    }
    std::sort(chunks.begin(), chunks.end());
    for (std::size_t i = 1; i < count; ++i) ASSERT_GE(chunks[i] - chunks[i - 1], static_cast<std::ptrdiff_t>(kBytes));
}

TEST(ChunkMemory, ChunksAreAlignedApartAndWholeFromTheHeapAndFromBlocks) {
    check_chunks<sizeof(detail::NodeChunk), alignof(detail::NodeChunk)>();
    check_chunks<detail::kLinkChunkBytes, detail::kLinkChunkBytes>();
}

TEST_F(ReactiveTest, NodeUnderAStaleOwnerHasDepthZeroAndNoOwnerList) {
    const OwnerKey gone = Owner::create();
    Owner::dispose(gone);
    const ReactiveKey key = with_owner(gone, [] { return Signal<int>(0).key(); });
    detail::Hold rt;
    EXPECT_EQ(detail::warm(rt->nodes.at(key)).owner_depth, 0u);
    EXPECT_EQ(rt->nodes.at(key).owner, gone);
    bool listed = false;
    rt->owners.for_each([&](OwnerKey, detail::OwnerRecord& record) {
        for (ReactiveKey k : record.nodes) listed = listed || k == key;
    });
    EXPECT_FALSE(listed);
}

// A value whose == calls back into the runtime: a memo's comparer runs while
// the runtime is held.
struct ReenteringValue {
    int value;
    Signal<int>* probe;
    friend bool operator==(const ReenteringValue& a, const ReenteringValue& b) {
        (void)a.probe->get_untracked();
        return a.value == b.value;
    }
};

TEST_F(ReactiveTest, ReentryFromAMemoComparerIsFatalAndLeavesTheRuntimeUsable) {
    Signal<int> source(1);
    Signal<int> probe(0);
    Memo<ReenteringValue> memo([source, &probe] { return ReenteringValue{source.get(), &probe}; });
    EXPECT_EQ(memo.get().value, 1);  // the first value is stored without comparing
    source.set(2);
    EXPECT_EQ(fatal_message([&] { memo.get(); }), "vesk-reactive: already borrowed");
    // Nothing stays held: the runtime answers, and the memo kept its old
    // value and stays out of date, so the next read tries again.
    EXPECT_EQ(probe.get(), 0);
    detail::Hold rt;
    const detail::ReactiveNode& node = rt->nodes.at(memo.key());
    EXPECT_EQ(node.state, NodeState::Dirty);
    EXPECT_EQ(cell_value<MemoValue<ReenteringValue>>(*node.value)->value.value, 1);
    EXPECT_TRUE(rt->observers.empty());
}

// A write from a comparer: the handle's own store must not run while the
// runtime is held either.
struct RewritingValue {
    int value;
    Signal<int>* probe;
    friend bool operator==(const RewritingValue& a, const RewritingValue& b) {
        a.probe->set(7);
        return a.value == b.value;
    }
};

TEST_F(ReactiveTest, AWriteFromAMemoComparerIsFatalAndStoresNothing) {
    Signal<int> source(1);
    Signal<int> probe(0);
    int probe_runs = 0;
    Effect::create([probe, &probe_runs] {
        (void)probe.get();
        ++probe_runs;
    });
    Memo<RewritingValue> memo([source, &probe] { return RewritingValue{source.get(), &probe}; });
    EXPECT_EQ(memo.get().value, 1);
    source.set(2);
    EXPECT_EQ(fatal_message([&] { memo.get(); }), "vesk-reactive: already borrowed");
    EXPECT_EQ(probe.get(), 0);
    Runtime::run_turn();
    EXPECT_EQ(probe_runs, 1);  // nothing was queued
}

struct DestructorCallsRuntime {
    Signal<int>* probe = nullptr;
    ~DestructorCallsRuntime() {
        if (probe != nullptr) (void)probe->get_untracked();
    }
};

using RuntimeStateDeathTest = ReactiveTest;

TEST_F(RuntimeStateDeathTest, ADestructorRunWhileHeldThatCallsBackIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Signal<int> probe(0);
            const OwnerKey scope = Owner::create();
            with_owner(scope, [&] {
                Signal<std::shared_ptr<DestructorCallsRuntime>> holder(
                    std::make_shared<DestructorCallsRuntime>(DestructorCallsRuntime{&probe}));
            });
            Owner::dispose(scope);  // drops the value while the runtime is held
        },
        "vesk-reactive: already borrowed");
}

TEST(RuntimeState, RecoveryOnAThreadWithoutARuntimeBuildsNone) {
    on_fresh_thread([] {
        Runtime::recover_after_panic();
        EXPECT_FALSE(detail::thread_has_runtime());
        Signal<int> first(0);
        EXPECT_TRUE(detail::thread_has_runtime());
    });
}

// Records what a reactive call made during thread exit, after the runtime
// has gone, reports.
std::string g_after_exit_message;
bool g_after_exit_built_runtime = false;

struct ProbeAtThreadExit {
    bool armed = false;
    ~ProbeAtThreadExit() {
        if (!armed) return;
        try {
            Signal<int> late(1);
            g_after_exit_built_runtime = true;
        } catch (const vesk_process::FatalError& e) {
            g_after_exit_message = e.what();
        }
    }
};

TEST(RuntimeState, AfterTheRuntimeIsDestroyedAReactiveOperationIsFatal) {
    std::thread thread([] {
        // Constructed before the runtime, so destroyed after it.
        static thread_local ProbeAtThreadExit probe;
        probe.armed = true;
        Signal<int> early(0);
        early.set(1);
    });
    thread.join();
    EXPECT_FALSE(g_after_exit_built_runtime);
    EXPECT_NE(g_after_exit_message.find("vesk-reactive: cannot access the thread's reactive runtime"),
              std::string::npos)
        << g_after_exit_message;
}

}  // namespace
