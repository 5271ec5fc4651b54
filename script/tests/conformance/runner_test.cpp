// The conformance runner over the mock, with tests registered at link time
// by this program and a test host the tests install: selection by filter,
// duplicates, skips, time limits, failures, shots and the report.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vesk/testing/fake_loop.h"
#include "vesk/core/conformance/conformance.h"
#include "vesk/core/core_state.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/toolkit/mock_tree.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/script/conformance/runner.h"
#include "vesk/script/executor.h"
#include "vesk/script/observation_arms.h"
#include "vesk/script_protocol/json_writer.h"
#include "vesk/spec/placeholder.h"

namespace vesk_script {
namespace {

namespace ts = vesk_core::test_step;
using nlohmann::json;
using vesk_core::ConformanceTest;
using vesk_core::TestDriver;
using vesk_core::TestStep;
using vesk_script_protocol::Step;
using Body = vesk_async::Task<TestOutcome> (*)(TestDriver);

// --- The program's tests -------------------------------------------------------

ConformanceTest headless(Body body = nullptr) {
    ConformanceTest test;
    test.headless = true;
    // A null body leaves test.body empty. Wrapping the null pointer would give a non-null
    // shared_ptr around an empty std::function, which looks like a body and throws
    // std::bad_function_call when called.
    if (body) test.body = std::make_shared<const std::function<vesk_async::Task<TestOutcome>(TestDriver)>>(body);
    return test;
}
ConformanceTest gui(Body body, std::vector<std::string> shots) {
    // Starts from the headless description so the body is wrapped in one place, then flips the
    // flag. A null body is allowed here too: such a test only shows its page and takes its listed
    // shots.
    ConformanceTest test = headless(body);
    test.headless = false;
    test.shots = std::move(shots);
    return test;
}

// The driver and the step are taken by value, so they live in this coroutine's frame for as long
// as it is suspended. The plain functions below can therefore hand over temporaries and return the
// task without awaiting it themselves.
vesk_async::Task<TestOutcome> play(TestDriver driver, TestStep step) { co_return co_await driver.play(std::move(step)); }

vesk_async::Task<TestOutcome> tap_button(TestDriver driver) { return play(driver, ts::Tap{"runner_button"}); }
// SetUp creates no element with the id open_trip, so this tap can never find its target and fails
// once the retries run out.
vesk_async::Task<TestOutcome> tap_missing(TestDriver driver) { return play(driver, ts::Tap{"open_trip"}); }
vesk_async::Task<TestOutcome> check_label(TestDriver driver) {
    return play(driver, ts::AssertText{"runner_label", "Hello"});
}
// SetUp gives runner_mislabel the text "Hello" in the tree but makes the mock show "Hola". The
// text assertion itself holds, and the failure has to come from the native check that follows it.
vesk_async::Task<TestOutcome> check_mislabel(TestDriver driver) {
    return play(driver, ts::AssertText{"runner_mislabel", "Hello"});
}
// Plays one assertion twice in a single test, so whatever the mock cannot read is met twice. Each
// play gets its own copy because the step is moved away, and a failed first play ends the test
// with its own outcome.
vesk_async::Task<TestOutcome> check_displayed_twice(TestDriver driver) {
    ts::AssertDisplayed displayed;
    displayed.id = "runner_label";
    displayed.translation = std::pair<double, double>{0, 0};
    TestStep first = displayed;
    if (auto outcome = co_await driver.play(std::move(first)); !outcome.ok()) co_return outcome;
    TestStep second = displayed;
    co_return co_await driver.play(std::move(second));
}
vesk_async::Task<TestOutcome> throws(TestDriver) {
    throw std::runtime_error("boom");
    // Never reached, yet needed: the co_return is what makes this function a coroutine. Without it
    // the exception would leave the call itself rather than the body of the task.
    co_return TestOutcome(vesk_process::Unit{});
}
vesk_async::Task<TestOutcome> pause_forty(TestDriver driver) { return play(driver, ts::Pause{40}); }
vesk_async::Task<TestOutcome> pause_ten(TestDriver driver) { return play(driver, ts::Pause{10}); }
vesk_async::Task<TestOutcome> shoot_then_fail(TestDriver driver) {
    // Takes a shot from inside the body before the tap fails, so a report can show body shots
    // between the declared ones and the one taken on failure.
    if (auto shot = co_await driver.shot("body"); !shot.ok()) co_return shot;
    TestStep tap = ts::Tap{"open_trip"};
    co_return co_await driver.play(std::move(tap));
}

vesk_core::CapSupport unsupported_probe() { return vesk_core::CapSupport::Unsupported; }
vesk_core::CapSupport throwing_probe() { throw std::runtime_error("no camera"); }

// Registers a test before main starts, through a constant at namespace scope. The name is turned
// into text with a prefix, so map_pins becomes "runner::map_pins" and is reported as "map-pins".
// The definition is variadic because its initialiser lists contain commas, and it sits in a lambda
// so that it is evaluated when the test is defined, not when it is registered.
#define RUNNER_TEST(name, ...) \
    const vesk_core::TestRegistration k_##name{"runner::" #name, [] { return __VA_ARGS__; }}

// The first six have no body and exist for their names. The pattern map-* takes map-pins and
// map-zoom but not city-map; a*b*c takes abc and axxbyyc but not abcx, which goes on after the c.
RUNNER_TEST(map_pins, headless());
RUNNER_TEST(map_zoom, headless());
RUNNER_TEST(city_map, headless());
RUNNER_TEST(abc, headless());
RUNNER_TEST(axxbyyc, headless());
RUNNER_TEST(abcx, headless());
RUNNER_TEST(tap_passes, headless(&tap_button));
RUNNER_TEST(tap_missing, headless(&tap_missing));
RUNNER_TEST(native_check_passes, headless(&check_label));
RUNNER_TEST(native_check_fails, headless(&check_mislabel));
RUNNER_TEST(unread_twice, headless(&check_displayed_twice));
RUNNER_TEST(throws, headless(&throws));
RUNNER_TEST(pause_forty, headless(&pause_forty));
// The limit of 50 s lies above the 40 s pause, so the test passes under its own limit and would
// fail under a shorter one given by the step.
RUNNER_TEST(own_limit_wins, [] {
    ConformanceTest test = headless(&pause_forty);
    test.timeout = 50;
    return test;
}());
// The pause of 10 s is far longer than the limit of 0.5 s, so this passes only when limits are
// switched off.
RUNNER_TEST(short_limit, [] {
    ConformanceTest test = headless(&pause_ten);
    test.timeout = 0.5;
    return test;
}());
RUNNER_TEST(needs_caps, [] {
    ConformanceTest test = headless(&tap_button);
    // SetUp answers Partial for Tree, which is enough to run, and Unsupported for the other two.
    // The skip reason therefore names Lottie, the first unsupported entry in this order. Lottie is
    // listed twice to show that the tests op repeats the list as written.
    test.required_caps = {vesk_core::Cap::Tree, vesk_core::Cap::Lottie, vesk_core::Cap::CanvasPdf, vesk_core::Cap::Lottie};
    return test;
}());
RUNNER_TEST(probe_skip, [] {
    ConformanceTest test = headless(&tap_button);
    // A requirement pairs a label with a function that is asked at run time. The label, not a
    // capability name, begins the skip reason.
    test.requirements = {{"Webview probe", &unsupported_probe}};
    return test;
}());
RUNNER_TEST(probe_throws, [] {
    ConformanceTest test = headless(&tap_button);
    test.requirements = {{"Camera probe", &throwing_probe}};
    return test;
}());
RUNNER_TEST(renderer_skip, [] {
    // The body would fail if it ran, so a skip verdict cannot be mistaken for a test that ran to
    // its end.
    ConformanceTest test = headless(&tap_missing);
    // Only the middle entry names a renderer. The bare "kind:" and the entry without that prefix
    // are there to be passed over when the skip reason is chosen.
    test.proves = {"kind:", "kind:runner.widget", "taps"};
    return test;
}());
RUNNER_TEST(gui_fails, gui(&shoot_then_fail, {"settled"}));
RUNNER_TEST(gui_passes, gui(nullptr, {"home"}));
RUNNER_TEST(headless_fails, headless(&tap_missing));
// The test host in SetUp recognises this test by its reported name, panicky-page, and records a
// page failure while mounting it. Renaming one without the other would turn the test into a plain
// pass.
RUNNER_TEST(panicky_page, gui(nullptr, {}));
RUNNER_TEST(twin, headless());

// These two are not registered at link time; single tests push them onto the list instead. A
// linked twin would make both ops refuse for the whole program, as duplicates_test.cpp shows, and
// a linked definition that throws would stop every run, even one whose filter does not name it.
ConformanceTest define_other_twin() { return headless(&tap_button); }
ConformanceTest define_throwing() { throw std::runtime_error("no definition"); }

// --- The fixture -----------------------------------------------------------------

class RunnerTest : public ::testing::Test {
protected:
    // One test also calls this by hand for each of its cases, so it has to give the same starting
    // point when repeated. What an earlier test left behind is reset before the mock tree goes in.
    // It does not clear mounted_.
    void SetUp() override {
        vesk_testing::FakeLoop::get().reset();
        vesk_core::reset_core_state();
        reset_conformance_run();
        reset_observation_state();
        const vesk_core::MockTreeHandles handles = vesk_core::install_mock_tree();
        mock_ = handles.mock;
        tree_ = handles.tree;
        // These answers give the three letters seen in a report's caps: Unsupported becomes "-",
        // Partial becomes "E", and capabilities left at the mock's default, such as SearchField,
        // become "N".
        mock_->set_support_answer(vesk_core::Cap::Lottie, vesk_core::CapSupport::Unsupported);
        mock_->set_support_answer(vesk_core::Cap::CanvasPdf, vesk_core::CapSupport::Unsupported);
        mock_->set_support_answer(vesk_core::Cap::Tree, vesk_core::CapSupport::Partial);
        element("runner_button");
        const vesk_core::NodeId label = element("runner_label", "vesk.text_field");
        vesk_core::tree_set_text(label, "Hello");
        const vesk_core::NodeId mislabel = element("runner_mislabel", "vesk.text_field");
        vesk_core::tree_set_text(mislabel, "Hello");
        // Changes only what the native view shows. The tree still holds "Hello", and that
        // difference is what check_mislabel relies on.
        mock_->set_shown_text(tree_->native_view(mislabel), "Hola");
        // The host notes each page it is asked to show, with "<root>" standing for no mounted
        // test. It captures this fixture, so no run may call it once the fixture is gone; TearDown
        // resets the run first.
        vesk_core::install_test_host([this] {
            const auto test = vesk_core::mounted_test();
            mounted_.push_back(test ? test->name : "<root>");
            if (test && test->name == "panicky-page") {
                *vesk_core::conformance_state().page_panic.borrow_mut() = "the builder threw";
            }
        });
    }
    // Undoes SetUp in the opposite order: the run first, then the core state, and the loop last.
    // It may run twice in a row, since one test calls it by hand before the framework does.
    void TearDown() override {
        reset_conformance_run();
        vesk_core::reset_core_state();
        vesk_testing::FakeLoop::get().reset();
    }

    // Adds a node under the main root and lays it out at once, so the element already has a place
    // on the page when a step looks for it. The size is set on the native view before the layout
    // that uses it.
    vesk_core::NodeId element(const std::string& id, std::string_view kind = "vesk.box") {
        const vesk_core::NodeId node = vesk_core::add_native_node(tree_->main_root(), kind, {}, {});
        mock_->set_natural_size(tree_->native_view(node), vesk_core::Size{100, 40});
        vesk_core::tree_assign_element_id(node, id);
        tree_->request_layout();
        tree_->layout();
        return node;
    }

    static Response run(const std::string& text) {
        auto step = Step::from_json_text(text);
        EXPECT_TRUE(step) << text;
        return run_step(std::move(step).value(), 1);
    }

    // One run_tests request the way the hop serves it: retried while it
    // answers "tests running", the clock moving on meanwhile.
    static json run_tests(const std::string& filter, const std::string& extra = "") {
        // The filter is the JSON text of an array, and extra is empty or starts with a comma. The
        // filter ["map-*"] with the extra ,"shots":"never" gives
        // {"op":"run_tests","filter":["map-*"],"shots":"never"}.
        const std::string step = R"({"op":"run_tests","filter":)" + filter + extra + "}";
        // The first request only starts the run, so even an empty selection answers "tests
        // running" once before any report can be fetched.
        Response first = run(step);
        EXPECT_FALSE(first.ok);
        EXPECT_TRUE(first.retryable);
        EXPECT_EQ(first.error, "tests running");
        // Bounds the wait at 5000 rounds of 100 ms, or 500 s of the fake clock, far more than the
        // longest pause of 40 s. A run that never ends becomes a test failure instead of a hang.
        for (int i = 0; i < 5000; ++i) {
            vesk_testing::FakeLoop::get().advance(100);
            Response answer = run(step);
            if (answer.ok) return answer.data.value_or(json());
            EXPECT_EQ(answer.error, "tests running");
            // An answer that is neither a report nor retryable is final, so asking again would not
            // help; the failure below then names the step.
            if (!answer.retryable) break;
        }
        ADD_FAILURE() << "no report for " << step;
        return json();
    }

    // Returns the first result of that name, so it cannot tell two tests of one name apart. A
    // missing name records a failure and gives a null value, on which a later at() throws and ends
    // the test.
    static json result_of(const json& report, const std::string& name) {
        for (const json& test : report.at("tests")) {
            if (test.at("name") == name) return test;
        }
        ADD_FAILURE() << "no result for " << name;
        return json();
    }

    // Neither pointer is owned here. Both are replaced each time SetUp installs a new mock tree,
    // so a copy must not be kept across a second SetUp.
    vesk_core::MockToolkit* mock_ = nullptr;
    vesk_core::Tree* tree_ = nullptr;
    std::vector<std::string> mounted_;
};

std::vector<std::string> names_of(const json& report) {
    std::vector<std::string> names;
    for (const json& test : report.at("tests")) names.push_back(test.at("name"));
    return names;
}

TEST(TestNameFilter, Patterns) {
    // A star may stand for nothing, so a**c takes "ac". The fixed parts may not share characters:
    // in ab*bc against "abc", the first part uses up "ab" and the remaining "c" cannot end in
    // "bc". An empty filter takes every name, and with several patterns one match is enough.
    const struct {
        std::vector<std::string> filter;
        const char* name;
        bool matches;
    } cases[] = {
        {{"map-*"}, "map-pins", true},    {{"map-*"}, "map-zoom", true},  {{"map-*"}, "city-map", false},
        {{"*-zoom"}, "map-zoom", true},   {{"*-zoom"}, "map-pins", false}, {{"a*b*c"}, "abc", true},
        {{"a*b*c"}, "axxbyyc", true},     {{"a*b*c"}, "abcx", false},     {{"a*b*c"}, "acb", false},
        {{"*"}, "anything", true},        {{"*"}, "", true},              {{}, "anything", true},
        {{"abc"}, "abc", true},           {{"abc"}, "abcx", false},       {{"x", "ab*"}, "abcx", true},
        {{"a**c"}, "ac", true},           {{"*c*"}, "abcd", true},        {{"ab*bc"}, "abc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test_name_matches(c.filter, c.name), c.matches) << c.name << " " << ::testing::PrintToString(c.filter);
    }
}

TEST_F(RunnerTest, AFilterSelectsTestsInNameOrder) {
    EXPECT_EQ(names_of(run_tests(R"(["map-*"])")), (std::vector<std::string>{"map-pins", "map-zoom"}));
    EXPECT_EQ(names_of(run_tests(R"(["a*b*c","city-map"])")), (std::vector<std::string>{"abc", "axxbyyc", "city-map"}));
}

TEST_F(RunnerTest, AnEmptyRunReportsEveryCapability) {
    // A filter that selects nothing is not an error: the run starts and ends as usual, and its
    // report still carries the full capability table.
    const json report = run_tests(R"(["nothing-has-this-name"])");
    EXPECT_EQ(report.at("tests"), json::array());
    EXPECT_EQ(report.at("shots"), json::array());
    // This number has to change whenever a capability is added or removed. The display test in
    // conformance_run_test.cpp checks the same number.
    ASSERT_EQ(report.at("caps").size(), 109u);
    EXPECT_EQ(report.at("caps").at("Lottie"), "-");
    EXPECT_EQ(report.at("caps").at("Tree"), "E");
    EXPECT_EQ(report.at("caps").at("SearchField"), "N");
    std::string text;
    ASSERT_TRUE(vesk_script_protocol::append_json(text, report).ok());
    EXPECT_TRUE(text.starts_with(R"({"caps":{"Animation":"N","Announce":"N","AppBadgeCount":"N",)")) << text;
    // Keys are ordered by their bytes, not as in a dictionary: after the shared "App", the capital
    // P comes before the small e.
    EXPECT_LT(text.find("\"AppProgress\""), text.find("\"Appearance\""));
    EXPECT_TRUE(text.ends_with(R"("WindowTabbing":"N"},"shots":[],"tests":[]})")) << text;
}

TEST_F(RunnerTest, OneRunAtATimeAndTheReportOnce) {
    const std::string step = R"({"op":"run_tests","filter":["pause-forty"],"case_timeout_secs":0})";
    // The limit of 0 switches time limits off, so the 40 s pause is longer than the default 30 s
    // and still passes.
    EXPECT_EQ(run(step).error, "tests running");
    // Whatever its filter, a second call joins the run under way.
    EXPECT_EQ(run(R"({"op":"run_tests","filter":["abc"]})").error, "tests running");
    // One step of 41 s takes the clock past the 40 s pause, so the run has finished before the
    // next request.
    vesk_testing::FakeLoop::get().advance(41'000);
    const Response report = run(R"({"op":"run_tests","filter":["abc"]})");
    ASSERT_TRUE(report.ok) << report.error.value_or("");
    EXPECT_EQ(names_of(*report.data), std::vector<std::string>{"pause-forty"});
    // Taken once: the next call starts a new run.
    EXPECT_EQ(run(step).error, "tests running");
}

TEST_F(RunnerTest, TheTestsOpListsEveryTestByName) {
    const Response answer = run(R"({"op":"tests"})");
    ASSERT_TRUE(answer.ok);
    ASSERT_TRUE(answer.data->is_array());
    std::vector<std::string> names;
    for (const json& info : *answer.data) names.push_back(info.at("name"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "abc");
    for (const json& info : *answer.data) {
        if (info.at("name") == "needs-caps") {
            std::string text;
            ASSERT_TRUE(vesk_script_protocol::append_json(text, info).ok());
            // Compared as text to fix the order of the keys as well. The requirements keep their
            // written order and the repeated Lottie.
            EXPECT_EQ(text,
                      R"({"kind":"headless","name":"needs-caps","proves":[],"requires":["Tree","Lottie","CanvasPdf","Lottie"]})");
        }
        if (info.at("name") == "gui-passes") {
            EXPECT_EQ(info.at("kind"), "gui");
        }
    }
}

TEST_F(RunnerTest, SkipsForCapabilitiesAndProbes) {
    // Both tests have a body that would pass, so the skip comes from what they require. The
    // expected text also shows that a skip takes 0 ms and carries a reason where a failure would
    // carry a message.
    const json report = run_tests(R"(["needs-caps","probe-skip"])");
    std::string text;
    ASSERT_TRUE(vesk_script_protocol::append_json(text, report.at("tests")).ok());
    EXPECT_EQ(text,
              R"([{"kind":"headless","ms":0,"name":"needs-caps","proves":[],"reason":"Cap::Lottie is Unsupported on this toolkit","shots":[],"verdict":"skip"},)"
              R"({"kind":"headless","ms":0,"name":"probe-skip","proves":[],"reason":"Webview probe is Unsupported on this toolkit","shots":[],"verdict":"skip"}])");
}

TEST_F(RunnerTest, TimeLimits) {
    // Without a limit in the step, 30 s applies, which cuts off the 40 s pause. A positive limit
    // in the step replaces that default but not a test's own limit: own-limit-wins keeps its 50 s
    // against the step's 2 s. Zero or a negative number switches limits off, even the 0.5 s of
    // short-limit.
    const struct {
        const char* filter;
        const char* case_limit;  // the step's case_timeout_secs, "" for none
        std::optional<std::string> message;
    } cases[] = {
        {"pause-forty", "", "timed out after 30 s"},
        {"pause-forty", "0", std::nullopt},      // 0 disables every limit
        {"pause-forty", "-1", std::nullopt},
        {"pause-forty", "2.5", "timed out after 2.5 s"},
        {"own-limit-wins", "2", std::nullopt},   // the test's own 50 s wins
        {"short-limit", "0", std::nullopt},      // also the test's own
        {"short-limit", "", "timed out after 0.5 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " with " + c.case_limit);
        // An empty case_limit leaves the member out of the request, which selects the default.
        // That is not the same as sending 0, which switches the limits off.
        const std::string extra = *c.case_limit ? std::string(R"(,"case_timeout_secs":)") + c.case_limit : "";
        const json result = result_of(run_tests(std::string(R"([")") + c.filter + "\"]", extra), std::string(c.filter));
        EXPECT_EQ(result.at("verdict"), c.message ? "fail" : "pass");
        if (c.message) {
            EXPECT_EQ(result.at("message"), *c.message);
        }
    }
}

TEST_F(RunnerTest, FailuresEndOnlyTheirTest) {
    // The clock is read before the run because the missing element is looked for again and again
    // on fake time; the difference later proves that the waiting took place.
    const std::uint64_t start = vesk_testing::FakeLoop::get().now_ms();
    const json report = run_tests(R"(["tap-missing","throws","tap-passes"])", R"(,"shots":"never")");
    // The report is in name order: tap-passes comes before throws although the filter names them
    // the other way round.
    EXPECT_EQ(names_of(report), (std::vector<std::string>{"tap-missing", "tap-passes", "throws"}));
    // Retried while the waits stay below 5 s, then failed with the label.
    EXPECT_EQ(result_of(report, "tap-missing").at("message"), "tap open_trip: no element \"open_trip\"");
    EXPECT_GE(vesk_testing::FakeLoop::get().now_ms() - start, 5000u);
    EXPECT_EQ(result_of(report, "throws").at("message"), "panicked: boom");
    EXPECT_EQ(result_of(report, "tap-passes").at("verdict"), "pass");
    EXPECT_FALSE(result_of(report, "tap-passes").contains("message"));
}

TEST_F(RunnerTest, AProbeThatThrowsFailsOnlyItsTest) {
    const json report = run_tests(R"(["probe-throws","tap-passes"])");
    EXPECT_EQ(names_of(report), (std::vector<std::string>{"probe-throws", "tap-passes"}));
    const json thrown = result_of(report, "probe-throws");
    EXPECT_EQ(thrown.at("verdict"), "fail");
    // The wording differs from the "panicked: " of a body that throws, so a reader can tell that
    // the test never got as far as its body. It is a failure with a message, not a skip with a
    // reason.
    EXPECT_EQ(thrown.at("message"), "panicked while asking what it requires: no camera");
    EXPECT_FALSE(thrown.contains("reason"));
    EXPECT_EQ(result_of(report, "tap-passes").at("verdict"), "pass");
    // The run ended: the next one starts and reports.
    EXPECT_EQ(result_of(run_tests(R"(["tap-passes"])"), "tap-passes").at("verdict"), "pass");
}

TEST_F(RunnerTest, WhatThrowsOutsideEveryTestEndsTheRunWithAFailure) {
    // An exception that belongs to no single test stops the whole run, and the answer is final
    // rather than retryable. Its data still holds the results gathered until then: none when a
    // definition throws, both when the host throws after the last test.
    const struct {
        const char* what;
        std::function<void(std::vector<std::string>&)> arrange;
        std::vector<std::string> ran;
        const char* error;
    } cases[] = {
        {"a define function",
         [](std::vector<std::string>&) {
             // The filter below does not select this entry, yet it stops the run, because tests
             // are defined before the selection has run anything.
             vesk_core::conformance_state().registered_tests.borrow_mut()->push_back(
                 {"elsewhere::undefined", &define_throwing});
         },
         {}, "the conformance run stopped: no definition"},
        {"the test host going back to its page",
         [](std::vector<std::string>& mounted) {
             vesk_core::install_test_host([&mounted] {
                 // No mounted test means the host is asked for its own page, which happens after
                 // the tests. Throwing only then lets both of them finish first.
                 if (!vesk_core::mounted_test()) throw std::runtime_error("no home page");
                 mounted.push_back(vesk_core::mounted_test()->name);
             });
         },
         {"gui-passes", "tap-passes"}, "the conformance run stopped: no home page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own fresh state on top of the one the framework made. Arranging
        // comes afterwards, since SetUp would replace the host that the second case installs.
        SetUp();
        c.arrange(mounted_);
        const std::string step = R"({"op":"run_tests","filter":["gui-passes","tap-passes"]})";
        EXPECT_EQ(run(step).error, "tests running");
        vesk_testing::FakeLoop::get().advance(60'000);
        const Response stopped = run(step);
        EXPECT_FALSE(stopped.ok);
        EXPECT_FALSE(stopped.retryable);
        EXPECT_EQ(stopped.error, c.error);
        ASSERT_TRUE(stopped.data);
        EXPECT_EQ(names_of(*stopped.data), c.ran);
        // The mounted test is cleared even when the host threw on the way back to its page, so the
        // next run does not begin with a stale one.
        EXPECT_FALSE(vesk_core::mounted_test());
        // The next run starts afresh.
        EXPECT_EQ(run(step).error, "tests running");
        TearDown();
    }
}

TEST_F(RunnerTest, ShotPolicies) {
    const std::string png = "iVBORw==";  // the mock's four image bytes
    // A failing page test collects the shot it declares, the one from its body and a last one
    // named failed. The policy on-failure drops what gui-passes declares, always keeps it, and
    // never leaves out the failure shots too.
    const struct {
        const char* policy;
        std::vector<std::string> gui_fails;
        std::vector<std::string> gui_passes;
        std::vector<std::string> headless_fails;
    } cases[] = {
        {"on-failure", {"settled", "body", "failed"}, {}, {"failed"}},
        {"always", {"settled", "body", "failed"}, {"home"}, {"failed"}},
        {"never", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        // All cases share one fixture, so the pages noted by the case before have to go. The
        // headless test is absent from the expected pages because it mounts none.
        mounted_.clear();
        const json report =
            run_tests(R"(["gui-*","headless-fails"])", std::string(R"(,"shots":")") + c.policy + "\"");
        EXPECT_EQ(result_of(report, "gui-fails").at("shots"), json(c.gui_fails));
        EXPECT_EQ(result_of(report, "gui-passes").at("shots"), json(c.gui_passes));
        EXPECT_EQ(result_of(report, "headless-fails").at("shots"), json(c.headless_fails));
        // The report's list of shots is flat: grouped by test in name order and, within a test, in
        // the order they were taken. Under the policy never it stays an empty array rather than a
        // missing member.
        json expected = json::array();
        for (const auto& [test, shots] : {std::pair{"gui-fails", c.gui_fails}, std::pair{"gui-passes", c.gui_passes},
                                          std::pair{"headless-fails", c.headless_fails}}) {
            for (const std::string& name : shots) expected.push_back({{"name", name}, {"png_base64", png}, {"test", test}});
        }
        EXPECT_EQ(report.at("shots"), expected);
        // Each page test is shown in turn, and the host goes back to its
        // own page at the end.
        EXPECT_EQ(mounted_, (std::vector<std::string>{"gui-fails", "gui-passes", "<root>"}));
    }
}

TEST_F(RunnerTest, ARendererPlaceholderSkipsWhatTheTestProves) {
    vesk_spec::placeholder_record("runner.widget", "mock");
    const json result = result_of(run_tests(R"(["renderer-skip"])"), "renderer-skip");
    EXPECT_EQ(result.at("verdict"), "skip");
    EXPECT_EQ(result.at("reason"), "no runner.widget renderer on this toolkit");
    EXPECT_FALSE(result.contains("message"));
    EXPECT_EQ(result.at("shots"), json::array());
}

TEST_F(RunnerTest, NativeChecksFollowTextAndValueAssertions) {
    const json report = run_tests(R"(["native-check-*","unread-twice"])");
    EXPECT_EQ(result_of(report, "native-check-passes").at("verdict"), "pass");
    const json failed = result_of(report, "native-check-fails");
    EXPECT_EQ(failed.at("verdict"), "fail");
    // The prefix names assert_native although the body played a text assertion, which shows that
    // the check of the native view failed and not the one on the tree.
    EXPECT_TRUE(failed.at("message").get<std::string>().starts_with("assert_native runner_mislabel: "))
        << failed.at("message");
    // The mock reports no translation: its two parts, read twice, are named once.
    const json twice = result_of(report, "unread-twice");
    // Reading with a default turns a missing member into null, so the comparison fails with the
    // dumped result instead of throwing.
    EXPECT_EQ(twice.value("native_unread", json()), json::array({"runner_label translation"})) << twice.dump();
}

TEST_F(RunnerTest, TheTestHostAndThePage) {
    const json panicked = result_of(run_tests(R"(["panicky-page"])"), "panicky-page");
    EXPECT_EQ(panicked.at("message"), "the page panicked: the builder threw");
    // With the host removed, a page test has nowhere to be shown. It fails with advice for the
    // program's author, and the run still gives a report.
    vesk_core::install_test_host(nullptr);
    const json hostless = result_of(run_tests(R"(["gui-passes"])"), "gui-passes");
    EXPECT_EQ(hostless.at("message"),
              "the app shows no test host: root its test build in `vesk_core::install_test_host(..)` "
              "(docs/testing.md)");
}

TEST_F(RunnerTest, TestsOfOneNameAmongTheSelectedAllFail) {
    // Added at run time, the second twin does not make the op refuse as linked duplicates do. Both
    // twins fail without running, at 0 ms, while tap-passes still runs.
    vesk_core::conformance_state().registered_tests.borrow_mut()->push_back({"elsewhere::twin", &define_other_twin});
    const json report = run_tests(R"(["twin","tap-passes"])");
    EXPECT_EQ(names_of(report), (std::vector<std::string>{"tap-passes", "twin", "twin"}));
    for (const json& test : report.at("tests")) {
        if (test.at("name") != "twin") continue;
        EXPECT_EQ(test.at("verdict"), "fail");
        EXPECT_EQ(test.at("ms"), 0);
        EXPECT_EQ(test.at("message"), "two vesk_core::TestRegistration entries are named twin; rename one");
    }
}

}  // namespace
}  // namespace vesk_script
