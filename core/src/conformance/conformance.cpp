#include "vesk/core/conformance/conformance.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/process/fatal.h"

namespace vesk_core {
namespace {

std::vector<TestEntry>& test_list() {
    static std::vector<TestEntry> list;
    return list;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

vesk_async::Task<TestOutcome> passing_test() { co_return TestOutcome(vesk_process::Unit{}); }

}  // namespace

std::span<const TestEntry> TESTS() { return test_list(); }

TestRegistration::TestRegistration(const char* name, ConformanceTest (*define)()) {
    test_list().push_back(TestEntry{name, define});
}

std::string test_display_name(std::string_view name) {
    if (const auto at = name.rfind("::"); at != std::string_view::npos) name.remove_prefix(at + 2);
    while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::optional<std::string> check_unique_test_names(std::span<const TestEntry> entries) {
    std::unordered_set<std::string> seen;
    for (const TestEntry& entry : entries) {
        std::string display = test_display_name(entry.name);
        if (seen.contains(display)) {
            return fmt::format("duplicate conformance test name {}; rename one before running", display);
        }
        seen.insert(std::move(display));
    }
    return std::nullopt;
}

std::optional<std::string> check_unique_test_names() { return check_unique_test_names(TESTS()); }

ConformanceTest make_test(const TestEntry& entry) {
    ConformanceTest test = entry.define();
    test.name = test_display_name(entry.name);
    return test;
}

void append_registered_tests(std::vector<TestEntry>& list) {
    std::vector<TestEntry> registered = *conformance_state().registered_tests.borrow();
    std::unordered_set<ConformanceTest (*)()> defines;
    for (const TestEntry& entry : list) defines.insert(entry.define);
    for (const TestEntry& entry : registered) {
        if (defines.insert(entry.define).second) list.push_back(entry);
    }
}

std::vector<ConformanceTest> all_conformance_tests(std::span<const TestEntry> entries) {
    std::vector<TestEntry> list(entries.begin(), entries.end());
    append_registered_tests(list);
    std::vector<ConformanceTest> tests;
    tests.reserve(list.size());
    for (const TestEntry& entry : list) tests.push_back(make_test(entry));
    std::stable_sort(tests.begin(), tests.end(),
                     [](const ConformanceTest& a, const ConformanceTest& b) { return a.name < b.name; });
    return tests;
}

std::vector<ConformanceTest> all_conformance_tests() { return all_conformance_tests(TESTS()); }

std::optional<std::string> unsupported_requirement(const ConformanceTest& test) {
    for (const TestRequirement& requirement : test.requirements) {
        if (requirement.check && requirement.check() == CapSupport::Unsupported) return requirement.name;
    }
    return std::nullopt;
}

vesk_async::Task<TestOutcome> run_test_body(const ConformanceTest& test, TestDriver driver) {
    if (!test.body) {
        { TestDriver released = std::move(driver); }
        return passing_test();
    }
    TestBody body = test.body;
    return (*body)(std::move(driver));
}

vesk_async::Task<TestOutcome> TestDriver::play(TestStep step) const {
    // Copied out first: the function may replace what holds this driver.
    std::shared_ptr<const Function> function = function_;
    if (!function || !*function) vesk_process::fatal("vesk: a test driver without a function");
    return (*function)(std::move(step));
}

vesk_async::Task<TestOutcome> TestDriver::shot(std::string_view name) const {
    return play(test_step::Screenshot{std::string(name)});
}

vesk_async::Task<TestOutcome> TestDriver::wait_idle() const { return play(test_step::WaitIdle{}); }

ConformanceState& conformance_state() {
    CoreState& state = core_state();
    if (!state.conformance) state.conformance = std::make_shared<ConformanceState>();
    return *state.conformance;
}

namespace {
void call_test_host(const TestHost& host) {
    if (host) (*host)();
}
}  // namespace

bool mount_test(ConformanceTest test) {
    ConformanceState& conformance = conformance_state();
    std::optional<ConformanceTest> earlier;
    {
        auto mounted = conformance.mounted_test.borrow_mut();
        earlier = std::exchange(*mounted, std::move(test));
    }
    earlier.reset();
    conformance.page_panic.borrow_mut()->reset();
    TestHost host = *conformance.test_host.borrow();
    if (!host) return false;
    call_test_host(host);
    return true;
}

void install_test_host(std::function<void()> refresh) {
    TestHost host = refresh ? std::make_shared<const std::function<void()>>(std::move(refresh)) : nullptr;
    TestHost earlier;
    {
        auto slot = conformance_state().test_host.borrow_mut();
        earlier = std::exchange(*slot, std::move(host));
    }
    earlier.reset();
}

std::optional<ConformanceTest> mounted_test() { return *conformance_state().mounted_test.borrow(); }

void unmount_test() {
    ConformanceState& conformance = conformance_state();
    std::optional<ConformanceTest> earlier;
    {
        auto mounted = conformance.mounted_test.borrow_mut();
        earlier = std::exchange(*mounted, std::nullopt);
    }
    earlier.reset();
    TestHost host = *conformance.test_host.borrow();
    call_test_host(host);
}

std::optional<std::string> take_page_panic() {
    auto panic = conformance_state().page_panic.borrow_mut();
    return std::exchange(*panic, std::nullopt);
}

void set_conformance_capture(bool on) {
    ConformanceState& conformance = conformance_state();
    auto value = [on] { return on ? std::optional<std::vector<std::string>>(std::in_place) : std::nullopt; };
    *conformance.opened_urls.borrow_mut() = value();
    *conformance.announcements.borrow_mut() = value();
}

bool record_opened_url(std::string_view url) {
    auto urls = conformance_state().opened_urls.borrow_mut();
    if (!*urls) return false;
    (*urls)->emplace_back(url);
    return true;
}

std::vector<std::string> opened_urls() {
    auto urls = conformance_state().opened_urls.borrow();
    return urls->value_or(std::vector<std::string>{});
}

std::vector<std::string> announcements() {
    auto list = conformance_state().announcements.borrow();
    return list->value_or(std::vector<std::string>{});
}

std::string panic_message(std::exception_ptr payload) {
    if (!payload) return "a panic with no message";
    try {
        std::rethrow_exception(std::move(payload));
    } catch (const std::exception& error) {
        return error.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text ? std::string(text) : std::string("a panic with no message");
    } catch (...) {
        return "a panic with no message";
    }
}

}  // namespace vesk_core
