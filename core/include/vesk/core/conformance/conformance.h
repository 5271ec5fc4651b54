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
//   vesk_core::ConformanceTest button_tap_fires() { ... }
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
#include "vesk/core/toolkit/cap.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/result.h"

namespace vesk_core {

// Success, or the failure's text.
using TestResult = vesk_process::Status<std::string>;

// The runner's state for one running test; the runner derives from it.
class TestContext {
public:
    virtual ~TestContext() = default;
};
using TestBody = std::shared_ptr<const std::function<vesk_async::Task<TestResult>(std::shared_ptr<TestContext>)>>;

struct TestRequirement {
    std::string name;
    CapSupport (*check)() = nullptr;
};

struct ConformanceTest {
    std::string name;  // the display name, set by make_test
    std::vector<TestRequirement> requirements;
    TestBody body;     // none: the test passes once its page is mounted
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
// The test's body run with the context; without a body, a task that
// succeeds at its first poll, the context released at once.
vesk_async::Task<TestResult> run_test_body(const ConformanceTest& test, std::shared_ptr<TestContext> context);

// The runner's commands to its test driver: kind 10 right after a page is
// mounted, kind 12 with a text.
struct TestCommand {
    std::uint8_t kind = 0;
    std::optional<std::string> text;
};
class TestDriver {
public:
    virtual ~TestDriver() = default;
    virtual vesk_async::Task<TestResult> send(TestCommand command) = 0;
};
inline constexpr std::uint8_t kTextCommand = 12;
inline constexpr std::uint8_t kPageMountedCommand = 10;
vesk_async::Task<TestResult> send_text_command(TestDriver& driver, std::string_view text);
vesk_async::Task<TestResult> send_command(TestDriver& driver);

using TestHost = std::shared_ptr<const std::function<void()>>;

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
