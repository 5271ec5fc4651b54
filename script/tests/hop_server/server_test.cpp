// The server over real loopback sockets, its steps run on the launched
// mock's loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "hop_server_support.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/script/server.h"
#include "vesk/testing/child_process.h"

namespace vesk_script::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kToken = "s3cret-Token";
const std::string kPause = R"({"token":"s3cret-Token","step":{"op":"pause","secs":0}})";

std::uint16_t shared_server() {
    static const std::uint16_t port = start_server(kToken);
    return port;
}

json parsed(const std::optional<std::string>& line) {
    EXPECT_TRUE(line.has_value());
    return line ? json::parse(*line) : json();
}

std::string watch_request(std::uint64_t interval) {
    return json{{"token", kToken}, {"step", {{"op", "memory_watch"}, {"interval_ms", interval}}}}.dump() + "\n";
}

bool is_sample(const json& line) { return line.contains("memory_sample"); }

TEST(Server, AnswersEachLineInOrder) {
    Client client(shared_server());
    ASSERT_TRUE(client.connected());
    struct Case {
        std::string line;
        bool ok;
        std::string error_start;  // empty: none
        std::string error_end;
    };
    const Case cases[] = {
        {"\n", false, "bad request: ", "at line 1 column 0"},
        {"   \t\n", false, "bad request: ", "at line 1 column 0"},
        {kPause + "\n", true, "", ""},
        {"\u3000" + kPause + "\u2003\r\n", true, "", ""},  // Unicode white space is trimmed
        {kPause + kPause + "\n", false, "bad request: ", ""},
        {R"({"token":"S3CRET-TOKEN","step":{"op":"pause","secs":0}})" "\n", false, "bad token", ""},
        {R"({"token":"s3cret-Token ","step":{"op":"pause","secs":0}})" "\n", false, "bad token", ""},
        // A wrong token leaves the step unread: no watch starts.
        {R"({"token":"x","step":{"op":"memory_watch","interval_ms":100}})" "\n", false, "bad token", ""},
        {R"({"token":"s3cret-Token","step":{"op":"pointer","kind":"pen"}})" "\n", false, "unknown pointer kind", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(client.send(c.line));
        const json answer = parsed(client.line());
        EXPECT_EQ(answer["ok"], c.ok);
        if (c.ok) {
            EXPECT_FALSE(answer.contains("error"));
            EXPECT_TRUE(answer.contains("fast_animations"));
            continue;
        }
        EXPECT_EQ(answer["retryable"], false);
        const std::string error = answer["error"];
        EXPECT_TRUE(error.starts_with(c.error_start)) << error;
        EXPECT_TRUE(error.ends_with(c.error_end)) << error;
        if (c.error_start == "bad token") {
            EXPECT_EQ(error, "bad token");
        }
    }
    // The bad token wrote no samples.
    EXPECT_EQ(client.line(300ms), std::nullopt);
    // A last line without a line feed is still answered.
    ASSERT_TRUE(client.send(kPause));
    client.finish_sending();
    EXPECT_EQ(parsed(client.line())["ok"], true);
    EXPECT_TRUE(client.closed_within(2s));
}

TEST(Server, InvalidUtf8EndsTheConnectionWithoutAnAnswer) {
    Client client(shared_server());
    ASSERT_TRUE(client.send("{\"token\":\"s3cret-Token\",\"step\":{\"op\":\"pause\",\"secs\":0},\"x\":\"\xff\"}\n"));
    EXPECT_EQ(client.line(), std::nullopt);
    EXPECT_TRUE(client.closed_within(1s));
}

TEST(Server, AGibibyteWithoutALineFeedIsRefusedAndMemoryStaysFlat) {
    Client client(shared_server());
    const std::optional<std::uint64_t> before = vesk_core::resident_memory_bytes();
    std::atomic<std::uint64_t> sent{0};
    std::thread writer([&] {
        const std::string chunk(1 << 16, 'a');
        while (sent.load() < (std::uint64_t{1} << 30)) {
            const ssize_t n = ::send(client.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::uint64_t>(n);
        }
    });
    const json answer = parsed(client.line(20s));
    writer.join();
    EXPECT_EQ(answer, json::parse(R"({"ok":false,"error":"bad request: line longer than 1048576 bytes",)"
                                  R"("retryable":false,"screenshot_unsupported":false})"));
    const std::optional<std::uint64_t> after = vesk_core::resident_memory_bytes();
    ASSERT_TRUE(before && after);
    EXPECT_LT(*after, *before + (std::uint64_t{64} << 20));
    EXPECT_TRUE(client.closed_within(2s));
    // The server goes on.
    Client next(shared_server());
    ASSERT_TRUE(next.send(kPause + "\n"));
    EXPECT_EQ(parsed(next.line())["ok"], true);
}

TEST(Server, ConnectionsAreServedSideBySide) {
    Client first(shared_server());
    ASSERT_TRUE(first.send(kPause + "\n"));
    EXPECT_EQ(parsed(first.line())["ok"], true);
    // The first stays open and silent; the second is served meanwhile, and
    // the first again afterwards.
    Client second(shared_server());
    ASSERT_TRUE(second.send(kPause + "\n"));
    EXPECT_EQ(parsed(second.line(5s))["ok"], true);
    ASSERT_TRUE(first.send(kPause + "\n"));
    EXPECT_EQ(parsed(first.line())["ok"], true);
}

// Raises the soft limit on open files to at least `wanted`; false when the
// hard limit does not allow it.
bool raise_open_files(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(Server, AProperClientIsAnsweredBesideAThousandIdleConnectionsAndAStaller) {
    // The idle clients' sockets and the server's live in this one process.
    if (!raise_open_files(4096)) GTEST_SKIP() << "RLIMIT_NOFILE cannot be raised to 4096 open files";
    const std::uint16_t port = start_server(kToken);
    // A staller that has the token: it may not be dropped, and it leaves a
    // line half written.
    Client staller(port);
    ASSERT_TRUE(staller.send(kPause + "\n"));
    EXPECT_EQ(parsed(staller.line())["ok"], true);
    ASSERT_TRUE(staller.send(R"({"token":"s3cret-Token","step":{"op":)"));
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    const auto started = std::chrono::steady_clock::now();
    Client proper(port);
    ASSERT_TRUE(proper.send(kPause + "\n"));
    const std::optional<std::string> answer = proper.line(1s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(json::parse(*answer)["ok"], true);
    // The oldest idle connections made room; the newest are still open.
    EXPECT_TRUE(idle.front()->closed_within(2s));
    EXPECT_EQ(idle.back()->line(100ms), std::nullopt);
    EXPECT_FALSE(idle.back()->closed_within(100ms));
}

TEST(Server, AHungUpWaitForFreesTheServerAtOnce) {
    const std::uint16_t port = start_server(kToken);
    {
        // Served once, so its reader runs when the wait_for arrives and the
        // step is under way before the next client's.
        Client waiting(port);
        ASSERT_TRUE(waiting.send(kPause + "\n"));
        EXPECT_EQ(parsed(waiting.line())["ok"], true);
        ASSERT_TRUE(waiting.send(
            R"({"token":"s3cret-Token","step":{"op":"wait_for","id":"never-there","timeout_secs":1e308}})" "\n"));
        std::this_thread::sleep_for(200ms);
        // Queued behind it, the next client is not answered while it waits.
        Client behind(port);
        ASSERT_TRUE(behind.send(kPause + "\n"));
        EXPECT_EQ(behind.line(500ms), std::nullopt);
        const auto hung_up = std::chrono::steady_clock::now();
        waiting.reset();
        EXPECT_EQ(parsed(behind.line(3s))["ok"], true);
        EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 3s);
    }
    Client later(port);
    ASSERT_TRUE(later.send(kPause + "\n"));
    EXPECT_EQ(parsed(later.line(3s))["ok"], true);
}

TEST(Server, AClientThatEndedItsSendingHasItsStepsWaitedFor) {
    // A script piped in and closed behind its last line still reads the
    // answers: its waiting step runs to its own timeout, and the line after
    // it, cut off by the end of the stream, is answered too.
    Client client(shared_server());
    ASSERT_TRUE(client.send(
        R"({"token":"s3cret-Token","step":{"op":"wait_for","id":"never-there","timeout_secs":0.3}})" "\n" +
        kPause));
    client.finish_sending();
    const json waited = parsed(client.line());
    EXPECT_EQ(waited["error"], R"(no element "never-there")");
    EXPECT_EQ(waited["retryable"], true);
    EXPECT_EQ(parsed(client.line())["ok"], true);
    EXPECT_TRUE(client.closed_within(2s));
}

TEST(Server, TheTokenLeavesTheEnvironmentOnceRead) {
    // A free port for the child's server.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin_port);
    ::close(probe);

    vesk_testing::ChildProcess child({VESK_SCRIPT_SERVER_CHILD},
                                     {{"VESKSCRIPT_PORT", std::to_string(port)}, {"VESKSCRIPT_TOKEN", kToken}});
    EXPECT_EQ(child.read_line(), "own: absent");
    EXPECT_EQ(child.read_line(), "child: absent");
    EXPECT_EQ(child.read_line(), "ready");
    // The server read it before it went: the token is still the key.
    std::optional<json> answer;
    for (int i = 0; i < 100 && !answer; ++i) {
        Client client(port);
        if (client.connected() && client.send(watch_request(0))) {
            if (auto line = client.line(2s)) answer = json::parse(*line);
        }
        if (!answer) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["ok"], true);
}

TEST(Server, ASettingThatStartsNoServerSaysWhy) {
    // A port that is no port, or a port without its token, left the app
    // running without a server and without a word, so the client's user
    // met only "connection refused". The child's standard error is read
    // with its output.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
        std::optional<std::string> said;  // before the child's own lines
    };
    const std::string not_started = "; the script server is not started";
    const Case cases[] = {
        {"a word", {{"VESKSCRIPT_PORT", "abc"}, {"VESKSCRIPT_TOKEN", kToken}}, {},
         R"(vesk-script: VESKSCRIPT_PORT "abc" is no port (decimal digits, at most 65535))" + not_started},
        {"past the last port", {{"VESKSCRIPT_PORT", "65536"}, {"VESKSCRIPT_TOKEN", kToken}}, {},
         R"(vesk-script: VESKSCRIPT_PORT "65536" is no port (decimal digits, at most 65535))" + not_started},
        {"a control character", {{"VESKSCRIPT_PORT", "70\x1b[2J"}, {"VESKSCRIPT_TOKEN", kToken}}, {},
         R"(vesk-script: VESKSCRIPT_PORT "70\u{1b}[2J" is no port (decimal digits, at most 65535))" + not_started},
        {"no token", {{"VESKSCRIPT_PORT", "7"}}, {"VESKSCRIPT_TOKEN"},
         "vesk-script: VESKSCRIPT_PORT is set but VESKSCRIPT_TOKEN is not (or is not UTF-8)" + not_started},
        {"an empty token", {{"VESKSCRIPT_PORT", "7"}, {"VESKSCRIPT_TOKEN", ""}}, {},
         "vesk-script: VESKSCRIPT_TOKEN is empty" + not_started},
        // Nothing asked for: nothing said.
        {"an empty port", {{"VESKSCRIPT_PORT", ""}, {"VESKSCRIPT_TOKEN", kToken}}, {}, std::nullopt},
        {"no port", {{"VESKSCRIPT_TOKEN", kToken}}, {"VESKSCRIPT_PORT"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vesk_testing::ChildProcess child({"/bin/sh", "-c", "exec \"$0\" 2>&1", VESK_SCRIPT_SERVER_CHILD}, c.env,
                                         c.unset);
        if (c.said) {
            EXPECT_EQ(child.read_line(), *c.said);
        }
        EXPECT_EQ(child.read_line(), "own: absent");
    }
}

TEST(Server, ItsWordAtStartUpToAReaderThatWentAwayCostsOnlyTheWord) {
    // Standard error a pipe whose reader quit, SIGPIPE at its default
    // action as before GTK is set up: the message is lost and the program
    // goes on to its own first line.
    const std::vector<std::map<std::string, std::string>> settings = {
        {{"VESKSCRIPT_PORT", "7"}},
        {{"VESKSCRIPT_PORT", "abc"}, {"VESKSCRIPT_TOKEN", kToken}},
        {{"VESKSCRIPT_PORT", "7"}, {"VESKSCRIPT_TOKEN", ""}},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.at("VESKSCRIPT_PORT") + (setting.contains("VESKSCRIPT_TOKEN") ? " with a token" : ""));
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with("VESKSCRIPT_")) env.emplace_back(text);
        }
        for (const auto& [name, value] : setting) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char program[] = VESK_SCRIPT_SERVER_CHILD;
        char* argv[] = {program, nullptr};

        int out[2];
        int err[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        ::close(err[0]);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execve(program, argv, envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        std::string said;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{out[0], POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n <= 0) break;
            said.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(said.substr(0, said.find('\n')), "own: absent");
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);  // stopped here, not by its own write
    }
}

TEST(Server, AClientClosingMidReplyCostsNothing) {
    {
        Client gone(shared_server());
        ASSERT_TRUE(gone.send(watch_request(100) + kPause + "\n"));
        ::shutdown(gone.fd(), SHUT_RD);
    }
    Client next(shared_server());
    ASSERT_TRUE(next.send(kPause + "\n"));
    const json answer = parsed(next.line());
    EXPECT_EQ(answer["ok"], true);
    EXPECT_FALSE(is_sample(answer));  // the old watch ended with its connection
}

TEST(Server, MemoryWatchIntervalsAndLineOrder) {
    Client client(shared_server());
    const std::string refused = R"({"ok":false,"error":"memory_watch interval must be 0 or 100..60000 ms",)"
                                R"("retryable":false,"screenshot_unsupported":false})";
    const std::string success = R"({"ok":true,"retryable":false,"screenshot_unsupported":false})";

    // 0 with none running: a success and no sample.
    ASSERT_TRUE(client.send(watch_request(0)));
    EXPECT_EQ(client.line(), success);
    for (const std::uint64_t interval : {99ull, 60001ull}) {
        ASSERT_TRUE(client.send(watch_request(interval)));
        EXPECT_EQ(client.line(), refused) << interval;
    }
    EXPECT_EQ(client.line(200ms), std::nullopt);

    // Start: the first sample comes before the reply.
    ASSERT_TRUE(client.send(watch_request(100)));
    const json first = parsed(client.line());
    ASSERT_TRUE(is_sample(first));
    EXPECT_EQ(first["memory_sample"]["metric"], "resident_set");
    EXPECT_GT(first["memory_sample"]["bytes"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(first.size(), 4u);  // ok, retryable, screenshot_unsupported, memory_sample
    EXPECT_EQ(client.line(), success);
    // Samples follow at the interval.
    EXPECT_TRUE(is_sample(parsed(client.line(2s))));
    EXPECT_TRUE(is_sample(parsed(client.line(2s))));

    // A refused interval leaves the running watch alone.
    ASSERT_TRUE(client.send(watch_request(99)));
    std::optional<std::string> line;
    while ((line = client.line(2s)) && is_sample(json::parse(*line))) {}
    EXPECT_EQ(line, refused);
    EXPECT_TRUE(is_sample(parsed(client.line(2s))));

    // Replace: samples of the old watch, its final one, the new watch's
    // first one, then the reply; then nothing at 60 s.
    ASSERT_TRUE(client.send(watch_request(60000)));
    std::vector<json> lines;
    while ((line = client.line(2s))) {
        lines.push_back(json::parse(*line));
        if (!is_sample(lines.back())) break;
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back().dump(), success);
    EXPECT_EQ(client.line(400ms), std::nullopt);

    // Stop: one final sample, then the reply, then silence.
    ASSERT_TRUE(client.send(watch_request(0)));
    EXPECT_TRUE(is_sample(parsed(client.line())));
    EXPECT_EQ(client.line(), success);
    EXPECT_EQ(client.line(300ms), std::nullopt);
}

TEST(Server, SilentClientsAreClosedUntilTheyPresentTheToken) {
    EXPECT_EQ(ServerOptions{}.unauthenticated_limit, 5s);
    ServerOptions options;
    options.unauthenticated_limit = 300ms;
    options.line_stall_limit = 300ms;
    const std::uint16_t port = start_server(kToken, options);
    {
        // Silent from the start.
        Client silent(port);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(silent.closed_within(3s));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    }
    {
        // Wrong tokens do not extend the limit.
        Client wrong(port);
        ASSERT_TRUE(wrong.send(R"({"token":"no","step":{"op":"pause","secs":0}})" "\n"));
        EXPECT_EQ(parsed(wrong.line())["error"], "bad token");
        EXPECT_TRUE(wrong.closed_within(3s));
    }
    {
        // After the right token the client may idle, but not leave a line
        // half written.
        Client client(port);
        ASSERT_TRUE(client.send(kPause + "\n"));
        EXPECT_EQ(parsed(client.line())["ok"], true);
        std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(client.send(kPause + "\n"));
        EXPECT_EQ(parsed(client.line())["ok"], true);
        ASSERT_TRUE(client.send(R"({"token":)"));
        EXPECT_TRUE(client.closed_within(3s));
    }
}

TEST(Server, ABusyPortIsWaitedForWithOneWarning) {
    // Hold a port, start the server on it, free it after a while.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin_port);

    std::thread release([holder] {
        std::this_thread::sleep_for(400ms);
        ::close(holder);
    });
    ServerOptions options;
    options.bind_retry = 20ms;
    EXPECT_EQ(start_server(kToken, options, port), port);
    release.join();
    const std::string busy = fmt::format("vesk-script: 127.0.0.1:{} still busy (", port);
    EXPECT_EQ(logger().matching("vesk_script", busy).size(), 1u);
    Client client(port);
    ASSERT_TRUE(client.send(kPause + "\n"));
    EXPECT_EQ(parsed(client.line())["ok"], true);
}

// The command-line client against the real server; the token travels in a
// file, as the client takes it.
struct ClientRun {
    int status = -1;
    std::string out;
};

ClientRun run_client(std::uint16_t port, const std::string& token, const std::string& steps) {
    char folder[] = "/tmp/veskscript-XXXXXX";
    EXPECT_NE(::mkdtemp(folder), nullptr);
    const std::string token_file = std::string(folder) + "/token";
    if (FILE* f = std::fopen(token_file.c_str(), "w")) {
        std::fputs(token.c_str(), f);
        std::fclose(f);
    }
    // The client's path as one shell word: the checkout may sit under a
    // path with spaces, quotes or a "$".
    std::string client = "'";
    for (const char c : std::string(VESK_SOURCE_DIR "/tools/veskscript.py"))
        client += c == '\'' ? std::string("'\\''") : std::string(1, c);
    client += "'";
    const std::string command = fmt::format("/usr/bin/python3 {} --port {} --token-file {} send {} 2>&1", client, port,
                                            token_file, steps);
    ClientRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::remove(token_file.c_str());
    ::rmdir(folder);
    return run;
}

TEST(Server, TheCommandLineClientDrivesIt) {
    const ClientRun good = run_client(shared_server(), kToken,
                                      R"('{"op":"memory_usage"}' '{"op":"memory_watch","interval_ms":100}' )"
                                      R"('{"op":"pause","secs":1}' '{"op":"memory_watch","interval_ms":0}')");
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_NE(good.out.find("Memory usage: "), std::string::npos) << good.out;
    std::size_t samples = 0;
    for (std::size_t at = 0; (at = good.out.find("memory_sample bytes=", at)) != std::string::npos; ++at) ++samples;
    EXPECT_GE(samples, 5u) << good.out;  // a first, about ten in the second, a final one

    const ClientRun wrong = run_client(shared_server(), "not-the-token", R"('{"op":"memory_usage"}')");
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_NE(wrong.out.find(R"("error":"bad token")"), std::string::npos) << wrong.out;
}

}  // namespace
}  // namespace vesk_script::testing
