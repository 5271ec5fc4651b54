// Signal writes and their propagation through the reactive runtime, on the
// graph shapes of the JavaScript signal library it is measured against
// (alien-signals, run by bench/peers/reactive/run.mjs in the same run).
//
// Every benchmark iteration is one update of its graph: the writes, the
// turns that propagate them and the effects' runs. Like the peer, every
// update checks how often the effects ran and what they saw, inside the
// timed loop, so a graph that stops propagating fails instead of getting
// fast. A write outside a batch is propagated by its own turn, as the peer
// propagates each write alone.
//
// Right after its own figures for a shape the program runs the peer on the
// same shape when VESK_BENCH_PEERS names the folder the peer's packages were
// installed into (`./vesk bench` does that), so both sides of a row see the
// same load, and prints project, peer and ratio per shape, then the table.
// A shared machine's speed moves by up to 2x within a minute, so each shape
// alternates the two sides `--pairs=N` times (3 unless given) and a row
// gives each side's median over its turns, with the least and greatest
// ratio of one turn each beside it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "pairs.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace {

using namespace vesk_reactive;
using Int = std::int64_t;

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

void write_alone(const Signal<Int>& signal, Int value) {
    signal.set(value);
    Runtime::run_turn();
}

// 1,000 signals with an effect each; an update writes each alone.
void wide(benchmark::State& state) {
    Scope scope;
    constexpr Int kCount = 1000;
    std::vector<Signal<Int>> signals;
    Int acc = 0, runs = 0;
    for (Int j = 0; j < kCount; ++j) {
        signals.emplace_back(j);
        Effect::create([&acc, &runs, s = signals.back()] {
            acc += s.get();
            ++runs;
        });
    }
    constexpr Int kBase = kCount * (kCount - 1) / 2;
    if (!check(state, runs == kCount && acc == kBase, "the first runs are wrong")) return;
    Int i = 0;
    for (auto _ : state) {
        ++i;
        acc = 0;
        const Int r0 = runs;
        for (Int j = 0; j < kCount; ++j) write_alone(signals[static_cast<std::size_t>(j)], i + j);
        if (!check(state, runs - r0 == kCount && acc == kCount * i + kBase, "an effect missed a write")) break;
    }
}

// A chain of 1,000 memos, each one more than the last; one write.
void deep(benchmark::State& state) {
    Scope scope;
    constexpr Int kDepth = 1000;
    Signal<Int> source(0);
    std::vector<Memo<Int>> chain;
    chain.emplace_back([source] { return source.get() + 1; });
    for (Int k = 1; k < kDepth; ++k) chain.emplace_back([previous = chain.back()] { return previous.get() + 1; });
    Int seen = 0, runs = 0;
    Effect::create([&seen, &runs, last = chain.back()] {
        seen = last.get();
        ++runs;
    });
    Int i = 0;
    for (auto _ : state) {
        ++i;
        const Int r0 = runs;
        write_alone(source, i);
        if (!check(state, runs == r0 + 1 && seen == i + kDepth, "the end of the chain is wrong")) break;
    }
}

// One signal, 1,000 memos c_j = s + j, a memo summing them, an effect.
void diamond(benchmark::State& state) {
    Scope scope;
    constexpr Int kWidth = 1000;
    Signal<Int> source(0);
    std::vector<Memo<Int>> sides;
    for (Int j = 0; j < kWidth; ++j) sides.emplace_back([source, j] { return source.get() + j; });
    Memo<Int> sum([&sides] {
        Int total = 0;
        for (const auto& m : sides) total += m.get();
        return total;
    });
    Int seen = 0, runs = 0;
    Effect::create([&seen, &runs, sum] {
        seen = sum.get();
        ++runs;
    });
    constexpr Int kBase = kWidth * (kWidth - 1) / 2;
    Int i = 0;
    for (auto _ : state) {
        ++i;
        const Int r0 = runs;
        write_alone(source, i);
        if (!check(state, runs == r0 + 1 && seen == kWidth * i + kBase, "the sum is wrong")) break;
    }
}

// Ten memos, memo k summing the signal and memos 1..k-1: 55 edges. Memo k
// is 2^(k-1) times the signal.
void triangle(benchmark::State& state) {
    Scope scope;
    constexpr int kSize = 10;
    Signal<Int> source(1);
    std::vector<Memo<Int>> memos;
    memos.reserve(kSize);
    for (int k = 1; k <= kSize; ++k) {
        memos.emplace_back([source, &memos, k] {
            Int total = source.get();
            for (int d = 0; d + 1 < k; ++d) total += memos[static_cast<std::size_t>(d)].get();
            return total;
        });
    }
    Int seen = 0, runs = 0;
    Effect::create([&seen, &runs, last = memos.back()] {
        seen = last.get();
        ++runs;
    });
    constexpr Int kFactor = Int{1} << (kSize - 1);
    Int i = 0;
    for (auto _ : state) {
        ++i;
        const Int r0 = runs;
        write_alone(source, i + 1);
        if (!check(state, runs == r0 + 1 && seen == kFactor * (i + 1), "the last memo is wrong")) break;
    }
}

// 100 signals into one memo of all values, 100 memos of one value each with
// an effect; an update writes each signal alone, and each write reruns
// exactly one effect.
void mux(benchmark::State& state) {
    Scope scope;
    constexpr Int kCount = 100;
    std::vector<Signal<Int>> signals;
    for (Int j = 0; j < kCount; ++j) signals.emplace_back(j);
    // The memo hands out a new array on every change, compared by identity,
    // as the peer's memo hands out a new object. The memo keeps the one it
    // handed out last and a read copies its address, as the peer's read
    // hands the object out by reference; a shared_ptr would count every
    // field's read up and down and be stored through the memo's own store
    // call, neither of which the peer has a counterpart of. The new array is
    // made while the last still lives, so the two never share an address.
    using Values = const std::vector<Int>*;
    Memo<Values> all([&signals, kept = std::unique_ptr<std::vector<Int>>()]() mutable {
        auto values = std::make_unique<std::vector<Int>>();
        values->reserve(signals.size());
        for (const auto& s : signals) values->push_back(s.get());
        kept = std::move(values);
        return Values(kept.get());
    });
    Int acc = 0, runs = 0;
    for (Int j = 0; j < kCount; ++j) {
        Memo<Int> field([all, j] { return (*all.get())[static_cast<std::size_t>(j)]; });
        Effect::create([&acc, &runs, field] {
            acc += field.get();
            ++runs;
        });
    }
    constexpr Int kBase = kCount * (kCount - 1) / 2;
    Int i = 0;
    for (auto _ : state) {
        ++i;
        acc = 0;
        const Int r0 = runs;
        for (Int j = 0; j < kCount; ++j) write_alone(signals[static_cast<std::size_t>(j)], i + j);
        if (!check(state, runs - r0 == kCount && acc == kCount * i + kBase, "a demuxed value is wrong")) break;
    }
}

// One memo reading one signal 100 times.
void repeated(benchmark::State& state) {
    Scope scope;
    constexpr Int kReads = 100;
    Signal<Int> source(1);
    Memo<Int> memo([source] {
        Int total = 0;
        for (Int k = 0; k < kReads; ++k) total += source.get();
        return total;
    });
    Int seen = 0, runs = 0;
    Effect::create([&seen, &runs, memo] {
        seen = memo.get();
        ++runs;
    });
    Int i = 0;
    for (auto _ : state) {
        ++i;
        const Int r0 = runs;
        write_alone(source, i + 1);
        if (!check(state, runs == r0 + 1 && seen == kReads * (i + 1), "the memo is wrong")) break;
    }
}

// A memo that reads 100 more signals (o_k = k) only while A is even, so its
// sources change with every update.
void unstable(benchmark::State& state) {
    Scope scope;
    constexpr Int kOthers = 100;
    Signal<Int> a(0);
    std::vector<Signal<Int>> others;
    for (Int k = 0; k < kOthers; ++k) others.emplace_back(k);
    Memo<Int> memo([a, &others] {
        const Int v = a.get();
        if (v % 2 != 0) return v;
        Int total = v;
        for (const auto& s : others) total += s.get();
        return total;
    });
    Int seen = 0, runs = 0;
    Effect::create([&seen, &runs, memo] {
        seen = memo.get();
        ++runs;
    });
    constexpr Int kSum = kOthers * (kOthers - 1) / 2;
    Int i = 0;
    for (auto _ : state) {
        ++i;
        const Int r0 = runs;
        write_alone(a, i);
        const Int expected = i % 2 == 0 ? i + kSum : i;
        if (!check(state, runs == r0 + 1 && seen == expected, "the memo is wrong")) break;
    }
}

// A memo returning a constant in front of a chain of 100 memos: it reruns
// once per write and nothing behind it runs at all.
void avoidable(benchmark::State& state) {
    Scope scope;
    constexpr Int kChain = 100;
    Signal<Int> source(0);
    Int constant_runs = 0, chain_runs = 0;
    std::vector<Memo<Int>> chain;
    chain.emplace_back([source, &constant_runs] {
        (void)source.get();
        ++constant_runs;
        return Int{0};
    });
    for (Int k = 0; k < kChain; ++k) {
        chain.emplace_back([previous = chain.back(), &chain_runs] {
            ++chain_runs;
            return previous.get() + 1;
        });
    }
    Int seen = 0, runs = 0;
    Effect::create([&seen, &runs, last = chain.back()] {
        seen = last.get();
        ++runs;
    });
    Int i = 0;
    for (auto _ : state) {
        ++i;
        const Int c0 = constant_runs;
        write_alone(source, i);
        if (!check(state, constant_runs == c0 + 1 && chain_runs == kChain && runs == 1 && seen == kChain,
                   "something behind the constant memo ran"))
            break;
    }
}

// Layers of four memos over four signals: p1 = prev p2, p2 = prev p1 - prev
// p3, p3 = prev p2 + prev p4, p4 = prev p3; an effect on each of the last
// four. An update writes the signals (i+1) * (1, 2, 3, 4) in one batch and
// reads the last layer back. Each layer is read once as it is built.
using Cells = std::array<Int, 4>;

void cellx(benchmark::State& state, int layers) {
    Scope scope;
    Cells end{1, 2, 3, 4};
    for (int l = 0; l < layers; ++l) end = {end[1], end[0] - end[2], end[1] + end[3], end[2]};
    const std::array<Signal<Int>, 4> first = {Signal<Int>(1), Signal<Int>(2), Signal<Int>(3), Signal<Int>(4)};
    // The first layer of memos reads the signals, every later one the memos below.
    // Each memo captures only the handles it reads.
    auto layer_over = [](const auto& p) {
        return std::array<Memo<Int>, 4>{Memo<Int>([b = p[1]] { return b.get(); }),
                                        Memo<Int>([a = p[0], c = p[2]] { return a.get() - c.get(); }),
                                        Memo<Int>([b = p[1], d = p[3]] { return b.get() + d.get(); }),
                                        Memo<Int>([c = p[2]] { return c.get(); })};
    };
    std::array<Memo<Int>, 4> last = layer_over(first);
    for (const auto& m : last) (void)m.get();
    for (int l = 1; l < layers; ++l) {
        last = layer_over(last);
        for (const auto& m : last) (void)m.get();
    }
    Int runs = 0;
    Cells seen{};
    for (std::size_t c = 0; c < 4; ++c) {
        Effect::create([&seen, &runs, c, m = last[c]] {
            seen[c] = m.get();
            ++runs;
        });
    }
    if (!check(state, runs == 4 && seen == end, "the first runs are wrong")) return;
    Int i = 0;
    for (auto _ : state) {
        ++i;
        const Int k = i + 1;
        const Int r0 = runs;
        batch([&] {
            for (std::size_t c = 0; c < 4; ++c) first[c].set(k * static_cast<Int>(c + 1));
        });
        const Cells read = {last[0].get(), last[1].get(), last[2].get(), last[3].get()};
        const Cells want = {k * end[0], k * end[1], k * end[2], k * end[3]};
        if (!check(state, runs == r0 + 4 && read == want && seen == read, "the last layer is wrong")) break;
    }
}

struct Shape {
    const char* name;
    std::function<void(benchmark::State&)> run;
};

std::vector<Shape> shapes() {
    return {
        {"wide", wide},
        {"deep", deep},
        {"diamond", diamond},
        {"triangle", triangle},
        {"mux", mux},
        {"repeated", repeated},
        {"unstable", unstable},
        {"avoidable", avoidable},
        {"cellx1000", [](benchmark::State& s) { cellx(s, 1000); }},
        {"cellx2500", [](benchmark::State& s) { cellx(s, 2500); }},
        {"cellx5000", [](benchmark::State& s) { cellx(s, 5000); }},
    };
}

// Keeps each shape's time per update (ns), the median of its repetitions
// as the peer reports the median of its rounds, while printing as usual.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration) {
                figures.emplace(run.run_name.function_name, run.GetAdjustedRealTime());
            } else if (run.aggregate_name == "median") {
                figures[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> figures;
};

// Runs the peer on one shape: its time per update in ns, or a negative
// number after printing why there is none.
double run_peer(const std::string& modules, const std::string& shape) {
    const std::string command = "node --expose-gc '" VESK_SOURCE_DIR "/bench/peers/reactive/run.mjs' --modules '" +
                                modules + "' --workload " + shape + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    const auto at = output.find("\"medianNs\":");
    if (status != 0 || at == std::string::npos) {
        std::printf("peer %s: %s", shape.c_str(), output.empty() ? "no output\n" : output.c_str());
        return -1;
    }
    return std::strtod(output.c_str() + at + 11, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = vesk_bench::take_pairs(argc, argv, "reactive_bench");
    for (const Shape& shape : shapes())
        benchmark::RegisterBenchmark(shape.name, shape.run)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const char* modules = std::getenv("VESK_BENCH_PEERS");
    const std::string folder = modules != nullptr ? std::string(modules) + "/reactive" : std::string();
    std::FILE* probe = folder.empty() ? nullptr : std::fopen((folder + "/node_modules/alien-signals/package.json").c_str(), "r");
    const bool with_peer = probe != nullptr && std::system("node --version >/dev/null 2>&1") == 0;
    if (probe != nullptr) std::fclose(probe);

    // Each shape is timed and its peer run right after it, turn by turn, so
    // that both sides of a row see the same load on a shared machine.
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool every = filter.empty() || filter == "." || filter == "all";
    KeepingReporter reporter;
    std::vector<std::string> rows;
    for (const Shape& shape : shapes()) {
        const std::string name = shape.name;
        if (!every && !std::regex_search(name + "/repeats:5", std::regex(filter))) continue;
        std::vector<double> own_turns;
        std::vector<double> peer_turns;
        std::vector<double> ratios;
        for (int turn = 0; turn < (with_peer ? pairs : 1); ++turn) {
            reporter.figures.erase(name);
            benchmark::RunSpecifiedBenchmarks(&reporter, "^" + name + "/");
            const auto own = reporter.figures.find(name);
            if (!with_peer || own == reporter.figures.end()) break;
            const double peer = run_peer(folder, name);
            if (peer <= 0) break;
            own_turns.push_back(own->second);
            peer_turns.push_back(peer);
            ratios.push_back(own->second / peer);
            std::printf("%s turn %d of %d: %.0f ns, peer %.0f ns, %.2fx\n", name.c_str(), turn + 1, pairs,
                        own->second, peer, own->second / peer);
            std::fflush(stdout);
        }
        if (own_turns.size() != static_cast<std::size_t>(pairs)) continue;
        const double own = vesk_bench::median_of(own_turns);
        const double peer = vesk_bench::median_of(peer_turns);
        const auto [least, greatest] = std::minmax_element(ratios.begin(), ratios.end());
        char row[160];
        std::snprintf(row, sizeof row, "%-10s %14.0f %14.0f %7.2fx   %.2fx-%.2fx", name.c_str(), own, peer, own / peer,
                      *least, *greatest);
        std::printf("%s\n", row);
        std::fflush(stdout);
        rows.emplace_back(row);
    }
    benchmark::Shutdown();
    if (!with_peer) {
        std::printf("peer skipped: alien-signals is not installed (VESK_BENCH_PEERS unset, no node, or no packages "
                    "there; `./vesk bench` installs them)\n");
        return 0;
    }
    std::printf("\n%-10s %14s %14s %8s   %s\n", "shape", "vesk ns", "alien ns", "ratio",
                pairs > 1 ? "one turn's ratios" : "");
    for (const std::string& row : rows) std::printf("%s\n", row.c_str());
    return 0;
}
