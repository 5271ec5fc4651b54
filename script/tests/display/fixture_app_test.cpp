// The automation server end to end: the fixture application under the real
// run and GTK backend, driven by the command-line client over loopback.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "client_support.h"

namespace {

using client_support::client;
using client_support::Outcome;
using client_support::shell;
using client_support::shell_word;

Outcome launch_and_send(const std::vector<std::string>& steps) {
    return client_support::launch_and_send("basic", steps);
}

std::uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(FixtureApp, AnswersCatalogueMemoryAndAWatch) {
    const Outcome run = launch_and_send({R"({"op":"id_mounted"})", R"({"op":"memory_usage"})",
                                         R"({"op":"memory_watch","interval_ms":100})", R"({"op":"pause","secs":1})"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* id : {"\"fixture_field\"", "\"fixture_greeting\"", "\"fixture_press\""}) {
        EXPECT_NE(run.output.find(id), std::string::npos) << id << "\n" << run.output;
    }
    // About ten samples arrive in the second the client waits.
    EXPECT_GE(count_of(run.output, "memory_sample bytes="), 5u) << run.output;
}

TEST(FixtureApp, TapAndInputReachThePiecesAndTheEntry) {
    const Outcome run = launch_and_send({R"({"op":"wait_for","id":"fixture_press","timeout_secs":10})",
                                         R"({"op":"tap","id":"fixture_press"})",
                                         R"({"op":"input","id":"fixture_field","text":"Lisbon"})",
                                         R"({"op":"pause","secs":0.5})"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("PRESSED 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("FIELD Lisbon"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ENTRY Lisbon"), std::string::npos) << run.output;
    // A missing element is retried until the step's time is up.
    const Outcome missing = launch_and_send({R"({"op":"tap","id":"nothing_here"})"});
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find(R"(no element \"nothing_here\")"), std::string::npos) << missing.output;
}

// The last "<name> n" line's number; -1 when there is none.
long last_number(const std::string& output, const std::string& name) {
    const std::size_t at = output.rfind("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::stol(output.substr(at + name.size() + 2));
}

// Text the entry cannot hold whole (past its length, a NUL inside): the
// piece's value is what the entry shows, not what the step was given.
TEST(FixtureApp, InputTheEntryCannotHoldWholeLeavesTheValueAsShown) {
    const std::string too_long(70'003, 'x');
    for (const std::string& text : {too_long, std::string(R"(a\u0000b)")}) {
        SCOPED_TRACE(text.size());
        const Outcome run = launch_and_send({R"({"op":"wait_for","id":"fixture_field","timeout_secs":10})",
                                             R"({"op":"input","id":"fixture_field","text":")" + text + "\"}",
                                             R"({"op":"pause","secs":0.5})"});
        EXPECT_EQ(run.status, 0) << run.output.substr(0, 2000);
        const long field = last_number(run.output, "FIELD_BYTES");
        const long entry = last_number(run.output, "ENTRY_BYTES");
        EXPECT_GT(entry, 0);
        EXPECT_LT(entry, text == too_long ? 70'003 : 3);
        EXPECT_EQ(field, entry) << "the value and the field disagree";
    }
}

// Keys typed through the key step land in the field as typing does: the
// piece's text and the entry on screen both take them, after what the
// input step put there.
TEST(FixtureApp, KeysTypedThroughTheKeyStepLandInTheField) {
    const Outcome run = launch_and_send({R"({"op":"wait_for","id":"fixture_field","timeout_secs":10})",
                                         R"({"op":"input","id":"fixture_field","text":"Li"})",
                                         R"({"op":"key","id":"fixture_field","key":"s"})",
                                         R"({"op":"key","id":"fixture_field","key":"b"})",
                                         R"({"op":"key","id":"fixture_field","key":"o"})",
                                         R"({"op":"key","id":"fixture_field","key":"n"})",
                                         R"({"op":"pause","secs":0.5})"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("FIELD Lisbon"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ENTRY Lisbon"), std::string::npos) << run.output;
}

// The app answers expect_exit at once and the client watches for the exit:
// closing the only window ends the app, which may be gone before it answers;
// an app left running fails the step.
TEST(FixtureApp, ExpectExitPassesOnlyWhenTheAppExits) {
    const Outcome closed = launch_and_send({R"({"op":"wait_idle"})", R"({"op":"close_window"})",
                                            R"({"op":"expect_exit","within":30})"});
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_NE(closed.output.find("Clean exit"), std::string::npos) << closed.output;
    const Outcome open = launch_and_send({R"({"op":"wait_idle"})", R"({"op":"expect_exit","within":1})"});
    EXPECT_EQ(open.status, 1) << open.output;
    EXPECT_NE(open.output.find("the app did not exit within 1s"), std::string::npos) << open.output;
}

TEST(FixtureApp, AWrongTokenIsRefused) {
    const std::uint16_t port = free_port();
    const std::string pid_file = ::testing::TempDir() + "fixture.pid";
    ASSERT_EQ(std::system(("VESKSCRIPT_PORT=" + std::to_string(port) + " VESKSCRIPT_TOKEN=right " +
                           shell_word(VESK_FIXTURE_APP) + " >/dev/null 2>&1 & echo $! > " + pid_file)
                              .c_str()),
              0);
    const Outcome wrong = shell("VESKSCRIPT_TOKEN=wrong " + client() + " --port " + std::to_string(port) +
                                " send '{\"op\":\"id_mounted\"}'");
    const Outcome right = shell("VESKSCRIPT_TOKEN=right " + client() + " --port " + std::to_string(port) +
                                " send '{\"op\":\"id_mounted\"}'");
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    if (pid > 0) {
        kill(pid, SIGTERM);
        for (int i = 0; i < 50 && kill(pid, 0) == 0; ++i) usleep(100'000);
        kill(pid, SIGKILL);
    }
    EXPECT_EQ(wrong.status, 1) << wrong.output;
    EXPECT_NE(wrong.output.find("bad token"), std::string::npos) << wrong.output;
    EXPECT_EQ(right.status, 0) << right.output;
}

}  // namespace
