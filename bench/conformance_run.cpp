// The in-process conformance runner against calling run_step directly.
//
// 200 headless tests, each of 10 tap steps on a laid-out element of a mock
// tree, registered with the core; one run_tests request runs them all (no
// step waits, so the run ends inside it) and the next takes the report.
// The peer calls run_step with the same tap 2,000 times. Both are printed
// per step; the ratio is meant to stay within 1.3.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "mock_tree.h"
#include "ratio_reporter.h"
#include "vesk/core/conformance/conformance.h"
#include "vesk/reactive/poster.h"
#include "vesk/script/conformance/runner.h"
#include "vesk/script/executor.h"

namespace {

namespace ts = vesk_core::test_step;
using vesk_script_protocol::Step;

constexpr int kTests = 200;
constexpr int kStepsPerTest = 10;

// Each tap is awaited before the next is built, and the first outcome that is not ok becomes the
// test's outcome, so later taps are skipped. Only a test whose ten taps all succeed reaches the
// last line.
vesk_async::Task<vesk_core::TestOutcome> ten_taps(vesk_core::TestDriver driver) {
    for (int i = 0; i < kStepsPerTest; ++i) {
        vesk_core::TestStep tap = ts::Tap{"bench_button"};
        if (auto outcome = co_await driver.play(std::move(tap)); !outcome.ok()) co_return outcome;
    }
    co_return vesk_core::TestOutcome(vesk_process::Unit{});
}

// The strings live in a function-local static because register_tests hands out bare c_str()
// pointers to them; a temporary array would leave the entries dangling. Counting from 1000 keeps
// every name the same length: tap_test_1000 to tap_test_1199.
const std::array<std::string, kTests>& test_paths() {
    static const std::array<std::string, kTests> paths = [] {
        std::array<std::string, kTests> out;
        for (int i = 0; i < kTests; ++i) out[i] = "bench::run::tap_test_" + std::to_string(1000 + i);
        return out;
    }();
    return paths;
}

// N is not used in the body. It only makes define_test<0>, define_test<1> and so on separate
// functions that return equal tests.
template <int N>
vesk_core::ConformanceTest define_test() {
    vesk_core::ConformanceTest test;
    test.headless = true;
    test.body = std::make_shared<const std::function<vesk_async::Task<vesk_core::TestOutcome>(vesk_core::TestDriver)>>(
        &ten_taps);
    return test;
}

// One distinct define function per test: the core lists a function once.
template <int... N>
void register_tests(std::integer_sequence<int, N...>) {
    // The fold pushes the entries in index order, 0 to 199, through one mutable borrow held until
    // the function returns.
    auto list = vesk_core::conformance_state().registered_tests.borrow_mut();
    (list->push_back(vesk_core::TestEntry{test_paths()[N].c_str(), &define_test<N>}), ...);
}

// Runs what the task executor posts (nothing, while no step waits).
std::deque<vesk_reactive::Job>& posted() {
    // The installed poster appends here and the benchmark loop takes from the front, so jobs run
    // in the order they were posted.
    static std::deque<vesk_reactive::Job> jobs;
    return jobs;
}

void fresh_tree_with_button() {
    // The static initializer installs the poster once per process, however often a benchmark asks
    // for a fresh tree.
    static const bool poster = vesk_reactive::install_main_poster(
        [](vesk_reactive::Job job) { posted().push_back(std::move(job)); });
    (void)poster;
    // The order matters: the box needs its natural size of 100 by 40 before the layout pass
    // measures it, and a tap finds it by the id given before any step runs.
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    const vesk_core::NodeId button = vesk_core::add_native_node(tree.root, "vesk.box", {}, {});
    vesk_core::with_tree([&](vesk_core::ElementTree& t) {
        tree.mock->set_natural_size(t.native_view(button), vesk_core::Size{100, 40});
    });
    vesk_core::tree_assign_element_id(button, "bench_button");
    vesk_core::with_tree([](vesk_core::ElementTree& t) {
        t.request_layout();
        t.layout();
    });
}

Step step_of(const char* json) {
    auto step = Step::from_json_text(json);
    vesk_bench::check(static_cast<bool>(step), json);
    return std::move(step).value();
}

// The library may call this function several times while it settles the iteration count, so the
// tree and registrations are set up here and cleared at the end of each call.
void BM_ConformanceRunPerStep(benchmark::State& state) {
    fresh_tree_with_button();
    register_tests(std::make_integer_sequence<int, kTests>{});
    // The filter is spelt with hyphens while the paths have underscores; the count check in the
    // loop confirms that it selects all 200 tests.
    const Step run = step_of(R"({"op":"run_tests","filter":["tap-test-*"],"shots":"never"})");
    for (auto _ : state) {
        const auto started = vesk_script::run_step(run, 1);
        while (!posted().empty()) {
            // The job is moved out and popped before it runs, as it may post another; that one
            // joins the back and the same loop runs it.
            vesk_reactive::Job job = std::move(posted().front());
            posted().pop_front();
            job();
        }
        const auto report = vesk_script::run_step(run, 1);
        vesk_bench::check(!started.ok && report.ok, "one run per iteration");
        vesk_bench::check(report.data->at("tests").size() == kTests, "every test ran");
        // Only the last test's verdict is looked at. The size check before it establishes that
        // index 199 exists.
        vesk_bench::check(report.data->at("tests")[kTests - 1].at("verdict") == "pass", "the taps passed");
    }
    state.SetItemsProcessed(state.iterations() * kTests * kStepsPerTest);
    vesk_script::reset_conformance_run();
    vesk_core::reset_core_state();
}
BENCHMARK(BM_ConformanceRunPerStep)->Unit(benchmark::kMillisecond);

void BM_RunStepDirectly(benchmark::State& state) {
    fresh_tree_with_button();
    const Step tap = step_of(R"({"op":"tap","id":"bench_button"})");
    for (auto _ : state) {
        // 200 times 10 gives the same 2,000 steps per iteration as the runner, so main can divide
        // the two iteration times without scaling them.
        for (int i = 0; i < kTests * kStepsPerTest; ++i) {
            const auto answer = vesk_script::run_step(tap, 1);
            vesk_bench::check(answer.ok, "the tap passed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kTests * kStepsPerTest);
    vesk_core::reset_core_state();
}
BENCHMARK(BM_RunStepDirectly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double runner = reporter.time_of("BM_ConformanceRunPerStep");
    const double direct = reporter.time_of("BM_RunStepDirectly");
    // Both times must be positive, which also keeps the division from having a zero divisor.
    if (runner > 0 && direct > 0) {
        std::printf("a test step in the runner against run_step directly: %.2fx (goal 1.3x)\n", runner / direct);
    }
    benchmark::Shutdown();
    return 0;
}
