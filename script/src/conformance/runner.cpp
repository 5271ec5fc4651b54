/*
 * Selects conformance tests by name, plays them one after the other as a UI task, and hands the
 * results to a caller that asks again until the run is over. Inside the task each played test gets
 * its own context and a driver; the driver's steps become protocol steps that are executed,
 * retried within a budget, and leave screenshots and unread notes in that context. A time limit
 * wraps the test, so a timeout or an exception turns into that test's failure. Task and caller
 * share the run object through a per-thread slot, and its done flag decides when the lists may be
 * taken.
 */
#include "vesk/script/conformance/runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/base64.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/conformance/test_steps.h"
#include "vesk/script/executor.h"
#include "vesk/script/hop.h"
#include "vesk/spec/placeholder.h"

namespace vesk_script {

namespace {

namespace ts = vesk_core::test_step;
using vesk_script_protocol::Response;
using vesk_script_protocol::ShotPolicy;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "vesk_script::conformance";
constexpr const char* kNoTestHost =
    "the app shows no test host: root its test build in `vesk_core::install_test_host(..)` (docs/testing.md)";

TestOutcome passed() { return TestOutcome(vesk_process::Unit{}); }
TestOutcome failed(std::string text) { return TestOutcome(vesk_process::Err(std::move(text))); }

std::uint64_t elapsed_ms(Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

// The run of this thread: none, running, or finished and waiting to be
// taken. Touched only in short stretches that never span a wait.
std::shared_ptr<ConformanceRun>& current_run() {
    // One slot per thread, so the call that starts a run and the calls that poll it have to come
    // from the same thread; another thread would see an empty slot.
    thread_local std::shared_ptr<ConformanceRun> run;
    return run;
}

// The id an unread entry names: the assertion steps that read natively.
const std::string* native_check_id(const vesk_core::TestStep& step) {
    // The returned pointer leads into the step itself and is good only as long as that step lives.
    if (const auto* s = step.get_if<ts::AssertNative>()) return &s->id;
    if (const auto* s = step.get_if<ts::AssertFrame>()) return &s->id;
    if (const auto* s = step.get_if<ts::AssertDisplayed>()) return &s->id;
    if (const auto* s = step.get_if<ts::SamplePixel>()) return &s->id;
    return nullptr;
}

// What a passed step leaves in the test's context.
void keep_evidence(const vesk_core::TestStep& step, const Response& response, TestContext& context) {
    if (const auto* shot = step.get_if<ts::Screenshot>()) {
        // A shot answered without image data leaves nothing behind, though its step passed. Data
        // that does not decode is kept as a shot with an empty image, so its name is not lost.
        if (response.png_base64) {
            context.shots.push_back(
                TakenShot{shot->name, vesk_process::base64_decode(*response.png_base64).value_or(std::string())});
        }
        return;
    }
    const std::string* id = native_check_id(step);
    if (!id || !response.data || !response.data->is_object()) return;
    const auto unread = response.data->find("unread");
    if (unread == response.data->end() || !unread->is_array()) return;
    for (const auto& entry : *unread) {
        // The id goes in front, so the entry "enabled" read for the id "volume" is kept as "volume
        // enabled". Entries that are not strings are passed over.
        if (entry.is_string()) context.unread.push_back(fmt::format("{} {}", *id, entry.get<std::string>()));
    }
}

// The native check that follows a passed text or value assertion.
std::optional<vesk_core::TestStep> native_follow_up(const vesk_core::TestStep& step) {
    // Members not set below stay empty and go out as nulls. An AssertValueBool on "agree" with
    // true becomes an AssertNative on "agree" with checked true, while text and number stay unset.
    ts::AssertNative native;
    if (const auto* s = step.get_if<ts::AssertText>()) {
        native.id = s->id;
        native.text = s->text;
    } else if (const auto* n = step.get_if<ts::AssertValueNumber>()) {
        native.id = n->id;
        native.number = n->value;
    } else if (const auto* b = step.get_if<ts::AssertValueBool>()) {
        native.id = b->id;
        native.checked = b->value;
    } else {
        return std::nullopt;
    }
    return vesk_core::TestStep(std::move(native));
}

bool wants_page(const vesk_core::ConformanceTest& test) { return !test.headless; }

}  // namespace

// Turns seconds into whole milliseconds and drops the fraction: 1.5 gives 1500, and 0.0004 gives
// 0.
std::uint32_t timer_ms(double secs) {
    const double ms = secs * 1000.0;
    // Written as a negated comparison so that NaN ends here too, along with zero and negative
    // values.
    if (!(ms > 0)) return 0;
    // A double beyond the range of the result must not reach the cast below, which would be
    // undefined. Infinity is caught here as well.
    if (ms >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(ms);
}

// An empty filter takes every name; otherwise one matching pattern is enough. A pattern without a
// star must equal the name. With stars, the text before the first must start the name, the pieces
// between must follow in order, and the text after the last must end it: "nav*back*" matches
// "nav_back_twice", while "nav*back" does not.
bool test_name_matches(const std::vector<std::string>& filter, std::string_view name) {
    if (filter.empty()) return true;
    for (const std::string& pattern : filter) {
        const std::size_t star = pattern.find('*');
        if (star == std::string::npos) {
            if (pattern == name) return true;
            continue;
        }
        const std::string_view prefix = std::string_view(pattern).substr(0, star);
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        std::vector<std::string_view> pieces;
        std::string_view tail = std::string_view(pattern).substr(star + 1);
        while (true) {
            const std::size_t next = tail.find('*');
            // For the last piece find gives npos, and substr then takes all that is left. The
            // pattern "a*b*c" yields the pieces "b" and "c"; a star at the end yields an empty
            // last piece.
            pieces.push_back(tail.substr(0, next));
            if (next == std::string_view::npos) break;
            tail.remove_prefix(next + 1);
        }
        const bool ends_with_star = pattern.back() == '*';
        bool matched = true;
        for (std::size_t i = 0; i < pieces.size() && matched; ++i) {
            const std::string_view piece = pieces[i];
            // Two stars in a row or a star at the end make an empty piece, which asks for nothing.
            if (piece.empty()) continue;
            if (i + 1 == pieces.size() && !ends_with_star) {
                // The last piece is held against the end of the name, not against its first
                // occurrence. With "a*b" and "abcb", stopping at the first b would leave "cb"
                // over, yet the name matches.
                matched = rest.ends_with(piece);
                break;
            }
            const std::size_t found = rest.find(piece);
            if (found == std::string_view::npos) {
                matched = false;
            } else {
                // Cutting off what was used keeps the pieces in order and stops them from sharing
                // characters: "a*bc*c" does not match "abc", because nothing is left for the last
                // c.
                rest.remove_prefix(found + piece.size());
            }
        }
        if (matched) return true;
    }
    return false;
}

// The function shares ownership of the context, so it stays alive as long as the driver can still
// play steps, and the caller reads the evidence through its own pointer afterwards.
vesk_core::TestDriver make_test_driver(std::shared_ptr<TestContext> context) {
    return vesk_core::TestDriver(std::make_shared<const vesk_core::TestDriver::Function>(
        [context = std::move(context)](vesk_core::TestStep step) { return play_step(std::move(step), context); }));
}

// Pauses are waited out here and do not become protocol steps. Any other step goes to
// run_test_step, and a passed text or value assertion is followed by an AssertNative with the same
// expectation, so both have to pass.
vesk_async::Task<TestOutcome> play_step(vesk_core::TestStep step, std::shared_ptr<TestContext> context) {
    if (const auto* pause = step.get_if<ts::Pause>()) {
        co_await vesk_reactive::Sleep(timer_ms(pause->secs));
        co_return passed();
    }
    // Has to be worked out before the next line moves the step away.
    std::optional<vesk_core::TestStep> native = native_follow_up(step);
    TestOutcome outcome = co_await run_test_step(std::move(step), context);
    if (!outcome.ok() || !native) co_return outcome;
    co_return co_await run_test_step(std::move(*native), std::move(context));
}

// Repeats one step until it passes, fails for good or uses up its budget. The parameters are taken
// by value, so the coroutine frame owns them across the sleeps.
vesk_async::Task<TestOutcome> run_test_step(vesk_core::TestStep step, std::shared_ptr<TestContext> context) {
    auto converted = to_step(step);
    // The conversion error already starts with the step's label, so it is passed on as it is.
    if (!converted) co_return failed(converted.error());
    const vesk_script_protocol::Step kept = std::move(converted).value();
    const Clock::time_point start = Clock::now();
    std::uint64_t slept = 0;
    // Drawn once, outside the loop: repeated attempts at a step carry the same request id.
    const std::uint32_t request_id = next_request_id();
    while (true) {
        Response response = run_step(kept, request_id);
        if (response.ok) {
            keep_evidence(step, response, *context);
            co_return passed();
        }
        std::string failure = response.error.value_or("failed");
        if (response.retryable) {
            const std::uint64_t elapsed = elapsed_ms(start);
            // The larger of measured and requested time counts, so the budget runs out even if the
            // clock shows less than the sleeps asked for. The check comes before the sleep, so the
            // last wait may end past the budget, and one more attempt follows it.
            if (elapsed <= 0xFFFFFFFFu && std::max(elapsed, slept) < kStepBudgetMs) {
                const std::uint32_t wait = response.fast_poll ? 16 : 100;
                co_await vesk_reactive::Sleep(wait);
                slept += wait;
                continue;
            }
        }
        // Reached at once when the failure is not retryable, otherwise when the budget is spent. A
        // tap on "save" that fails without an error text reads "tap save: failed".
        co_return failed(fmt::format("{}: {}", label(step), failure));
    }
}

// A headless test goes straight to its body. For a page test the order matters: mount, run one
// reactive turn, wait until idle, then look for a page panic before the declared shots, so that a
// broken page is reported as such and not as a later step's failure.
vesk_async::Task<TestOutcome> run_test_case(vesk_core::ConformanceTest test, vesk_core::TestDriver driver) {
    if (wants_page(test)) {
        if (!vesk_core::mount_test(test)) co_return failed(kNoTestHost);
        vesk_reactive::Runtime::run_turn();
        TestOutcome idle = co_await driver.wait_idle();
        if (!idle.ok()) co_return idle;
        if (auto panic = vesk_core::take_page_panic()) co_return failed("the page panicked: " + *panic);
        for (const std::string& name : test.shots) {
            TestOutcome shot = co_await driver.shot(name);
            if (!shot.ok()) co_return shot;
        }
    }
    co_return co_await vesk_core::run_test_body(test, std::move(driver));
}

// Without a limit there is no timer, and the wrapper only contains what the inner task throws.
TimeLimit::TimeLimit(vesk_async::Task<TestOutcome> inner, std::optional<double> limit_secs)
    : inner_(std::move(inner)) {
    if (limit_secs) {
        limit_secs_ = *limit_secs;
        timer_.emplace(timer_ms(*limit_secs));
    }
}

// The inner task is polled before the timer, so a test that ends in the very poll in which its
// time runs out keeps its outcome. Both get the waker, so either can wake the waiting task. Once
// an outcome was given inner_ is empty, and a further poll answers with a failure instead of
// resuming a finished coroutine.
vesk_async::Poll<TestOutcome> TimeLimit::poll(const vesk_async::Waker& waker) {
    if (!inner_) return failed("the test already ended");
    try {
        if (auto outcome = inner_->poll(waker)) {
            inner_.reset();
            return outcome;
        }
    } catch (...) {
        // The test's own code (or what it called) failed; only this test
        // ends. The frame goes with whatever it held.
        const std::exception_ptr panic = std::current_exception();
        inner_.reset();
        vesk_process::run_panic_recovery_hook();
        return failed("panicked: " + vesk_core::panic_message(panic));
    }
    if (timer_ && timer_->poll(waker)) {
        // Destroys the coroutine frame with what it holds, so the test's body is not resumed after
        // the timeout.
        inner_.reset();
        return failed(fmt::format("timed out after {} s", vesk_process::format_plain(limit_secs_)));
    }
    return vesk_async::kPending;
}

TimeLimit with_time_limit(vesk_async::Task<TestOutcome> inner, std::optional<double> limit_secs) {
    return TimeLimit(std::move(inner), limit_secs);
}

namespace {

// The selected tests, one after the other, each result added to `run` as it
// ends; answers whether a page test was shown.
vesk_async::Task<bool> run_selected(std::vector<std::string> filter, ShotPolicy policy,
                                    std::optional<double> case_limit_secs, std::shared_ptr<ConformanceRun> run) {
    // Owns the selected tests for the whole run. References into it are held across co_await, so
    // it must not grow or shrink once the loop has started.
    std::vector<vesk_core::ConformanceTest> selected;
    for (vesk_core::ConformanceTest& test : vesk_core::all_conformance_tests()) {
        if (test_name_matches(filter, test.name)) selected.push_back(std::move(test));
    }
    std::unordered_map<std::string, std::size_t> name_counts;
    // Counted before the loop so that the first bearer of a repeated name fails as well, not just
    // the later ones.
    for (const auto& test : selected) ++name_counts[test.name];

    bool any_page = false;
    const std::size_t n = selected.size();
    for (std::size_t i = 0; i < n; ++i) {
        const vesk_core::ConformanceTest& test = selected[i];
        TestResult result(test);
        std::vector<ShotRecord> shot_records;
        if (name_counts[test.name] > 1) {
            // Every test of a repeated name fails so, unrun.
            result.verdict = "fail";
            result.message = fmt::format("two vesk_core::TestRegistration entries are named {}; rename one", test.name);
        } else {
            // Set before anything is mounted, and also for a page test that is then skipped. The
            // unmount at the end of the run depends on it.
            if (wants_page(test)) any_page = true;
            VESK_INFO(kTarget, "conformance: {} ({}/{})", test.name, i + 1, n);
            const Clock::time_point start = Clock::now();
            std::optional<std::string> skip;
            std::optional<std::string> panicked;
            // The probes are the test's own code and run outside its time
            // limit: what they throw fails this test, never the whole run
            // (which would then answer "tests running" for ever).
            try {
                // The first unsupported capability settles the matter; the test's other
                // requirements are asked about only if none was found.
                for (const vesk_core::Cap cap : test.required_caps) {
                    if (vesk_core::cap_support(cap) == vesk_core::CapSupport::Unsupported) {
                        skip = fmt::format("Cap::{} is Unsupported on this toolkit", vesk_core::cap_name(cap));
                        break;
                    }
                }
                if (!skip) {
                    if (auto probe = vesk_core::unsupported_requirement(test)) {
                        skip = fmt::format("{} is Unsupported on this toolkit", *probe);
                    }
                }
            } catch (...) {
                const std::exception_ptr panic = std::current_exception();
                skip.reset();
                vesk_process::run_panic_recovery_hook();
                panicked = "panicked while asking what it requires: " + vesk_core::panic_message(panic);
            }
            if (panicked) {
                result.verdict = "fail";
                result.message = std::move(panicked);
                result.ms = elapsed_ms(start);
            } else if (skip) {
                result.verdict = "skip";
                result.reason = std::move(skip);
            } else {
                // Made anew for each test, so shots and unread notes of different tests cannot
                // mix.
                auto context = std::make_shared<TestContext>();
                const vesk_core::TestDriver driver = make_test_driver(context);
                std::optional<double> limit;
                // A case limit that is zero, negative or NaN switches limits off, even for a test
                // with its own timeout. Otherwise the test's timeout comes first, then the case
                // limit, then the default: a timeout of 5 with a case limit of 30 gives 5, and
                // with a case limit of 0 gives none.
                if (!(case_limit_secs && !(*case_limit_secs > 0))) {
                    limit = test.timeout ? test.timeout : case_limit_secs ? case_limit_secs : kDefaultTestLimitSecs;
                }
                TestOutcome outcome = co_await with_time_limit(run_test_case(test, driver), limit);

                std::optional<std::string> missing_renderer;
                const std::vector<std::string_view> placeholders = vesk_spec::placeholders_taken();
                // Looked at once the test has played. If a kind it claims to prove is among the
                // placeholders, the verdict is a skip whatever the outcome was. The entry
                // "kind:slider" is compared as "slider"; entries with another prefix do not count.
                for (const std::string& entry : test.proves) {
                    if (entry.size() < 5 || !entry.starts_with("kind:")) continue;
                    const std::string_view kind = std::string_view(entry).substr(5);
                    if (std::find(placeholders.begin(), placeholders.end(), kind) != placeholders.end()) {
                        missing_renderer = std::string(kind);
                        break;
                    }
                }
                if (missing_renderer) {
                    result.verdict = "skip";
                    result.reason = fmt::format("no {} renderer on this toolkit", *missing_renderer);
                    result.ms = elapsed_ms(start);
                } else {
                    // A pass writes no verdict here; the result keeps the one it was constructed
                    // with.
                    const bool test_failed = !outcome.ok();
                    if (test_failed) {
                        result.verdict = "fail";
                        result.message = outcome.error();
                        // Goes through the same driver before the next test can mount its page.
                        // The wrapper sets no limit but still contains what the shot throws, which
                        // would otherwise end the whole run.
                        if (policy != ShotPolicy::Never) {
                            // Its outcome does not matter; what it takes lands
                            // among the taken shots.
                            (void)co_await with_time_limit(driver.shot("failed"), std::nullopt);
                        }
                    }
                    result.ms = elapsed_ms(start);
                    std::vector<std::string> unread = std::move(context->unread);
                    // Drops only repeats that stand next to each other: a, a, b, a becomes a, b,
                    // a.
                    unread.erase(std::unique(unread.begin(), unread.end()), unread.end());
                    result.native_unread = std::move(unread);
                    std::vector<TakenShot> taken = std::move(context->shots);
                    context->shots.clear();
                    // Under OnFailure the shots of a passed test were taken but are dropped here.
                    // The result lists names only, while the image data goes to the run as
                    // separate records.
                    if (policy == ShotPolicy::Always || (policy == ShotPolicy::OnFailure && test_failed)) {
                        for (TakenShot& shot : taken) {
                            result.shots.push_back(shot.name);
                            shot_records.push_back(
                                ShotRecord{test.name, shot.name, vesk_process::base64_encode(shot.png)});
                        }
                    }
                }
            }
        }
        // Handed over once the test has ended, so a run that stops early still reports the tests
        // before the one that stopped it.
        for (ShotRecord& record : shot_records) run->shots.push_back(std::move(record));
        run->tests.push_back(std::move(result));
    }
    co_return any_page;
}

}  // namespace

vesk_async::Task<void> run_conformance(std::vector<std::string> filter, ShotPolicy policy,
                                       std::optional<double> case_limit_secs, std::shared_ptr<ConformanceRun> run) {
    // Each test's own code is contained by its time limit; what throws
    // outside one (a test's define function, the test host) would end this
    // task unfinished, and every later run_tests would answer "tests
    // running" for ever. The run ends instead, saying why.
    bool any_page = false;
    std::exception_ptr panic;
    try {
        vesk_async::Task<bool> tests = run_selected(std::move(filter), policy, case_limit_secs, run);
        any_page = co_await std::move(tests);
    } catch (...) {
        panic = std::current_exception();
    }
    if (panic) {
        vesk_process::run_panic_recovery_hook();
        run->stopped = "the conformance run stopped: " + vesk_core::panic_message(panic);
        // When run_selected throws, its answer is lost, so the test host is asked whether a page
        // is still mounted.
        any_page = vesk_core::mounted_test().has_value();
    }
    if (any_page) {
        try {
            vesk_core::unmount_test();
        } catch (...) {
            vesk_process::run_panic_recovery_hook();
            // The first reason stands; a failing unmount does not replace it.
            if (!run->stopped) {
                run->stopped = "the conformance run stopped: " + vesk_core::panic_message(std::current_exception());
            }
        }
    }
    vesk_core::set_conformance_capture(false);
    // Has to come last: once it is true, run_arm may move the lists out of the run.
    run->done = true;
}

// Lists the registered tests without running them. A repeated name fails the whole request, since
// filters and results tell tests apart by name.
Response run_arm(const vesk_script_protocol::ops::Tests&) {
    if (auto duplicate = vesk_core::check_unique_test_names()) return Response::failure(*duplicate, false);
    nlohmann::json list = nlohmann::json::array();
    for (const vesk_core::ConformanceTest& test : vesk_core::all_conformance_tests()) {
        list.push_back(to_json(TestInfo(test)));
    }
    Response response = Response::success();
    response.data = std::move(list);
    return response;
}

// Moves the run along one call at a time. With an empty slot it starts a run, during the run it
// answers "tests running", and after the end it returns the report and empties the slot, so the
// call after that starts afresh. Filter, shot policy and case limit count only on the call that
// starts the run.
Response run_arm(const vesk_script_protocol::ops::RunTests& step) {
    if (auto duplicate = vesk_core::check_unique_test_names()) return Response::failure(*duplicate, false);
    if (std::shared_ptr<ConformanceRun> run = current_run()) {
        if (!run->done) return Response::failure("tests running", true);
        // The local pointer keeps the run alive while its lists are moved out below.
        current_run().reset();
        ConformanceReport report{std::move(run->tests), std::move(run->shots), std::move(run->caps)};
        // A run that stopped early fails, with what it did run as its data.
        Response response = run->stopped ? Response::failure(*run->stopped, false) : Response::success();
        response.data = to_json(report);
        return response;
    }
    auto run = std::make_shared<ConformanceRun>();
    run->caps = capability_summary();
    // The slot and the capture switch are both set before the spawn. run_conformance turns capture
    // off at its end, so if it got that far within the spawn call, switching capture on afterwards
    // would leave it on.
    current_run() = run;
    vesk_core::set_conformance_capture(true);
    const std::uint64_t task =
        vesk_core::spawn_ui_task(run_conformance(step.filter, step.shots, step.case_timeout_secs, run));
    // A zero with done set is let through: that run is already over, and the next call collects
    // its report.
    if (task == 0 && !run->done) {
        // Without a task executor the run would never finish and every later
        // call would answer "tests running".
        current_run().reset();
        vesk_core::set_conformance_capture(false);
        return Response::failure("the conformance run could not start: the task executor is shut down", false);
    }
    return Response::failure("tests running", true);
}

// Empties the slot of this thread without stopping anything. A task still under way holds its own
// pointer and goes on writing to its run.
void reset_conformance_run() { current_run().reset(); }

}  // namespace vesk_script
