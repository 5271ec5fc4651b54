// The conformance runner and the recorder end to end: the fixture's
// conformance view under the real run and GTK backend, driven by the
// command-line client; and a recording made by GTK calls, replayed on a
// fresh application.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/process/base64.h"
#include "vesk/script/png/png_reader.h"
#include "vesk/testing/child_process.h"
#include "client_support.h"

namespace {

using client_support::client;
using client_support::Outcome;
using client_support::replies;
using client_support::shell;
using client_support::shell_word;

// Reads the bytes unchanged, so the comparisons see the line ends as written. A file that cannot
// be opened gives an empty string, which then shows up as a failed comparison.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ConformanceRun, TheFixturesTestsRunInsideTheApplication) {
    // Both steps go to one launch of the application. Each is wrapped in single quotes for the
    // shell, since the JSON is full of double quotes.
    const Outcome run = shell("VESK_FIXTURE_VIEW=conformance " + client() + " send '{\"op\":\"tests\"}' " +
                              "'{\"op\":\"run_tests\",\"shots\":\"always\",\"timeout_secs\":120}' --launch " +
                              shell_word(VESK_FIXTURE_APP));
    ASSERT_EQ(run.status, 0) << run.output;
    const auto answers = replies(run.output);
    // Has to stop the test on a mismatch, because both answers are read by index below.
    ASSERT_EQ(answers.size(), 2u) << run.output;

    std::vector<std::string> listed;
    for (const auto& info : answers[0].at("data")) listed.push_back(info.at("name"));
    EXPECT_EQ(listed, (std::vector<std::string>{"button-tap", "headless-pause", "screenshot", "text-input"}));

    const nlohmann::json& report = answers[1].at("data");
    EXPECT_EQ(report.at("caps").size(), 109u);
    std::map<std::string, std::string> verdicts;
    for (const auto& result : report.at("tests")) {
        verdicts[result.at("name")] = result.at("verdict");
        EXPECT_EQ(result.at("verdict"), "pass") << result.dump();
    }
    // The map keeps one entry for each name, so four entries mean four different tests reported
    // and not one of them twice.
    EXPECT_EQ(verdicts.size(), 4u) << report.dump();
    // The policy is always, yet only one shot is expected: the other three tests pass without
    // asking for any.
    ASSERT_EQ(report.at("shots").size(), 1u) << report.dump();
    for (const auto& shot : report.at("shots")) {
        EXPECT_EQ(shot.at("test"), "screenshot");
        EXPECT_EQ(shot.at("name"), "page");
        const auto bytes = vesk_process::base64_decode(shot.at("png_base64").get<std::string>());
        ASSERT_TRUE(bytes);
        // The span only views the decoded bytes, so they have to stay alive while the image is
        // being read.
        const std::span<const std::uint8_t> png(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        const auto image = vesk_script::png_open(png);
        ASSERT_TRUE(image) << image.error();
        EXPECT_GT(image.value().width, 0u);
        EXPECT_GT(image.value().height, 0u);
        const auto pixel = vesk_script::png_read_pixel(image.value(), 0, 0);
        // Two things can go wrong: reading may fail with an error, or succeed with nothing because
        // the point lies outside the image. Both have to be ruled out.
        EXPECT_TRUE(pixel && pixel.value()) << (pixel ? "outside" : pixel.error());
    }
}

TEST(Recording, GtkInputIsRecordedAndReplaysToTheSameState) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "vesk-recording";
    // An earlier run that stopped at a failed assertion never reached the removal at the end, so
    // its recording may still be here.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "recording.yaml";
    {
        vesk_testing::ChildProcess app({VESK_FIXTURE_APP}, {{"VESK_FIXTURE_VIEW", "conformance"},
                                                            {"VESK_FIXTURE_ACT", "record"},
                                                            {"VESK_RECORD", path.string()}});
        std::vector<std::string> seen;
        bool acted = false;
        // The deadline is checked only between lines, and one read may wait 30 s, so the loop can
        // last somewhat longer than 60 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!acted && std::chrono::steady_clock::now() < deadline) {
            auto line = app.read_line(std::chrono::seconds(30));
            if (!line) break;
            seen.push_back(*line);
            acted = *line == "ACTED";
        }
        // The application is stopped before the assertion, so it ends whether or not it acted, and
        // before its recording is read.
        app.stop();
        ASSERT_TRUE(acted) << ::testing::PrintToString(seen);
        // What the pieces saw, as a person's input.
        EXPECT_NE(std::find(seen.begin(), seen.end(), "FIELD Lisbon"), seen.end());
        EXPECT_NE(std::find(seen.begin(), seen.end(), "PRESSED 1"), seen.end());
        EXPECT_NE(std::find(seen.begin(), seen.end(), "ROUTE trips"), seen.end());
    }
    const std::string recording = read_file(path);
    // The typed text, the press, and the second press, whose replay makes
    // its route change again.
    std::vector<std::string> lines;
    std::istringstream in(recording);
    // Cuts the trailing remark from each line, so "    id: record_press # "Press"" becomes "
    // id: record_press". Where there is none, find returns npos and substr keeps the whole line.
    // The remark itself is checked separately below.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(" #")));
    EXPECT_EQ(lines, (std::vector<std::string>{"flow:", "- input:", "    id: record_field", "    text: Lisbon",
                                                "- tap:", "    id: record_press", "    if_present: false",
                                                "    modifiers: []", "- tap:", "    id: record_trips",
                                                "    if_present: false", "    modifiers: []"}))
        << recording;
    EXPECT_NE(recording.find("    id: record_press # \"Press\"\n"), std::string::npos) << recording;

    const Outcome replay =
        shell("VESK_FIXTURE_VIEW=conformance " + client() + " play " + path.string() + " --launch " +
              shell_word(VESK_FIXTURE_APP));
    EXPECT_EQ(replay.status, 0) << replay.output;
    for (const char* state : {"FIELD Lisbon", "PRESSED 1", "ROUTE trips"}) {
        // The line end is part of the search, so a state such as "PRESSED 12" is not taken for
        // "PRESSED 1".
        EXPECT_NE(replay.output.find(std::string(state) + "\n"), std::string::npos) << state << "\n" << replay.output;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
