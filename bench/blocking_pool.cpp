// Round trips through the blocking pool: submit a job, have a task on the
// calling thread await its handle. Reported as round trips per second; the
// second case keeps 16 jobs in flight.
//
// No peer: nothing outside the project runs this job-and-waker protocol, so
// the figures are compared between runs of this program only.
#include <vector>

#include <benchmark/benchmark.h>

#include "vesk/async/blocking.h"
#include "vesk/async/local_executor.h"

namespace {

void BM_BlockingRoundTrip(benchmark::State& state) {
    vesk_async::LocalExecutor executor;
    for (auto _ : state) {
        auto result = executor.block_on(vesk_async::spawn_blocking([] { return 1; }));
        benchmark::DoNotOptimize(result);
    }
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BlockingRoundTripsInFlight(benchmark::State& state) {
    vesk_async::LocalExecutor executor;
    const auto in_flight = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<vesk_async::BlockingHandle<int>> handles;
        handles.reserve(in_flight);
        for (std::size_t i = 0; i < in_flight; ++i)
            handles.push_back(vesk_async::spawn_blocking([i] { return static_cast<int>(i); }));
        for (auto& handle : handles) {
            auto result = executor.block_on(std::move(handle));
            benchmark::DoNotOptimize(result);
        }
    }
    state.counters["round_trips"] = benchmark::Counter(
        static_cast<double>(state.iterations() * in_flight), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_BlockingRoundTrip)->UseRealTime();
BENCHMARK(BM_BlockingRoundTripsInFlight)->Arg(16)->UseRealTime();
