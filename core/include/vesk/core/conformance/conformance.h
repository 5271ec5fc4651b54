#pragma once
// Conformance tests: checks that a backend renders and behaves as the
// pieces expect, declared anywhere in the program into the link-time list
// TESTS and run by the automation server's runner on the user-interface
// thread. This is the core's side: the list, the display names and their
// uniqueness, mounting a test's page through the application's test host,
// and the captures of opened URLs and announcements while a test runs.
//
// Declaring a test, at namespace scope:
//
//   vesk_core::ConformanceTest button_tap_fires() {
//       vesk_core::ConformanceTest test;
//       test.body = ...;  // plays TestSteps through its TestDriver
//       return test;
//   }
//   const vesk_core::TestRegistration kButtonTapFires{"travel::checks::button_tap_fires", &button_tap_fires};
//
// The list's order is the link order, which is unspecified:
// all_conformance_tests sorts by display name.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/async/task.h"
#include "vesk/core/conformance/test_step.h"
#include "vesk/core/root_piece.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/result.h"

namespace vesk_core {

// Success, or the failure's text.
using TestOutcome = vesk_process::Status<std::string>;

// What a test's body plays its steps through: a shared handle to the
// runner's function from one step to its outcome. Copies name the same
// function.
class TestDriver {
public:
    using Function = std::function<vesk_async::Task<TestOutcome>(TestStep)>;
    explicit TestDriver(std::shared_ptr<const Function> function) : function_(std::move(function)) {}

    vesk_async::Task<TestOutcome> play(TestStep step) const;
    // A Screenshot step with that name.
    vesk_async::Task<TestOutcome> shot(std::string_view name) const;
    // A WaitIdle step.
    vesk_async::Task<TestOutcome> wait_idle() const;

    const std::shared_ptr<const Function>& function() const { return function_; }

private:
    std::shared_ptr<const Function> function_;
};

using TestBody = std::shared_ptr<const std::function<vesk_async::Task<TestOutcome>(TestDriver)>>;
// The page a test shows; the test host builds it while the test is mounted.
using TestView = std::shared_ptr<const std::function<std::unique_ptr<RootPiece>()>>;

struct TestRequirement {
    std::string name;
    CapSupport (*check)() = nullptr;
};

struct ConformanceTest {
    std::string name{};  // the display name, set by make_test
    // Named probes, asked in order before the test starts.
    std::vector<TestRequirement> requirements{};
    TestBody body{};     // none: the test passes once its page is mounted
    // The test's own time limit in seconds; none takes the run's.
    std::optional<double> timeout{};
    // What the test shows works; an entry "kind:<piece kind>" is skipped
    // when that kind rendered as a placeholder.
    std::vector<std::string> proves{};
    // Capabilities the backend must not answer Unsupported for (the
    // protocol's "requires": a C++ keyword).
    std::vector<Cap> required_caps{};
    // Screenshots taken once the page has settled, before the body runs.
    std::vector<std::string> shots{};
    TestView view{};
    // Runs without a page: no test host is asked.
    bool headless = false;
};

// One entry of TESTS: the test function's path and its define function.
struct TestEntry {
    const char* name = "";
    ConformanceTest (*define)() = nullptr;
};

// The link-time list, in registration order.
std::span<const TestEntry> TESTS();

class TestRegistration {
public:
    TestRegistration(const char* name, ConformanceTest (*define)());
};

// The part after the last "::", trimmed of white space, "_" made "-":
// "app::checks::button_tap_fires" → "button-tap-fires".
std::string test_display_name(std::string_view name);
// "duplicate conformance test name {}; rename one before running" for the
// first display name seen twice in TESTS, none when all differ.
std::optional<std::string> check_unique_test_names();
std::optional<std::string> check_unique_test_names(std::span<const TestEntry> entries);
ConformanceTest make_test(const TestEntry& entry);
// Appends the registered tests whose define function no entry of `list`
// has yet.
void append_registered_tests(std::vector<TestEntry>& list);
// TESTS and the registered tests, each once, made into tests and sorted by
// display name (byte-wise; equal names keep their order).
std::vector<ConformanceTest> all_conformance_tests();
std::vector<ConformanceTest> all_conformance_tests(std::span<const TestEntry> entries);
// The first requirement, in order, whose check answers Unsupported.
std::optional<std::string> unsupported_requirement(const ConformanceTest& test);
// The test's body run with the driver; without a body, a task that
// succeeds at its first poll, the driver released at once.
vesk_async::Task<TestOutcome> run_test_body(const ConformanceTest& test, TestDriver driver);

// The application's test host: called (with nothing borrowed) whenever the
// mounted test changes, it rebuilds its page from `mounted_test()`.
using TestHost = std::shared_ptr<const std::function<void()>>;
// Installs the host; an application's test build roots its window in the
// page that reads the mounted test (docs/testing.md).
void install_test_host(std::function<void()> refresh);
// A copy of the test mounted now, none outside a test.
std::optional<ConformanceTest> mounted_test();

// The conformance record of CoreState, made on first use.
struct ConformanceState {
    vesk_process::BorrowCell<std::vector<TestEntry>> registered_tests;
    vesk_process::BorrowCell<std::optional<std::string>> page_panic;
    vesk_process::BorrowCell<std::optional<std::vector<std::string>>> opened_urls;
    vesk_process::BorrowCell<std::optional<std::vector<std::string>>> announcements;
    vesk_process::BorrowCell<std::optional<ConformanceTest>> mounted_test;
    vesk_process::BorrowCell<TestHost> test_host;
};
ConformanceState& conformance_state();

// Stores the test, clears the page panic and calls the test host; false
// when there is none.
bool mount_test(ConformanceTest test);
void unmount_test();
std::optional<std::string> take_page_panic();
// On: both captures become empty lists; off: none.
void set_conformance_capture(bool on);
// While capturing: records the URL and answers true (it is not opened).
bool record_opened_url(std::string_view url);
std::vector<std::string> opened_urls();
std::vector<std::string> announcements();

// The text an exception carries, else "a panic with no message".
std::string panic_message(std::exception_ptr payload);

}  // namespace vesk_core
