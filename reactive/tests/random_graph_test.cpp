// Seeded random graphs checked against a direct computation, with the
// dependency lists' invariants checked after every step.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "lib/detail/runtime_state.h"
#include "link_checks.h"
#include "reactive_test_support.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::ReactiveTest;

namespace {

using RandomGraphs = ReactiveTest;

// Every link is held on both sides, sources hold no duplicates and link
// only live nodes.
void expect_links_consistent() {
    detail::Hold rt;
    rt->nodes.for_each([&](ReactiveKey, detail::ReactiveNode& node) {
        reactive_test::expect_links_agree(node);
        std::vector<ReactiveKey> sorted = node.source_keys();
        // The order itself means nothing. Sorting this copy of the keys only brings equal ones
        // together, so that adjacent_find can spot a repeat.
        std::sort(sorted.begin(), sorted.end(),
                  [](ReactiveKey a, ReactiveKey b) { return std::hash<ReactiveKey>{}(a) < std::hash<ReactiveKey>{}(b); });
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "duplicate source";
    });
}

TEST_F(RandomGraphs, MemosAndEffectsAgreeWithADirectComputation) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Draws use the raw generator with %, not a library distribution, so a seed yields the
        // same graph and steps everywhere. Adding or moving a draw changes all that follows it.
        std::mt19937 random(seed);
        const OwnerKey graph = Owner::create();
        set_current_owner(graph);

        constexpr int kSignals = 8;
        std::vector<long> values(kSignals, 0);
        std::vector<Signal<long>> signals;
        for (int i = 0; i < kSignals; ++i) signals.emplace_back(0L);

        // Node i >= kSignals is a memo over a random set of earlier nodes; when
        // its first input is odd it reads only the first half of the set, so
        // its dependencies change as values do. Some memos read 20 inputs.
        struct Spec {
            std::vector<int> inputs;
        };
        // The signals get empty specs, so that a node's number indexes specs and readers alike.
        std::vector<Spec> specs(kSignals);
        std::vector<std::function<long()>> readers;
        for (int i = 0; i < kSignals; ++i) readers.push_back([s = signals[i]] { return s.get(); });
        // Recomputes a node from values alone, without the runtime or a cache. Node 8 with inputs
        // {3, 5, 3}, values[3] = 1 and values[5] = 4 is narrow: it reads (3 + 1) / 2 = 2 inputs
        // and gives 8 + 1 + 4 = 13. With values[3] = 2 it reads all three and gives 16.
        std::function<long(int)> oracle = [&](int node) -> long {
            if (node < kSignals) return values[node];
            const auto& in = specs[node].inputs;
            const bool narrow = oracle(in[0]) % 2 != 0;
            long total = node;
            for (std::size_t k = 0; k < (narrow ? (in.size() + 1) / 2 : in.size()); ++k) total += oracle(in[k]);
            return total;
        };
        for (int node = kSignals; node < kSignals + 30; ++node) {
            Spec spec;
            const int count = random() % 5 == 0 ? 20 : 1 + static_cast<int>(random() % 4);
            // Inputs have smaller numbers than the node, so the graph has no cycle and the
            // oracle's recursion ends. Repeats are allowed: 20 inputs of node 8 must repeat some
            // of the 8 signals, which puts the duplicate-source check to work.
            for (int k = 0; k < count; ++k) spec.inputs.push_back(static_cast<int>(random() % node));
            specs.push_back(spec);
            // readers is captured by reference because it is still growing. It must outlive the
            // memos, which go with their owner at the end of the seed.
            Memo<long> memo([&readers, inputs = spec.inputs, node] {
                const bool narrow = readers[inputs[0]]() % 2 != 0;
                long total = node;
                for (std::size_t k = 0; k < (narrow ? (inputs.size() + 1) / 2 : inputs.size()); ++k)
                    total += readers[inputs[k]]();
                return total;
            });
            readers.push_back([memo] { return memo.get(); });
        }

        // Effects watch random nodes, each under an owner that may be disposed.
        struct Watch {
            int node;
            OwnerKey scope;
            long seen = 0;
            int runs = 0;
        };
        std::vector<Watch> watches;
        for (int w = 0; w < 10; ++w)
            watches.push_back({static_cast<int>(kSignals + random() % 30), Owner::create()});
        // A separate loop, since the effects keep references to the elements: growing watches
        // after this point would leave them dangling.
        for (Watch& watch : watches) {
            with_owner(watch.scope, [&] {
                Effect::create([&watch, &readers] {
                    watch.seen = readers[watch.node]();
                    ++watch.runs;
                });
            });
        }

        for (int step = 0; step < 60; ++step) {
            const int action = static_cast<int>(random() % 10);
            if (action < 6) {
                const int i = static_cast<int>(random() % kSignals);
                values[i] = static_cast<long>(random() % 7);
                signals[i].set(values[i]);
                Runtime::run_turn();
            } else if (action < 9) {
                // No run_turn here, as the batch runs the turn when it ends. The three draws may
                // hit one signal, and then the last write counts on both sides.
                batch([&] {
                    for (int k = 0; k < 3; ++k) {
                        const int i = static_cast<int>(random() % kSignals);
                        values[i] = static_cast<long>(random() % 7);
                        signals[i].set(values[i]);
                    }
                });
            } else {
                Watch& watch = watches[random() % watches.size()];
                // The scope drawn may already be disposed, so repeated disposal is exercised too.
                Owner::dispose(watch.scope);
            }
            for (const Watch& watch : watches) {
                // A disposed effect no longer runs, so its seen stays at an old value.
                if (Owner::is_alive(watch.scope)) {
                    EXPECT_EQ(watch.seen, oracle(watch.node)) << "step " << step;
                }
            }
            // Reads memos 8, 15, 22, 29 and 36 directly, whether or not a live effect reaches
            // them.
            for (int node = kSignals; node < kSignals + 30; node += 7)
                EXPECT_EQ(untrack([&] { return readers[node](); }), oracle(node));
            expect_links_consistent();
            if (HasFailure()) break;
        }
        // Put back before the disposal, so that the current owner is never a disposed one.
        set_current_owner(owner);
        Owner::dispose(graph);
        expect_links_consistent();
        if (HasFailure()) break;
    }
}

}  // namespace
