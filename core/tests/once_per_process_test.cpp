// What is settled once per process or read from the environment, each case
// in a child program started with its own arguments and environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace vesk_core::testing {
namespace {

TEST(OncePerProcess, DidExitTwiceWritesOneCleanExitLine) {
    const ChildResult r = run_child({"exit-twice"}, {{"VESK_LOG", "info"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "INFO  vesk_core::lifecycle: Clean exit for Travel v1.0 ("), 1u) << r.err;
    EXPECT_EQ(count_of(r.out, "did-exit handler"), 1u);

    const ChildResult quiet = run_child({"exit-twice"}, {{"VESK_LOG", "warn"}});
    EXPECT_EQ(count_of(quiet.err, "Clean exit"), 0u) << quiet.err;
}

TEST(OncePerProcess, ExitHandlerAfterTheThreadStateIsGoneOnlyLogs) {
    const ChildResult r = run_child({"exit-handler"}, {{"VESK_APP_VERSION", "9.9"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "main returns\n");
    EXPECT_EQ(count_of(r.err, "Clean exit for Travel v9.9 ("), 1u) << r.err;
}

// What runs while the process ends (a static object's destructor that
// saves its settings, a worker finishing a write) still finds the files of
// the application that ran, not those of the built-in id.
TEST(OncePerProcess, TheApplicationIdHoldsUntilTheProcessEnds) {
    const ChildResult r = run_child({"app-id-at-exit"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "running org.example.Notes\nat exit org.example.Notes\n");
}

TEST(OncePerProcess, ReducedMotionIsForcedOnlyByExactlyOne) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "full\n"},
        {{{"VESK_TEST_FAST", "1"}}, "reduced\n"},
        {{{"VESK_TEST_FAST", "true"}}, "full\n"},
        {{{"VESK_REDUCE_MOTION", "1"}}, "reduced\n"},
        {{{"VESK_REDUCE_MOTION", "yes"}, {"VESK_TEST_FAST", "0"}}, "full\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = run_child({"reduce-motion"}, c.env);
        EXPECT_EQ(r.out, c.expected) << (c.env.empty() ? "no variables" : c.env.begin()->first);
    }
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vesk-command-line-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "folder");
        std::ofstream(dir_ / "notes.txt") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(CommandLine, TheProcessArgumentsAreWalkedOnce) {
    const ChildResult r = run_child({"documents", "--vesk-open-url", "https://example.org/a", path("notes.txt"),
                                     path("folder"), path("missing.txt"), "-v", "--vesk-open-url=x", "",
                                     "travel://city/3", "--vesk-open-file"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "document https://example.org/a\ndocument " + path("notes.txt") +
                         "\ndocument travel://city/3\nagain 0\n");

    const ChildResult rest = run_child({"documents", "--vesk-open-files", "a", "-b", "c"});
    EXPECT_EQ(rest.out, "document a\ndocument -b\ndocument c\nagain 0\n");
}

TEST(OncePerProcess, LocalTimeOfTheEpochUnderUtc) {
    const ChildResult r = run_child({"datetime"}, {{"TZ", "UTC"}});
    EXPECT_EQ(r.out, "1970-01-01 00:00:00\n1969-12-31 23:59:59\n");
}

TEST(OncePerProcess, LocalTimeAtTheEndOfThe32BitYearsInZonesAheadAndBehind) {
    // The last second of 2147483647 in UTC is already the next year where
    // the clock runs ahead (Kiribati's +14, Nepal's +5:45); there the time
    // reads the last second of the years, not 1 January of the last one.
    struct Case {
        const char* zone;
        std::string expected;
    };
    const Case cases[] = {
        {"<+14>-14", "2147483647-12-31 13:59:59\n2147483647-12-31 23:59:59\n2147483647-12-31 23:59:59\n"},
        {"<+0545>-5:45", "2147483647-12-31 05:44:59\n2147483647-12-31 23:59:59\n2147483647-12-31 23:59:59\n"},
        // Behind UTC, the zone's last day goes on past UTC's.
        {"<-0330>3:30", "2147483647-12-30 20:29:59\n2147483647-12-31 20:29:59\n2147483647-12-31 20:30:00\n"},
    };
    // A day before the last second in UTC, that second, and the next.
    for (const Case& c : cases) {
        const ChildResult r = run_child({"datetime-at", "67767976233446399", "67767976233532799", "67767976233532800"},
                                        {{"TZ", c.zone}});
        EXPECT_EQ(r.out, c.expected) << c.zone;
    }
}

TEST(OncePerProcess, LocalTimeFollowsAChangeOfTimeZone) {
    // A program that runs for days sees the user change time zone; local
    // dates (today's among them) must then be the new zone's, on either
    // side of the old one.
    struct Case {
        const char* next_zone;
        const char* after;
    };
    const Case cases[] = {
        {"UTC-10", "1970-01-01 10:00:00"},
        {"UTC+10", "1969-12-31 14:00:00"},
    };
    for (const Case& c : cases) {
        const ChildResult r = run_child({"zone-change"}, {{"TZ", "UTC"}, {"NEXT_TZ", c.next_zone}});
        EXPECT_EQ(r.out, std::string("1970-01-01 00:00:00\n") + c.after + "\n") << c.next_zone;
    }
}

TEST(OncePerProcess, EnvironmentReadsFallBackSilently) {
    struct Case {
        const char* mode;
        std::map<std::string, std::string> env;
        std::string expected;
    };
    const Case cases[] = {
        {"safe-area", {{"VESK_SAFE_AREA_TOP", "24"}}, "24 0 0 0\n"},
        {"safe-area", {{"VESK_SAFE_AREA_TOP", "abc"}}, "0 0 0 0\n"},
        {"safe-area", {}, "0 0 0 0\n"},
        {"theme", {{"VESK_THEME", "dark"}, {"VESK_APP_TINT", "#0a66ff/#3f83ff"}}, "#3F83FF #1E1E20 dark\ntint\n"},
        {"theme", {{"VESK_THEME", "Dark"}, {"VESK_APP_TINT", "not a tint"}}, "#0A66FF #FFFFFF light\nno tint\n"},
        {"rtl", {{"VESK_LOCALE", "ar_EG"}}, "rtl\n"},
        {"rtl", {{"VESK_LOCALE", "FA-ir"}}, "rtl\n"},
        {"rtl", {{"VESK_LOCALE", "ckb"}}, "ltr\n"},
        {"rtl", {}, "ltr\n"},
        {"clock", {}, "fresh rising\n"},
        {"memory-profile", {{"VESK_MEMORY_PROFILE", "1"}}, "profiling\n"},
        {"memory-profile", {{"VESK_MEMORY_PROFILE", "true"}}, "not profiling\n"},
        {"memory-profile", {{"VESK_MEMORY_PROFILE", "11"}}, "not profiling\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = run_child({c.mode}, c.env);
        EXPECT_EQ(r.out, c.expected) << c.mode << (c.env.empty() ? "" : " " + c.env.begin()->second);
    }
}

}  // namespace
}  // namespace vesk_core::testing
