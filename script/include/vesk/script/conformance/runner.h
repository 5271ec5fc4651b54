#pragma once
// The conformance runner: the application's registered tests
// (vesk/core/conformance/conformance.h) run inside the application, on the
// user-interface thread, through the executor that serves automation
// (`run_step`). Two ops drive it: tests lists the tests; run_tests starts a
// run as a user-interface task on its first call, answers the retryable
// "tests running" until the run is over, and then answers the report once
// (a failure carrying the report so far when the run stopped early).
//
// A run is one `vesk_async::Task`; it waits only on `vesk_reactive::Sleep`
// timers (a pause, the wait between attempts of a step, a time limit) and
// holds no borrow of a per-thread cell or of the tree across a wait. Its
// first poll happens inside the run_tests arm, so `run_step` is entered
// again from within an arm.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/async/future.h"
#include "vesk/async/task.h"
#include "vesk/core/conformance/conformance.h"
#include "vesk/reactive/sleep.h"
#include "vesk/script/conformance/report.h"
#include "vesk/script_protocol/response.h"
#include "vesk/script_protocol/step_ops.h"

namespace vesk_script {

using vesk_core::TestOutcome;

inline constexpr double kDefaultTestLimitSecs = 30;
inline constexpr std::uint64_t kStepBudgetMs = 5000;

// The arms of the two ops (picked by execute_step).
vesk_script_protocol::Response run_arm(const vesk_script_protocol::ops::Tests&);
vesk_script_protocol::Response run_arm(const vesk_script_protocol::ops::RunTests&);

// An empty filter takes every name; otherwise a pattern must match: without
// "*" the identical name, with "*" standing for any run of characters.
bool test_name_matches(const std::vector<std::string>& filter, std::string_view name);

// Milliseconds of a wait of `secs` seconds, cut to 0 .. 4294967295 (a NaN
// waits 0).
std::uint32_t timer_ms(double secs);

// What one test's steps leave behind: the screenshots taken (in order) and
// the properties an assertion could not read natively ("<id> <property>").
struct TakenShot {
    std::string name;
    std::string png;  // bytes
};
struct TestContext {
    std::vector<TakenShot> shots;
    std::vector<std::string> unread;
};

// The driver handed to a test's body: each step through play_step.
vesk_core::TestDriver make_test_driver(std::shared_ptr<TestContext> context);

// Pause: a timer, never the executor. Any other step: run_test_step; a
// passed text or value assertion is followed by the native check of the same
// expectation, whose outcome is the step's.
vesk_async::Task<TestOutcome> play_step(vesk_core::TestStep step, std::shared_ptr<TestContext> context);

// Converts once, then attempts `run_step` with one request id while the
// answer is retryable and both the elapsed time and the slept total are
// below 5000 ms, waiting 16 ms (fast polling) or 100 ms between attempts.
// A final failure reads "{label}: {error}".
vesk_async::Task<TestOutcome> run_test_step(vesk_core::TestStep step, std::shared_ptr<TestContext> context);

// A test, start to end: its page shown through the test host, settled and
// shot (unless headless), then its body.
vesk_async::Task<TestOutcome> run_test_case(vesk_core::ConformanceTest test, vesk_core::TestDriver driver);

// The containment point of one test: what the inner future throws while
// polled ends it with "panicked: {}", and once the limit's timer (armed at
// the first poll that finds the test waiting) has fired, it ends with
// "timed out after {} s". A finished inner future always wins.
class TimeLimit {
public:
    using Output = TestOutcome;
    TimeLimit(vesk_async::Task<TestOutcome> inner, std::optional<double> limit_secs);
    vesk_async::Poll<TestOutcome> poll(const vesk_async::Waker& waker);

private:
    std::optional<vesk_async::Task<TestOutcome>> inner_;
    std::optional<vesk_reactive::Sleep> timer_;
    double limit_secs_ = 0;
};
TimeLimit with_time_limit(vesk_async::Task<TestOutcome> inner, std::optional<double> limit_secs);

// The record of one run, shared by the per-thread cell and the run task.
struct ConformanceRun {
    std::vector<TestResult> tests;
    std::vector<ShotRecord> shots;
    CapabilitySummary caps;
    // Why the run ended before its last test: something outside any one
    // test threw ("the conformance run stopped: ...").
    std::optional<std::string> stopped;
    bool done = false;
};

// The run task.
vesk_async::Task<void> run_conformance(std::vector<std::string> filter, vesk_script_protocol::ShotPolicy shots,
                                       std::optional<double> case_limit_secs, std::shared_ptr<ConformanceRun> run);

// Forgets the run of this thread, finished or not (tests).
void reset_conformance_run();

}  // namespace vesk_script
