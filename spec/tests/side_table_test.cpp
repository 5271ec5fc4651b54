// Side tables, their per-thread registry and purge, and the node sets.
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/process/fatal.h"
#include "vesk/spec/node_sets.h"
#include "vesk/spec/side_table.h"

namespace vesk_spec {
namespace {

NativeHandle widget(std::uintptr_t n) { return reinterpret_cast<NativeHandle>(n); }

// Each case runs on a fresh thread so it starts with an empty registry.
template <typename F>
void on_fresh_thread(F body) {
    std::thread thread([&] { body(); });
    thread.join();
}

TEST(SideTable, PurgeRemovesTheWidgetFromEveryTable) {
    on_fresh_thread([] {
        std::vector<std::string> removed;
        auto names = SideTable<std::string>::create(
            [&removed](std::string value) { removed.push_back(std::move(value)); });
        auto sizes = SideTable<int>::create();
        auto flags = SideTable<bool>::create();
        names.insert(widget(1), "one");
        names.insert(widget(2), "two");
        sizes.insert(widget(1), 10);
        flags.insert(widget(1), true);

        purge_native_handle(widget(1));

        EXPECT_EQ(removed, std::vector<std::string>{"one"});
        EXPECT_FALSE(names.contains(widget(1)));
        EXPECT_FALSE(sizes.contains(widget(1)));
        EXPECT_FALSE(flags.contains(widget(1)));
        EXPECT_EQ(names.get(widget(2)), "two");

        purge_native_handle(widget(99));  // held by no table
        EXPECT_EQ(removed.size(), 1u);
    });
}

TEST(SideTable, InsertRemoveTakeAndOnRemove) {
    on_fresh_thread([] {
        int callbacks = 0;
        auto with_callback = SideTable<int>::create([&callbacks](int) { ++callbacks; });
        auto plain = SideTable<int>::create();

        EXPECT_EQ(with_callback.insert(widget(1), 5), std::nullopt);
        EXPECT_EQ(with_callback.insert(widget(1), 6), 5);  // replaced, no callback
        EXPECT_EQ(callbacks, 0);
        EXPECT_EQ(with_callback.remove(widget(1)), std::nullopt);
        EXPECT_EQ(callbacks, 1);

        with_callback.insert(widget(1), 7);
        EXPECT_EQ(with_callback.take(widget(1)), 7);
        EXPECT_EQ(callbacks, 1);

        plain.insert(widget(1), 8);
        EXPECT_EQ(plain.remove(widget(1)), 8);
        EXPECT_EQ(plain.remove(widget(1)), std::nullopt);
    });
}

TEST(SideTable, WithMutGetAndForEach) {
    on_fresh_thread([] {
        auto table = SideTable<std::vector<int>>::create();
        table.insert(widget(1), {1});
        EXPECT_EQ(table.with_mut(widget(1), [](std::vector<int>& v) { v.push_back(2); return v.size(); }),
                  2u);
        EXPECT_TRUE(table.with_mut(widget(1), [](std::vector<int>& v) { v.push_back(3); }));
        EXPECT_FALSE(table.with_mut(widget(2), [](std::vector<int>&) {}));
        EXPECT_EQ(table.with_mut(widget(2), [](std::vector<int>& v) { return v.size(); }), std::nullopt);
        EXPECT_EQ(table.get(widget(1)), (std::vector<int>{1, 2, 3}));

        auto copy = table;  // a handle: shares the map
        copy.insert(widget(2), {9});
        std::size_t seen = 0;
        table.for_each([&](NativeHandle, const std::vector<int>&) { ++seen; });
        EXPECT_EQ(seen, 2u);
    });
}

TEST(SideTable, OnRemoveMayUseItsOwnTable) {
    on_fresh_thread([] {
        auto table = std::make_shared<std::optional<SideTable<int>>>();
        *table = SideTable<int>::create([table](int value) {
            // Reads and writes the same table from inside the purge.
            EXPECT_FALSE((*table)->contains(widget(1)));
            (*table)->insert(widget(100), value * 2);
        });
        (*table)->insert(widget(1), 21);
        purge_native_handle(widget(1));
        EXPECT_EQ((*table)->get(widget(100)), 42);
        table->reset();  // break the cycle the callback holds
    });
}

TEST(SideTable, TableCreatedDuringPurgeIsVisitedOnlyByTheNext) {
    on_fresh_thread([] {
        std::optional<SideTable<int>> late;
        auto first = SideTable<int>::create([&late](int) {
            late = SideTable<int>::create();
            late->insert(widget(1), 1);
        });
        first.insert(widget(1), 0);
        EXPECT_EQ(side_table_registry_snapshot().size(), 1u);
        purge_native_handle(widget(1));
        ASSERT_TRUE(late.has_value());
        EXPECT_TRUE(late->contains(widget(1)));
        EXPECT_EQ(side_table_registry_snapshot().size(), 2u);
        purge_native_handle(widget(1));
        EXPECT_FALSE(late->contains(widget(1)));
    });
}

TEST(SideTable, TablesOfOneTypeAreIndependent) {
    on_fresh_thread([] {
        auto a = SideTable<int>::create();
        auto b = SideTable<int>::create();
        a.insert(widget(1), 1);
        EXPECT_FALSE(b.contains(widget(1)));
        b.insert(widget(2), 2);
        purge_native_handle(widget(1));
        purge_native_handle(widget(2));
        EXPECT_FALSE(a.contains(widget(1)));
        EXPECT_FALSE(b.contains(widget(2)));
    });
}

TEST(SideTable, ReentrantWriteIsFatal) {
    on_fresh_thread([] {
        auto table = SideTable<int>::create();
        table.insert(widget(1), 1);
        try {
            table.for_each([&](NativeHandle, const int&) { table.insert(widget(2), 2); });
            ADD_FAILURE() << "a write inside for_each was allowed";
        } catch (const vesk_process::FatalError& error) {
            EXPECT_STREQ(error.what(), vesk_process::kAlreadyBorrowed);
        }
        EXPECT_FALSE(table.contains(widget(2)));
    });
}

TEST(SideTable, AccessAfterThreadTeardownAborts) {
    EXPECT_DEATH(
        {
            vesk_process::install_fatal_terminate_handler();
            std::thread thread([] {
                struct Late {
                    ~Late() { (void)node_in_input_set(1); }
                };
                // Constructed before the spec state, so destroyed after it.
                thread_local Late late;
                (void)late;
                (void)node_in_input_set(1);
            });
            thread.join();
        },
        "cannot access a Thread Local Storage value during or after destruction");
}

TEST(NodeSets, AnswerFalseAndForgetIsHarmless) {
    for (std::uint64_t node : {0ull, 1ull, (1ull << 32) | 7, ~0ull}) {
        EXPECT_FALSE(node_in_input_set(node));
        EXPECT_FALSE(node_accepts_input(node));
        spec_node_sets_forget(node);
        EXPECT_FALSE(node_in_input_set(node));
    }
}

// The two sets answer apart: a node takes text only when it is in both,
// adding to one leaves the other as it was, and forgetting clears both.
TEST(NodeSets, EachSetAnswersForItselfAndForgetClearsBoth) {
    enum Op { Input, Text, Forget };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        bool in_input_set;
        bool accepts_input;
    };
    const Case cases[] = {
        {"input only", {Input}, true, false},
        {"text only", {Text}, false, false},
        {"input then text", {Input, Text}, true, true},
        {"text then input", {Text, Input}, true, true},
        {"input twice", {Input, Input}, true, false},
        {"both, forgotten", {Input, Text, Forget}, false, false},
        {"both, forgotten, text again", {Input, Text, Forget, Text}, false, false},
        {"both, forgotten, input again", {Input, Text, Forget, Input}, true, false},
        {"text, forgotten, input", {Text, Forget, Input}, true, false},
    };
    on_fresh_thread([&] {
        constexpr std::uint64_t kNeighbour = 99;
        node_sets_add_input(kNeighbour);
        node_sets_add_text_input(kNeighbour);
        std::uint64_t node = (1ull << 32) | 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ++node;
            for (Op op : c.ops) {
                if (op == Input) node_sets_add_input(node);
                if (op == Text) node_sets_add_text_input(node);
                if (op == Forget) spec_node_sets_forget(node);
            }
            EXPECT_EQ(node_in_input_set(node), c.in_input_set);
            EXPECT_EQ(node_accepts_input(node), c.accepts_input);
            // Another node's membership is untouched by this one's.
            EXPECT_TRUE(node_accepts_input(kNeighbour));
        }
    });
}

// Many nodes added to and forgotten from the sets in a scrambled order,
// against a plain map of what each should answer: the table grows past its
// first sizes, nodes share probes, and a node forgotten from the middle of
// a run of them must leave every other node of the run still found.
TEST(NodeSets, ManyNodesAddedAndForgottenAnswerAsAPlainMapWould) {
    on_fresh_thread([] {
        // Ids as the tree makes them (a slot in the low half, a version in
        // the high half), many of them alike in their low bits.
        std::vector<std::uint64_t> nodes;
        for (std::uint64_t slot = 0; slot < 300; ++slot) {
            nodes.push_back(((slot % 3 + 1) << 32) | (slot * 64));
        }
        std::map<std::uint64_t, std::uint8_t> expected;
        const auto check = [&](std::uint64_t node) {
            const std::uint8_t sets = expected.count(node) ? expected[node] : 0;
            ASSERT_EQ(node_in_input_set(node), (sets & 1) != 0) << node;
            ASSERT_EQ(node_accepts_input(node), sets == 3) << node;
        };
        std::mt19937 random(7);
        for (int round = 0; round < 20'000; ++round) {
            const std::uint64_t node = nodes[random() % nodes.size()];
            // Forgetting a third of the time keeps the sets about half full.
            switch (random() % 3) {
                case 0:
                    node_sets_add_input(node);
                    expected[node] |= 1;
                    break;
                case 1:
                    node_sets_add_text_input(node);
                    expected[node] |= 2;
                    break;
                default:
                    spec_node_sets_forget(node);
                    expected.erase(node);
                    break;
            }
            ASSERT_NO_FATAL_FAILURE(check(node));
            if (round % 1'000 == 0) {
                for (std::uint64_t other : nodes) ASSERT_NO_FATAL_FAILURE(check(other));
            }
        }
        // Everything forgotten answers as never added, and the sets take
        // nodes again afterwards.
        for (std::uint64_t node : nodes) spec_node_sets_forget(node);
        for (std::uint64_t node : nodes) {
            EXPECT_FALSE(node_in_input_set(node));
            EXPECT_FALSE(node_accepts_input(node));
        }
        node_sets_add_input(nodes[5]);
        node_sets_add_text_input(nodes[5]);
        EXPECT_TRUE(node_accepts_input(nodes[5]));
        EXPECT_FALSE(node_in_input_set(nodes[6]));
    });
}

}  // namespace
}  // namespace vesk_spec
