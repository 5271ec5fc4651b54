// `run` in child programs: what the launch settles once per process (the
// exit handler, the clean-exit line, the links of the command line and the
// environment), each case in a process of its own over the mock toolkit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "child_process.h"

namespace vesk_core::testing {
namespace {

TEST(LaunchChild, TheCleanExitLineAppearsOnceWhereverTheProcessEnds) {
    struct Case {
        const char* toolkit;  // "-": run's own "gtk"
        const char* end;
        std::size_t clean_exit_lines;
        bool run_returned;
    };
    const std::vector<Case> cases = {
        // "mock" registers no exit handler: leaving from inside the loop
        // writes no line, since DidExit is never emitted.
        {"mock", "exit", 0, false},
        {"-", "exit", 1, false},
        {"gtk", "exit", 1, false},
        // `run` emits DidExit itself; the exit handler's later call does
        // nothing.
        {"mock", "return", 1, true},
        {"-", "return", 1, true},
    };
    for (const Case& c : cases) {
        const ChildResult r = run_child({"launch", c.toolkit, c.end, "Travel"});
        SCOPED_TRACE(std::string(c.toolkit) + " " + c.end);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_of(r.err, "vesk_core::lifecycle: Clean exit for Travel ("), c.clean_exit_lines) << r.err;
        EXPECT_EQ(count_of(r.out, "run returned"), c.run_returned ? 1u : 0u);
    }
}

TEST(LaunchChild, AnEmptyNameLeavesNoTitleAndTheLineNamesTheApp) {
    const ChildResult r = run_child({"launch", "mock", "return", ""});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "Clean exit for the app ("), 1u) << r.err;
}

TEST(LaunchChild, TheLaunchLinkAndTheCommandLinesUrlAreBothRoutedInThatOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        const char* routed;
    };
    const std::vector<Case> cases = {
        {{"vesk://trips"}, {{"VESK_DEEPLINK", "settings"}}, "route settings\nroute trips\n"},
        {{"vesk://trips"}, {}, "route trips\n"},
        {{}, {{"VESK_DEEPLINK", "settings"}, {"VESK_OPEN_URL", "vesk://discover"}},
         "route settings\nroute discover\n"},
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"launch", "mock", "return", "Travel"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult r = run_child(arguments, c.environment);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.routed) + "run returned\n") << r.err;
    }
}

}  // namespace
}  // namespace vesk_core::testing
