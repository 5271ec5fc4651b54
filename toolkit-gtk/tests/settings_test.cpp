// Values the backend reads from its environment and its command line.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/capture_scale.h"
#include "vesk/toolkit_gtk/run_arguments.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(CaptureScale, AcceptsFiniteScalesWithinRange) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"2", 2.0},        {"  2 \t", 2.0},     {"0.5", 0.5},     {"4", 4.0},     {"1.25", 1.25},
        {"0.49", {}},      {"4.01", {}},        {"inf", {}},      {"infinity", {}}, {"nan", {}},
        {"NaN", {}},       {"two", {}},         {"", {}},         {"   ", {}},    {"2x", {}},
        {"-2", {}},        {"1e999", {}},       {"2,0", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_capture_scale(c.text), c.expected) << '"' << c.text << '"';
}

TEST(RunArguments, DocumentsFollowADoubleDash) {
    EXPECT_EQ(run_arguments({}), (std::vector<std::string>{"vesk"}));
    EXPECT_EQ(run_arguments({"a.txt", "https://x.test/"}),
              (std::vector<std::string>{"vesk", "--", "a.txt", "https://x.test/"}));
    // A document that looks like an option stays a document: spelt as a
    // path, since GLib keeps the "--" as one more file when an argument
    // after it starts with "-".
    EXPECT_EQ(run_arguments({"--help"}), (std::vector<std::string>{"vesk", "--", "./--help"}));
}

// A file URI is opened on this machine only when it names this machine.
TEST(RunArguments, FileUrisOfOtherHostsAreLeftOut) {
    const std::string here = std::string("file://") + g_get_host_name() + "/tmp/d";
    EXPECT_EQ(run_arguments({"file://elsewhere.example/srv/report.txt", "file://localhost/tmp/a", "file:///tmp/b",
                             "FILE://LocalHost/tmp/c", here, "File://NAS/share", "https://elsewhere.example/x"}),
              (std::vector<std::string>{"vesk", "--", "file://localhost/tmp/a", "file:///tmp/b",
                                        "FILE://LocalHost/tmp/c", here, "https://elsewhere.example/x"}));
    // Nothing left to open: a plain start, no "--".
    EXPECT_EQ(run_arguments({"file://elsewhere.example/srv/report.txt"}), (std::vector<std::string>{"vesk"}));
}

// An empty argument names no file (GLib would open the current folder).
TEST(RunArguments, EmptyDocumentsAreLeftOut) {
    EXPECT_EQ(run_arguments({"", "a.txt", ""}), (std::vector<std::string>{"vesk", "--", "a.txt"}));
    EXPECT_EQ(run_arguments({""}), (std::vector<std::string>{"vesk"}));
}

// A link that is not UTF-8 keeps its bytes as "%XX"; a UTF-8 link and a file
// path (which GLib escapes itself) go as they came.
TEST(RunArguments, LinksThatAreNotUtf8AreEscaped) {
    const struct {
        std::string document;
        std::string argument;
    } cases[] = {
        {"vesk://trip?from=caf\xe9", "vesk://trip?from=caf%E9"},
        {"vesk://m\xc3\xbcnchen/\xff", "vesk://m%C3%BCnchen/%FF"},
        {"file:///tmp/caf\xe9.txt", "file:///tmp/caf%E9.txt"},
        {"https://m\xc3\xbcnchen.example/", "https://m\xc3\xbcnchen.example/"},
        {"/tmp/caf\xe9.txt", "/tmp/caf\xe9.txt"},
        {"caf\xe9-missing.txt", "caf\xe9-missing.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_arguments({c.document}), (std::vector<std::string>{"vesk", "--", c.argument})) << c.document;
    }
}

// GLib reads a relative name with a scheme-like start as a URI; an existing
// file of that name goes as a path, anything else as it came.
TEST(RunArguments, RelativeFilesGLibWouldMisreadGoAsPaths) {
    char pattern[] = "/tmp/vesk-run-arguments-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (const char* name : {"notes:draft.txt", "c:x", "-x", "plain file.txt"}) std::ofstream(name) << "x";
    std::filesystem::create_directory("trips:2026");
    const struct {
        const char* document;
        std::string argument;
    } cases[] = {
        {"notes:draft.txt", "./notes:draft.txt"},
        {"c:x", "./c:x"},
        {"-x", "./-x"},
        {"-", "./-"},
        {"--", "./--"},
        {"plain file.txt", "plain file.txt"},
        {"notes:missing.txt", "notes:missing.txt"},
        {"trips:2026", "trips:2026"},
        {"vesk://trip", "vesk://trip"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"file:///tmp/a%20b", "file:///tmp/a%20b"},
        {"/srv/notes:draft.txt", "/srv/notes:draft.txt"},
        {"dir/a:b", "dir/a:b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_arguments({c.document}), (std::vector<std::string>{"vesk", "--", c.argument})) << c.document;
    }
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
