// The locale variables start-up drops before any library reads them: values
// that are not UTF-8 or cannot name a locale, one warning line each.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "vesk/core/locale_environment.h"

namespace vesk_core::testing {
namespace {

TEST(LocaleEnvironment, ValuesThatAreNotUtf8OrNoLocaleNameAreFaults) {
    struct Case {
        const char* name;
        std::string value;
        LocaleValueFault fault;
    };
    const Case cases[] = {
        // What people and systems set.
        {"LANG", "fr_FR.UTF-8", LocaleValueFault::None},
        {"LANG", "C.UTF-8", LocaleValueFault::None},
        {"LANG", "C", LocaleValueFault::None},
        {"LC_ALL", "POSIX", LocaleValueFault::None},
        {"LC_MESSAGES", "sr_RS@latin", LocaleValueFault::None},
        {"LC_TIME", "es_419", LocaleValueFault::None},
        {"LC_CTYPE", "de_DE.ISO-8859-15@euro", LocaleValueFault::None},
        {"LANG", "", LocaleValueFault::None},  // empty reads as unset
        {"LANG", "ast_ES.utf8", LocaleValueFault::None},
        // A well-formed name this machine may lack is kept: the catalogues may serve it.
        {"LANG", "xx_YY.UTF-8", LocaleValueFault::None},
        {"LANGUAGE", "fr_CA:fr::en", LocaleValueFault::None},
        {"LANGUAGE", "sr@latin:pt_BR", LocaleValueFault::None},
        // Not UTF-8, in every variable the readers know.
        {"LANG", "fr_FR.\xff", LocaleValueFault::NotUtf8},
        {"LC_ALL", "\xff\xfe", LocaleValueFault::NotUtf8},
        {"LANGUAGE", "\xc3\x28", LocaleValueFault::NotUtf8},
        {"LC_NUMERIC", "fr_FR.UTF-8\xc3", LocaleValueFault::NotUtf8},
        {"LC_TERMINAL", "\xe2\x82", LocaleValueFault::NotUtf8},
        // UTF-8 that names no locale.
        {"LANG", "fr_FR.é", LocaleValueFault::NoLocale},
        {"LC_ALL", "../../tmp/evil", LocaleValueFault::NoLocale},
        {"LC_ALL", "/usr/lib/locale/fr", LocaleValueFault::NoLocale},
        {"LANG", "fr FR", LocaleValueFault::NoLocale},
        {"LANG", "f", LocaleValueFault::NoLocale},
        {"LANG", "fr_", LocaleValueFault::NoLocale},
        {"LANG", "fr_FR.", LocaleValueFault::NoLocale},
        {"LANG", "fr_FR@", LocaleValueFault::NoLocale},
        {"LANG", "fr_FR.UTF-8.x", LocaleValueFault::NoLocale},
        {"LANG", "fr_FR@latin_FR", LocaleValueFault::None},  // a modifier may hold "_"
        {"LANG", "fr\nFR", LocaleValueFault::NoLocale},
        {"LANG", "abcdefghi", LocaleValueFault::NoLocale},
        {"LANG", "en_" + std::string(300, 'A'), LocaleValueFault::NoLocale},
        {"LANGUAGE", "fr:en_US.UTF-8:b@d!", LocaleValueFault::NoLocale},
        // An LC_* variable that no category reads is only held to UTF-8.
        {"LC_TERMINAL", "iTerm2", LocaleValueFault::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locale_value_fault(c.name, c.value), c.fault) << c.name << "=" << c.value;
    }
}

TEST(LocaleEnvironment, FaultyVariablesLeaveTheEnvironmentWithOneWarningEach) {
    const ChildResult r = run_child({"locale-environment"}, {{"LANG", "fr_FR.\xff"},
                                                             {"LC_ALL", "\xff\xfe"},
                                                             {"LANGUAGE", "\xc3\x28"},
                                                             {"LC_TIME", "../x"},
                                                             {"LC_MESSAGES", "de_DE.UTF-8"},
                                                             {"LC_NUMERIC", "C"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "dropped LANG\ndropped LANGUAGE\ndropped LC_ALL\ndropped LC_TIME\n"
              "kept LC_MESSAGES=de_DE.UTF-8\nkept LC_NUMERIC=C\n")
        << r.out;
    for (const char* name : {"LANG ", "LANGUAGE ", "LC_ALL ", "LC_TIME "})
        EXPECT_EQ(count_of(r.err, std::string("the locale variable ") + name), 1u) << name << " in " << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 4u) << r.err;
    EXPECT_EQ(count_of(r.err, "is not valid UTF-8"), 3u) << r.err;
    EXPECT_EQ(count_of(r.err, "names no locale"), 1u) << r.err;
    EXPECT_EQ(r.err.find('\xff'), std::string::npos) << "a value was echoed";

    const ChildResult clean = run_child({"locale-environment"}, {{"LANG", "C.UTF-8"}});
    EXPECT_EQ(clean.out, "kept LANG=C.UTF-8\n");
    EXPECT_EQ(clean.err, "");
}

TEST(LocaleEnvironment, AWarningToAReaderThatWentAwayDoesNotEndTheProgram) {
    // Started as `vesk-travel 2>&1 | grep -q ...` with a reader gone by now:
    // the warnings come before GTK ignores SIGPIPE, whose default action
    // would end the program on its first line. The variables go all the same.
    const int status = status_with_stderr_reader_gone([] {
        ::setenv("LANG", "zh_Hant_TW", 1);
        ::setenv("LC_ALL", "\xff", 1);
        const std::vector<std::string> dropped = drop_unusable_locale_variables();
        return dropped.size() == 2 && std::getenv("LANG") == nullptr && std::getenv("LC_ALL") == nullptr ? 7 : 3;
    });
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(LocaleEnvironment, RunDropsThemBeforeTheBackendStarts) {
    const ChildResult r = run_child({"launch", "-", "return", "Travel"}, {{"LC_ALL", "\xff\xfe"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "the locale variable LC_ALL is ignored"), 1u) << r.err;
}

}  // namespace
}  // namespace vesk_core::testing
