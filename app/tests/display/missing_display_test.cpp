// Vesk Travel started where no display can be opened (an ssh session, a
// display that names no server, a backend that is not there): one line says
// what is missing, the start fails, and nothing claims a clean exit.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "automation_session.h"
#include "vesk/testing/child_process.h"

namespace {

struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    // Texts the one line names, so that the person knows what to fix.
    std::vector<std::string> named;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A display number no server of this machine listens on.
constexpr const char* kNoServer = ":4093";

class MissingDisplay : public ::testing::TestWithParam<Case> {};

TEST_P(MissingDisplay, OneLineNamesItAndTheStartFails) {
    if (std::filesystem::exists("/tmp/.X11-unix/X4093")) GTEST_SKIP() << "a server listens on " << kNoServer;
    const Case& c = GetParam();
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("vesk-app-no-display-" + std::to_string(::getpid()));
    std::map<std::string, std::string> env{{"HOME", home.string()},
                                           {"XDG_CONFIG_HOME", (home / "config").string()},
                                           {"XDG_DATA_HOME", (home / "data").string()},
                                           {"XDG_CACHE_HOME", (home / "cache").string()},
                                           {"VESK_LOCALE", "en-US"},
                                           {"VESK_MAP_STYLE", R"({"version": 8, "sources": {}, "layers": []})"}};
    for (const auto& [name, value] : c.env) env[name] = value;
    if (env.contains("VESKSCRIPT_TOKEN")) env["VESKSCRIPT_PORT"] = std::to_string(vesk_app_display::free_loopback_port());
    std::vector<std::string> unset{"VESK_WINDOW", "VESKSCRIPT_PORT", "VESKSCRIPT_TOKEN"};
    unset.insert(unset.end(), c.unset.begin(), c.unset.end());
    // What the person sees is the standard error: read with the output.
    vesk_testing::ChildProcess child({"/bin/sh", "-c", "exec \"$0\" 2>&1", VESK_TRAVEL_PROGRAM}, env, unset);
    std::vector<std::string> lines;
    for (std::string& line : child.all_lines())
        if (!line.empty()) lines.push_back(std::move(line));
    const int status = child.wait();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);

    EXPECT_EQ(status, 1);
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("ERROR ")) << lines[0];
    for (const std::string& text : c.named) EXPECT_NE(lines[0].find(text), std::string::npos) << text << " in " << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Starts, MissingDisplay,
    ::testing::Values(Case{"NoDisplaySet", {{"GDK_BACKEND", "x11"}}, {"DISPLAY", "WAYLAND_DISPLAY"}, {"DISPLAY"}},
                      Case{"DisplayWithoutServer", {{"GDK_BACKEND", "x11"}, {"DISPLAY", kNoServer}}, {"WAYLAND_DISPLAY"},
                           {"DISPLAY=:4093"}},
                      Case{"BackendNotThere", {{"GDK_BACKEND", "no-such-backend"}}, {}, {"GDK_BACKEND=no-such-backend"}},
                      // The automation server, asked for, changes nothing.
                      Case{"WithAutomation",
                           {{"GDK_BACKEND", "x11"}, {"DISPLAY", kNoServer}, {"VESKSCRIPT_TOKEN", "no-display-token"}},
                           {"WAYLAND_DISPLAY"},
                           {"DISPLAY=:4093"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
