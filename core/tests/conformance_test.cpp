// Conformance tests: names, the duplicate check, the sorted list, bodies,
// driver commands, mounting through the test host and the URL capture.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tree_test_support.h"
#include "vesk/async/local_executor.h"
#include "vesk/core/conformance/conformance.h"

namespace vesk_core::testing {
namespace {

// Checks how conformance tests are named, checked for duplicates, merged, sorted, run and mounted.
// An entry pairs a path with one of the small define functions below; the path gives the test its
// name, and the function decides whether a registered test is already listed. Bodies talk to a
// driver that passes each step to a plain function, so the tests poll tasks by hand and read the
// recorded steps. The tests that touch the shared conformance state run on the TreeTest fixture;
// those on names and panic messages need no fixture.
ConformanceTest define_plain() { return ConformanceTest{.name = "ignored"}; }
ConformanceTest define_other() { return ConformanceTest{.name = "ignored too"}; }
// Requirements hold a pointer to a check like this one, so support is found out by calling it and
// not stored in the test.
CapSupport native_check() { return CapSupport::Native; }
CapSupport unsupported_check() { return CapSupport::Unsupported; }

// The requirement is a marker: the sorting test has two tests named zeta, and only this one
// carries a requirement.
ConformanceTest define_third() { return ConformanceTest{.name = "", .requirements = {{"third", &native_check}}}; }

// One entry in the program's own TESTS list, so the link-time path is seen.
ConformanceTest define_linked() { return ConformanceTest{}; }
// Shows up as linked-check when all_conformance_tests() is called without a list of its own.
const TestRegistration kLinked{"vesk_core::testing::linked_check", &define_linked};

// The display name is what follows the last double colon, trimmed of blanks, with underscores
// turned into dashes. From a:b::c_ that leaves c_ and then c-. A path that ends in the double
// colon gives an empty name.
TEST(ConformanceNames, DisplayNames) {
    const struct {
        const char* path;
        const char* display;
    } cases[] = {
        {"app::checks::button_tap_fires", "button-tap-fires"},
        {"button_tap_fires", "button-tap-fires"},
        {"  open_menu ", "open-menu"},
        {"a::b:: open_menu\t", "open-menu"},
        {"vesk::search::", ""},
        {"a:b::c_", "c-"},
    };
    for (const auto& c : cases) EXPECT_EQ(test_display_name(c.path), c.display) << c.path;
}

// Paths are compared by display name, so a different module, a trailing space or an underscore
// against a dash does not keep them apart. In the last case x::b is the first entry whose name was
// seen before, so b is reported although a stands earlier in the list.
TEST(ConformanceNames, DuplicatesAreNamedByTheirDisplayName) {
    const struct {
        const char* name;
        std::vector<TestEntry> entries;
        // Empty when no two display names are equal.
        std::optional<std::string> error;
    } cases[] = {
        {"distinct", {{"a::one", &define_plain}, {"a::two", &define_other}}, std::nullopt},
        {"same function in two modules",
         {{"a::open_menu", &define_plain}, {"b::open_menu", &define_other}},
         "duplicate conformance test name open-menu; rename one before running"},
        {"trailing space", {{"a::open_menu ", &define_plain}, {"a::open_menu", &define_other}},
         "duplicate conformance test name open-menu; rename one before running"},
        {"underscore against dash", {{"x::tap_me", &define_plain}, {"tap-me", &define_other}},
         "duplicate conformance test name tap-me; rename one before running"},
        {"the first repeat is named",
         {{"a", &define_plain}, {"b", &define_other}, {"x::b", &define_third}, {"y::a", &define_third}},
         "duplicate conformance test name b; rename one before running"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_unique_test_names(c.entries), c.error) << c.name;
    // Without an argument the check reads the program's own list, so a clashing name linked into
    // this program fails here.
    EXPECT_EQ(check_unique_test_names(), std::nullopt);
}

class ConformanceTestState : public TreeTest {};

TEST_F(ConformanceTestState, TheListIsSortedStablyWithRegisteredTestsOnce) {
    const std::vector<TestEntry> entries = {
        {"m::zeta", &define_plain}, {"m::alpha", &define_other}, {"n::zeta", &define_third}};
    // Registered tests are matched by define function: define_linked is not in the list above, so
    // this entry is added.
    conformance_state().registered_tests.borrow_mut()->push_back({"r::beta", &define_linked});
    // Its define function is already listed: not added twice.
    conformance_state().registered_tests.borrow_mut()->push_back({"r::again", &define_plain});
    // Three listed entries and one of the two registered ones give four tests. Their names come
    // from the paths and replace the "ignored" texts set by the define functions.
    const auto tests = all_conformance_tests(entries);
    std::vector<std::string> names;
    for (const auto& t : tests) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "zeta", "zeta"}));
    // Equal names keep the list order: m::zeta before n::zeta, whose
    // define function gives it a requirement.
    EXPECT_TRUE(tests[2].requirements.empty());
    EXPECT_EQ(tests[3].requirements.size(), 1u);
    // Building the list leaves the registered tests as they were, the skipped one included.
    EXPECT_EQ(conformance_state().registered_tests.borrow()->size(), 2u);
    // A copy, because append_registered_tests changes the list it is given. It adds at the end
    // without sorting and keeps the full path as the name.
    std::vector<TestEntry> list = entries;
    append_registered_tests(list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_STREQ(list[3].name, "r::beta");

    const auto linked = all_conformance_tests();
    ASSERT_FALSE(linked.empty());
    // Searched for and not compared as a whole list, since other tests linked into the program can
    // be in it too.
    EXPECT_TRUE(std::any_of(linked.begin(), linked.end(), [](const auto& t) { return t.name == "linked-check"; }));
}

// A driver whose function keeps every step it is given and succeeds.
struct RecordingDriver {
    // Shared with the function that driver() builds, so the steps can still be read after the
    // driver has moved into a body.
    std::shared_ptr<std::vector<TestStep>> steps = std::make_shared<std::vector<TestStep>>();
    TestDriver driver() const {
        // A plain function and not a coroutine: the step is recorded during the call, whether or
        // not the returned task is ever polled.
        return TestDriver(std::make_shared<const TestDriver::Function>([steps = steps](TestStep step) {
            steps->push_back(std::move(step));
            return answer();
        }));
    }
    // Static, so the coroutine keeps no pointer to the recorder and its task can outlive it.
    static vesk_async::Task<TestOutcome> answer() { co_return TestOutcome(vesk_process::Unit{}); }
};

TEST_F(ConformanceTestState, RequirementsAndBodies) {
    ConformanceTest test;
    // Two requirements fail; the one that comes first in the list, webview, is reported.
    test.requirements = {{"canvas", &native_check}, {"webview", &unsupported_check}, {"pdf", &unsupported_check}};
    EXPECT_EQ(unsupported_requirement(test), "webview");
    // Leaves only canvas, whose check answers Native.
    test.requirements.resize(1);
    EXPECT_EQ(unsupported_requirement(test), std::nullopt);

    // Without a body: success at the first poll, the driver let go at once.
    auto function = std::make_shared<const TestDriver::Function>(
        [](TestStep) -> vesk_async::Task<TestOutcome> { co_return TestOutcome(vesk_process::Unit{}); });
    // Watches the function without owning it. The only strong reference moves into the driver, so
    // an expired watch before the first poll proves that the task does not hold the driver.
    std::weak_ptr<const TestDriver::Function> watch = function;
    auto task = run_test_body(test, TestDriver(std::move(function)));
    EXPECT_TRUE(watch.expired());
    // An empty waker is enough, since the task finishes within this poll and nothing has to wake
    // it later.
    auto outcome = task.poll(vesk_async::Waker());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok());

    // Turns a successful tap into an error, so the failure seen below can only come from the body
    // and not from the driver.
    test.body = std::make_shared<const std::function<vesk_async::Task<TestOutcome>(TestDriver)>>(
        [](TestDriver driver) -> vesk_async::Task<TestOutcome> {
            TestStep tap = test_step::Tap{"save_trip"};
            auto played = co_await driver.play(std::move(tap));
            if (played.ok()) co_return TestOutcome(vesk_process::Err(std::string("the label was clipped")));
            co_return TestOutcome(vesk_process::Unit{});
        });
    RecordingDriver recording;
    auto failing = run_test_body(test, recording.driver());
    auto failed = failing.poll(vesk_async::Waker());
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->error(), "the label was clipped");
    ASSERT_EQ(recording.steps->size(), 1u);
    // Kind 0 is the Tap step.
    EXPECT_EQ((*recording.steps)[0].kind(), 0u);
}

TEST_F(ConformanceTestState, DriverShotAndWaitIdleAreTheirSteps) {
    RecordingDriver recording;
    TestDriver driver = recording.driver();
    // Neither task is polled before the steps are counted: calling the driver method already hands
    // over its step.
    auto idle = driver.wait_idle();
    auto shot = driver.shot("failed");
    ASSERT_EQ(recording.steps->size(), 2u);
    // The number and the type have to agree: 8 is WaitIdle, 10 is Screenshot.
    EXPECT_EQ((*recording.steps)[0].kind(), 8u);
    EXPECT_NE((*recording.steps)[0].get_if<test_step::WaitIdle>(), nullptr);
    EXPECT_EQ((*recording.steps)[1].kind(), 10u);
    ASSERT_NE((*recording.steps)[1].get_if<test_step::Screenshot>(), nullptr);
    EXPECT_EQ((*recording.steps)[1].get_if<test_step::Screenshot>()->name, "failed");
    EXPECT_TRUE(shot.poll(vesk_async::Waker()).value().ok());
}

TEST_F(ConformanceTestState, MountingGoesThroughTheTestHost) {
    ConformanceState& state = conformance_state();
    *state.page_panic.borrow_mut() = "earlier panic";
    // False because no host is installed. The test is still stored as mounted, and the panic left
    // by an earlier page is cleared.
    EXPECT_FALSE(mount_test(ConformanceTest{.name = "first"}));
    EXPECT_EQ(state.mounted_test.borrow()->value().name, "first");
    EXPECT_EQ(take_page_panic(), std::nullopt);

    std::vector<std::string> seen;
    install_test_host([&] {
        // The host reads what to show; nothing is borrowed while it runs.
        const auto mounted = mounted_test();
        // "root" stands for a run with nothing mounted, which is what unmount_test() causes.
        seen.push_back(mounted ? mounted->name : "root");
    });
    *state.page_panic.borrow_mut() = "page panic";
    // With a host installed the result is true and the host has run for this test.
    EXPECT_TRUE(mount_test(ConformanceTest{.name = "second"}));
    EXPECT_EQ(take_page_panic(), std::nullopt);
    *state.page_panic.borrow_mut() = "later panic";
    // Taking the panic also empties its slot, so the second take finds nothing.
    EXPECT_EQ(take_page_panic(), "later panic");
    EXPECT_EQ(take_page_panic(), std::nullopt);
    unmount_test();
    EXPECT_EQ(seen, (std::vector<std::string>{"second", "root"}));
    // Removes the host, which holds `seen` by reference and must not be called once this test has
    // returned.
    install_test_host(nullptr);
    EXPECT_FALSE(mount_test(ConformanceTest{.name = "third"}));
    // Still the two earlier runs: mounting the third test reached no host.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ConformanceTestState, OpenedUrlsAreCapturedInsteadOfOpened) {
    // With the capture off, the URL goes on to the toolkit, where the mock counts it.
    tree_open_url("https://example.invalid/a");
    EXPECT_EQ(mock().count("open_url"), 1u);
    EXPECT_TRUE(opened_urls().empty());

    set_conformance_capture(true);
    tree_open_url("https://example.invalid/b");
    // The count stays at 1, because the second URL was recorded and not passed on.
    EXPECT_EQ(mock().count("open_url"), 1u);
    EXPECT_EQ(opened_urls(), std::vector<std::string>{"https://example.invalid/b"});
    EXPECT_TRUE(announcements().empty());
    set_conformance_capture(true);  // a second start empties the lists again
    EXPECT_TRUE(opened_urls().empty());
    EXPECT_TRUE(record_opened_url("x:1"));

    // Ending the capture empties the list as well. From here record_opened_url() refuses and URLs
    // reach the toolkit again, which brings the count to 2.
    set_conformance_capture(false);
    EXPECT_TRUE(opened_urls().empty());
    EXPECT_FALSE(record_opened_url("x:2"));
    tree_open_url("https://example.invalid/c");
    EXPECT_EQ(mock().count("open_url"), 2u);
    EXPECT_TRUE(opened_urls().empty());
}

TEST(ConformancePanics, MessagesOfPanics) {
    // Throws and catches the value to get a real exception_ptr. Taking it by value turns a string
    // literal into a const char pointer, the type that the static text case needs.
    auto payload = [](auto value) {
        try {
            throw value;
        } catch (...) {
            return std::current_exception();
        }
    };
    EXPECT_EQ(panic_message(payload(std::runtime_error("boom"))), "boom");
    EXPECT_EQ(panic_message(payload(std::string("owned text"))), "owned text");
    EXPECT_EQ(panic_message(payload("static text")), "static text");
    // A value that is neither an exception nor text gets a fixed message, and so does a null
    // pointer.
    EXPECT_EQ(panic_message(payload(42)), "a panic with no message");
    EXPECT_EQ(panic_message(nullptr), "a panic with no message");
}

}  // namespace
}  // namespace vesk_core::testing
