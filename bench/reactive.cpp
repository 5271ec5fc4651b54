// Signal write and effect propagation through the reactive runtime.
//
// Every benchmark iteration is one update of its graph: the writes, the turn
// that propagates them and the effects' runs. Each workload checks the value
// its effects saw, so a broken build reports an error instead of a figure.
// There is no reference library in the run: the absolute figures are what is
// compared between runs.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace {

using namespace vesk_reactive;

// Builds a workload's graph under an owner of its own and disposes it after.
class Scope {
public:
    Scope() : owner_(Owner::create()) { set_current_owner(owner_); }
    ~Scope() {
        set_current_owner(Owner::root());
        Owner::dispose(owner_);
    }

private:
    OwnerKey owner_;
};

bool check(benchmark::State& state, bool ok, const char* what) {
    if (!ok) state.SkipWithError(what);
    return ok;
}

// 1,000 signals with one effect each; an update writes them all.
void BM_Wide(benchmark::State& state) {
    Scope scope;
    constexpr int kCount = 1000;
    std::vector<Signal<std::int64_t>> signals;
    std::vector<std::int64_t> seen(kCount, -1);
    for (int i = 0; i < kCount; ++i) {
        signals.emplace_back(std::int64_t{0});
        Effect::create([&seen, i, s = signals.back()] { seen[i] = s.get(); });
    }
    std::int64_t round = 0;
    for (auto _ : state) {
        ++round;
        batch([&] {
            for (const auto& s : signals) s.set(round);
        });
        if (!check(state, seen.front() == round && seen.back() == round, "an effect missed a write")) break;
    }
}
BENCHMARK(BM_Wide);

// A chain of 1,000 memos from one signal, an effect at the end.
void BM_Deep(benchmark::State& state) {
    Scope scope;
    constexpr int kDepth = 1000;
    Signal<std::int64_t> source(0);
    std::vector<Memo<std::int64_t>> chain;
    chain.emplace_back([source] { return source.get() + 1; });
    for (int i = 1; i < kDepth; ++i) chain.emplace_back([previous = chain.back()] { return previous.get() + 1; });
    std::int64_t seen = 0;
    Effect::create([&seen, last = chain.back()] { seen = last.get(); });
    std::int64_t round = 0;
    for (auto _ : state) {
        source.set(++round);
        Runtime::run_turn();
        if (!check(state, seen == round + kDepth, "the end of the chain is wrong")) break;
    }
}
BENCHMARK(BM_Deep);

// One signal, 1,000 memos reading it, one memo summing them, one effect.
void BM_Diamond(benchmark::State& state) {
    Scope scope;
    constexpr int kWidth = 1000;
    Signal<std::int64_t> source(0);
    std::vector<Memo<std::int64_t>> sides;
    for (int i = 0; i < kWidth; ++i) sides.emplace_back([source, i] { return source.get() + i; });
    Memo<std::int64_t> sum([&sides] {
        std::int64_t total = 0;
        for (const auto& m : sides) total += m.get();
        return total;
    });
    std::int64_t seen = 0;
    Effect::create([&seen, sum] { seen = sum.get(); });
    std::int64_t round = 0;
    for (auto _ : state) {
        source.set(++round);
        Runtime::run_turn();
        const std::int64_t expected = round * kWidth + std::int64_t{kWidth} * (kWidth - 1) / 2;
        if (!check(state, seen == expected, "the sum is wrong")) break;
    }
}
BENCHMARK(BM_Diamond);

// 10 memos, each reading every earlier one (and the first the signal).
void BM_Triangle(benchmark::State& state) {
    Scope scope;
    constexpr int kSize = 10;
    Signal<std::int64_t> source(0);
    std::vector<Memo<std::int64_t>> memos;
    memos.emplace_back([source] { return source.get(); });
    for (int i = 1; i < kSize; ++i) {
        memos.emplace_back([&memos, i] {
            std::int64_t total = 0;
            for (int j = 0; j < i; ++j) total += memos[j].get();
            return total;
        });
    }
    std::int64_t seen = 0;
    Effect::create([&seen, last = memos.back()] { seen = last.get(); });
    std::int64_t round = 0;
    for (auto _ : state) {
        source.set(++round);
        Runtime::run_turn();
        // memo k (k >= 1) is 2^(k-1) times the source.
        if (!check(state, seen == round * (std::int64_t{1} << (kSize - 2)), "the last memo is wrong")) break;
    }
}
BENCHMARK(BM_Triangle);

// 100 signals into one memo of all values, 100 memos each reading one value
// of it, an effect each.
void BM_Mux(benchmark::State& state) {
    Scope scope;
    constexpr int kCount = 100;
    std::vector<Signal<std::int64_t>> signals;
    for (int i = 0; i < kCount; ++i) signals.emplace_back(std::int64_t{0});
    Memo<std::vector<std::int64_t>> mux([&signals] {
        std::vector<std::int64_t> values;
        values.reserve(signals.size());
        for (const auto& s : signals) values.push_back(s.get());
        return values;
    });
    std::vector<std::int64_t> seen(kCount, -1);
    for (int i = 0; i < kCount; ++i) {
        Memo<std::int64_t> one([mux, i] { return mux.get()[i]; });
        Effect::create([&seen, one, i] { seen[i] = one.get(); });
    }
    // One update writes one signal, the next signal in turn.
    std::int64_t round = 0;
    for (auto _ : state) {
        ++round;
        const std::size_t index = static_cast<std::size_t>(round) % kCount;
        signals[index].set(round);
        Runtime::run_turn();
        if (!check(state, seen[index] == round, "a demuxed value is wrong")) break;
    }
}
BENCHMARK(BM_Mux);

// One memo reading one signal 100 times.
void BM_RepeatedReads(benchmark::State& state) {
    Scope scope;
    Signal<std::int64_t> source(0);
    Memo<std::int64_t> memo([source] {
        std::int64_t total = 0;
        for (int i = 0; i < 100; ++i) total += source.get();
        return total;
    });
    std::int64_t seen = 0;
    Effect::create([&seen, memo] { seen = memo.get(); });
    std::int64_t round = 0;
    for (auto _ : state) {
        source.set(++round);
        Runtime::run_turn();
        if (!check(state, seen == round * 100, "the memo is wrong")) break;
    }
}
BENCHMARK(BM_RepeatedReads);

// A memo that reads 100 other signals only while its source is even, so its
// dependencies change with every update.
void BM_Unstable(benchmark::State& state) {
    Scope scope;
    Signal<std::int64_t> source(0);
    std::vector<Signal<std::int64_t>> others;
    for (int i = 0; i < 100; ++i) others.emplace_back(std::int64_t{1});
    Memo<std::int64_t> memo([source, &others] {
        const std::int64_t v = source.get();
        if (v % 2 != 0) return v;
        std::int64_t total = v;
        for (const auto& s : others) total += s.get();
        return total;
    });
    std::int64_t seen = 0;
    Effect::create([&seen, memo] { seen = memo.get(); });
    std::int64_t round = 0;
    for (auto _ : state) {
        source.set(++round);
        Runtime::run_turn();
        const std::int64_t expected = round % 2 != 0 ? round : round + 100;
        if (!check(state, seen == expected, "the memo is wrong")) break;
    }
}
BENCHMARK(BM_Unstable);

// A memo whose value never changes in front of a chain of 100 memos: nothing
// downstream may rerun.
void BM_Avoidable(benchmark::State& state) {
    Scope scope;
    Signal<std::int64_t> source(0);
    Memo<bool> never([source] { return source.get() < 0; });
    std::int64_t downstream_runs = 0;
    std::vector<Memo<std::int64_t>> chain;
    chain.emplace_back([never, &downstream_runs] {
        ++downstream_runs;
        return never.get() ? std::int64_t{1} : std::int64_t{0};
    });
    for (int i = 1; i < 100; ++i) {
        chain.emplace_back([previous = chain.back(), &downstream_runs] {
            ++downstream_runs;
            return previous.get() + 1;
        });
    }
    std::int64_t effect_runs = 0, seen = 0;
    Effect::create([&, last = chain.back()] {
        ++effect_runs;
        seen = last.get();
    });
    std::int64_t round = 0;
    for (auto _ : state) {
        source.set(++round);
        Runtime::run_turn();
        if (!check(state, downstream_runs == 100 && effect_runs == 1 && seen == 99,
                   "something downstream of the unchanged memo ran"))
            break;
    }
}
BENCHMARK(BM_Avoidable);

// Layers of four cells: cell 1 = previous cell 2, cell 2 = previous cell 1
// minus previous cell 3, cell 3 = previous cell 2 plus previous cell 4,
// cell 4 = previous cell 3. The first layer's signals are written in one
// batch and effects read the last layer.
using Cells = std::array<std::int64_t, 4>;

Cells next_layer(const Cells& p) { return {p[1], p[0] - p[2], p[1] + p[3], p[2]}; }

Cells simulate(Cells cells, int layers) {
    for (int i = 1; i < layers; ++i) cells = next_layer(cells);
    return cells;
}

void BM_Layered(benchmark::State& state) {
    Scope scope;
    const int layers = static_cast<int>(state.range(0));
    std::array<Signal<std::int64_t>, 4> first = {Signal<std::int64_t>(1), Signal<std::int64_t>(2),
                                                 Signal<std::int64_t>(3), Signal<std::int64_t>(4)};
    std::array<Memo<std::int64_t>, 4> previous = {
        Memo<std::int64_t>([s = first[0]] { return s.get(); }), Memo<std::int64_t>([s = first[1]] { return s.get(); }),
        Memo<std::int64_t>([s = first[2]] { return s.get(); }), Memo<std::int64_t>([s = first[3]] { return s.get(); })};
    // The signals' own layer is layer 1; the pass-through memos above count
    // as part of it.
    for (int layer = 1; layer < layers; ++layer) {
        const auto p = previous;
        previous = {Memo<std::int64_t>([p] { return p[1].get(); }),
                    Memo<std::int64_t>([p] { return p[0].get() - p[2].get(); }),
                    Memo<std::int64_t>([p] { return p[1].get() + p[3].get(); }),
                    Memo<std::int64_t>([p] { return p[2].get(); })};
    }
    Cells seen{};
    for (int i = 0; i < 4; ++i) Effect::create([&seen, i, m = previous[i]] { seen[i] = m.get(); });
    const std::array<Cells, 2> inputs = {Cells{5, 6, 7, 8}, Cells{1, 2, 3, 4}};
    const std::array<Cells, 2> expected = {simulate(inputs[0], layers), simulate(inputs[1], layers)};
    if (!check(state, seen == expected[1], "the initial last layer is wrong")) return;
    std::size_t round = 0;
    for (auto _ : state) {
        const Cells& in = inputs[round % 2];
        batch([&] {
            for (int i = 0; i < 4; ++i) first[i].set(in[i]);
        });
        if (!check(state, seen == expected[round % 2], "the last layer is wrong")) break;
        ++round;
    }
}
BENCHMARK(BM_Layered)->Arg(1000)->Arg(2500)->Arg(5000);

}  // namespace
