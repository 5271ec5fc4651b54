// Which texts are URLs and which are documents, scheme stripping and the
// launch deep link's sources.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "vesk/core/core_state.h"
#include "vesk/core/urls/open_urls.h"

namespace vesk_core::testing {
namespace {

// A scheme needs at least two characters, which keeps "c:\\docs\\a.txt" and "a:b" as documents
// while "ab:" is a URL. The file scheme counts as a document in any letter case, but "files:" is a
// scheme of its own.
TEST(OpenUrls, ASchemeStartsWithALetterAndFileNamesStayDocuments) {
    // An existing file whose name looks like a scheme and a path stays a
    // document; the same text naming nothing is a URL.
    char pattern[] = "/tmp/vesk-open-urls-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::filesystem::path before = std::filesystem::current_path();
    // The names in the table are relative, so the lookup of existing files only finds them from
    // inside this folder.
    std::filesystem::current_path(dir);
    std::ofstream("notes-v2:final.txt") << "x";
    std::filesystem::create_directory("trips:2026");
    const struct {
        std::string text;
        bool url;
    } cases[] = {
        {"vesk://trips/paris", true},
        {"mailto:someone@example.org", true},
        {"x-y.z+w:rest", true},
        {"ab:", true},
        {"file:///home/a.txt", false},
        {"file:notes.txt", false},
        {"FILE:///home/a.txt", false},
        {"File:notes.txt", false},
        {"files:notes", true},
        {"c:\\docs\\a.txt", false},
        {"a:b", false},
        {":x", false},
        {"dir/a:b", false},
        {"notes.txt", false},
        {"2fa:code", false},
        {"+x:y", false},
        {".x:y", false},
        {"-x:y", false},
        {"notes-v2:final.txt", false},
        {"notes-v3:final.txt", true},
        {"trips:2026", true},  // a folder is no regular file
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_url_argument(c.text), c.url) << c.text;
    // The working directory is restored before the folder is deleted, so the process isn't left
    // standing in a removed directory.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
}

TEST(OpenUrls, TheSchemeIsCutAtTheFirstSeparator) {
    EXPECT_EQ(strip_url_scheme("vesk://trips/paris"), "trips/paris");
    EXPECT_EQ(strip_url_scheme("a://b://c"), "b://c");
    EXPECT_EQ(strip_url_scheme("trips/paris"), "trips/paris");
    EXPECT_EQ(strip_url_scheme("mailto:x"), "mailto:x");
    EXPECT_EQ(strip_url_scheme("vesk://"), "");
}

// An empty value and the lone byte 0xFF, which is not valid UTF-8, count as no link, so the
// pending one shows through. A usable value wins over it on both lines.
TEST(OpenUrls, TheLaunchLinkComesFromTheEnvironmentThenThePendingSlot) {
    const struct {
        std::optional<std::string> env;
        std::string out;
    } cases[] = {
        {std::nullopt, "none\npending\n"},
        {"", "none\npending\n"},
        {"trips/paris", "trips/paris\ntrips/paris\n"},
        {"\xff", "none\npending\n"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.env) env["VESK_DEEPLINK"] = *c.env;
        const ChildResult result = run_child({"launch-link"}, env);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << c.env.value_or("(unset)");
    }
}

// This case runs in the test process itself, so the variable must be absent or it would answer
// first. An empty stored link counts as none. The closing reset keeps "settings" from leaking into
// later tests.
TEST(OpenUrls, TheStoredLaunchLinkIsTheLastSource) {
    reset_core_state();
    ASSERT_EQ(std::getenv("VESK_DEEPLINK"), nullptr);
    EXPECT_FALSE(has_launch_deep_link());
    *core_state().nav.stored_launch_link.borrow_mut() = "";
    EXPECT_FALSE(has_launch_deep_link());
    *core_state().nav.stored_launch_link.borrow_mut() = "settings";
    EXPECT_EQ(launch_deep_link(), "settings");
    // The service hook has to give the same answer as the free function.
    EXPECT_TRUE(core_state().services.has_launch_deep_link());
    reset_core_state();
}

}  // namespace
}  // namespace vesk_core::testing
