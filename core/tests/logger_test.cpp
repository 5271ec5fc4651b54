// The logger's level, colour and line rules. Each case runs in a forked child
// because the maximum level and the registered logger are process-wide; the
// child's standard error is a pipe, a pseudo-terminal or a file.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "vesk/core/logger.h"

namespace vesk_core {
namespace {

using vesk_process::Level;

enum class Sink { Pipe, NonBlockingPipe, Terminal, File };

struct Env {
    std::map<std::string, std::string> set;
};

// Runs `body` in a child with a clean colour environment plus `env`, its
// standard error connected to `sink`, and returns what it wrote there.
std::string capture(Sink sink, const Env& env, const std::function<void()>& body) {
    int read_fd = -1;
    int write_fd = -1;
    char file_name[] = "/tmp/vesk-logger-XXXXXX";
    if (sink == Sink::Pipe || sink == Sink::NonBlockingPipe) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_fd = fds[0];
        write_fd = fds[1];
        if (sink == Sink::NonBlockingPipe) {
            // A small pipe fills after a few lines, so writes meet EAGAIN.
            ::fcntl(write_fd, F_SETPIPE_SZ, 4096);
            EXPECT_EQ(::fcntl(write_fd, F_SETFL, ::fcntl(write_fd, F_GETFL) | O_NONBLOCK), 0);
        }
    } else if (sink == Sink::Terminal) {
        EXPECT_EQ(::openpty(&read_fd, &write_fd, nullptr, nullptr, nullptr), 0);
        termios raw{};
        ::tcgetattr(write_fd, &raw);
        ::cfmakeraw(&raw);  // no "\r\n" translation
        ::tcsetattr(write_fd, TCSANOW, &raw);
    } else {
        write_fd = ::mkstemp(file_name);
        EXPECT_GE(write_fd, 0);
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const char* name : {"NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "TERM", "VESK_LOG"})
            ::unsetenv(name);
        for (const auto& [name, value] : env.set) ::setenv(name.c_str(), value.c_str(), 1);
        ::dup2(write_fd, STDERR_FILENO);
        body();
        ::_exit(0);
    }
    ::close(write_fd);
    std::string out;
    if (sink == Sink::File) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        int fd = ::open(file_name, O_RDONLY);
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        ::unlink(file_name);
        return out;
    }
    char buf[4096];
    for (ssize_t n; (n = ::read(read_fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(read_fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return out;
}

void log_each_level() {
    install_logger();
    VESK_ERROR("t", "e");
    VESK_WARN("t", "w");
    VESK_INFO("t", "i");
    VESK_DEBUG("t", "d");
    VESK_TRACE("t", "r");
}

TEST(LoggerLevel, VeskLogChoosesTheMaximumLevel) {
    struct Case { const char* name; const char* vesk_log; std::string expected; };
    const std::string info_and_up = "ERROR t: e\nWARN  t: w\nINFO  t: i\n";
    const Case cases[] = {
        {"unset", nullptr, info_and_up},
        {"mixed case", "DeBuG", info_and_up + "DEBUG t: d\n"},
        {"trace", "trace", info_and_up + "DEBUG t: d\nTRACE t: r\n"},
        {"error", "ERROR", "ERROR t: e\n"},
        {"off", "off", ""},
        {"unknown word", "verbose", info_and_up},
        {"leading blank", " debug", info_and_up},
        {"number", "4", info_and_up},
    };
    for (const Case& c : cases) {
        Env env;
        if (c.vesk_log != nullptr) env.set["VESK_LOG"] = c.vesk_log;
        EXPECT_EQ(capture(Sink::Pipe, env, log_each_level), c.expected) << c.name;
    }
}

TEST(LoggerLevel, RecordsBeforeInstallAreDiscardedAndReinstallKeepsTheLevel) {
    std::string out = capture(Sink::Pipe, Env{{{"VESK_LOG", "debug"}}}, [] {
        VESK_ERROR("t", "too early");
        install_logger();
        ::unsetenv("VESK_LOG");
        install_logger();  // keeps debug rather than falling back to info
        VESK_DEBUG("t", "kept");
    });
    EXPECT_EQ(out, "DEBUG t: kept\n");
}

TEST(LoggerLine, PadsTheLevelWordAndNamesTheTarget) {
    EXPECT_EQ(format_log_line(Level::Info, "vesk_core::lifecycle", "launched"),
              "INFO  vesk_core::lifecycle: launched");
    EXPECT_EQ(format_log_line(Level::Warn, "vesk_core", "x"), "WARN  vesk_core: x");
    EXPECT_EQ(format_log_line(Level::Error, "a", ""), "ERROR a: ");
}

TEST(LoggerLine, OutsideTextCannotForgeLinesNorDriveTheTerminal) {
    // Messages quote URLs, file names, bus names and the texts of remote
    // documents; whatever bytes those hold, a record is one line and the
    // terminal only shows it.
    struct Case { const char* name; std::string message; std::string expected; };
    const Case cases[] = {
        {"line feed forging a record", "a\nERROR vesk_core: forged", "a\\x0aERROR vesk_core: forged"},
        {"carriage return overwriting the line", "ok\rERROR", "ok\\x0dERROR"},
        {"escape sequence clearing the screen", "x\x1b[2J\x1b[Hy", "x\\x1b[2J\\x1b[Hy"},
        {"tab, bell, backspace and NUL", std::string("a\tb\ac\bd\0e", 9), "a\\x09b\\x07c\\x08d\\x00e"},
        {"DEL", "a\x7f" "b", "a\\x7fb"},
        {"C1 control sequence introducer", "a\xc2\x9b" "2Jb", "a\\u{009b}2Jb"},
        {"C1 next line", "a\xc2\x85" "b", "a\\u{0085}b"},
        {"stray byte that some terminals read as CSI", "a\x9b" "2Jb", "a\\x9b2Jb"},
        {"truncated and overlong sequences", "\xe2\x82 \xc0\xaf \xff", "\\xe2\\x82 \\xc0\\xaf \\xff"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"well-formed text is kept", "caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x97\xba \xc2\xa0|", "caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x97\xba \xc2\xa0|"},
        {"backslashes and quotes are kept", "C:\\x0a \"q\"", "C:\\x0a \"q\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_log_line(Level::Warn, "t", c.message), "WARN  t: " + c.expected) << c.name;
        const std::string message = c.message;
        std::string out = capture(Sink::Pipe, {}, [&message] {
            install_logger();
            VESK_WARN("t", "{}", message);
        });
        EXPECT_EQ(out, "WARN  t: " + c.expected + "\n") << c.name;
    }
}

TEST(LoggerLine, AMegabyteMessageIsOneWholeLine) {
    // Standard error may be non-blocking (the flag belongs to the open file,
    // which a parent shares with the program): a full pipe is no reason to
    // cut a record short and run the next one into it.
    const std::string message = std::string(1 << 20, 'm') + "\n" + std::string(1 << 20, 'n');
    for (Sink sink : {Sink::Pipe, Sink::NonBlockingPipe}) {
        std::string out = capture(sink, {}, [&message] {
            install_logger();
            VESK_INFO("t", "{}", message);
            for (int i = 0; i < 100; ++i) VESK_INFO("t", "after {}", i);
        });
        std::string expected = "INFO  t: " + std::string(1 << 20, 'm') + "\\x0a" + std::string(1 << 20, 'n') + "\n";
        for (int i = 0; i < 100; ++i) expected += "INFO  t: after " + std::to_string(i) + "\n";
        EXPECT_EQ(out.size(), expected.size()) << (sink == Sink::Pipe ? "blocking" : "non-blocking");
        EXPECT_TRUE(out == expected) << (sink == Sink::Pipe ? "blocking" : "non-blocking");
    }
}

TEST(LoggerLine, AReaderThatWentAwayCostsTheLinesNotTheProgram) {
    // Standard error a pipe whose reader has quit (a pager, `| head`): the
    // records are lost and the program goes on, with no signal a write
    // raised left waiting for the mask to lift.
    const int status = vesk_core::testing::status_with_stderr_reader_gone([] {
        install_logger();
        VESK_ERROR("t", "nobody reads this");
        // Every thread writes, and none is the one the signal went to.
        std::thread([] { VESK_WARN("t", "nor this"); }).join();
        VESK_ERROR("t", "nor this");
        return 7;
    });
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Runs `body` in a child and returns its wait status.
int status_of_child(const std::function<void()>& body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const char* name : {"NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "TERM", "VESK_LOG"}) ::unsetenv(name);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(LoggerSink, AClosedStandardErrorDoesNotSendRecordsIntoTheNextFileOpened) {
    // Started with descriptor 2 closed, the program would get it back from
    // its next open (a settings file, the display's socket) and write its
    // records into that.
    char file_name[] = "/tmp/vesk-logger-XXXXXX";
    const int made = ::mkstemp(file_name);
    ASSERT_GE(made, 0);
    ::close(made);
    const std::string path = file_name;
    const int status = status_of_child([&path] {
        ::close(STDERR_FILENO);
        install_logger();
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) ::_exit(3);
        VESK_WARN("t", "a record");
        if (::write(fd, "data", 4) != 4) ::_exit(4);
        ::close(fd);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int fd = ::open(file_name, O_RDONLY);
    std::string content;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) content.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    ::unlink(file_name);
    EXPECT_EQ(content, "data");
}

TEST(LoggerColour, FollowsTheEnvironmentAndTheTerminal) {
    const std::string plain = "WARN  t: w\n";
    const std::string coloured = "\x1b[33mWARN \x1b[0m t: w\n";
    struct Case { const char* name; Sink sink; Env env; std::string expected; };
    const Case cases[] = {
        {"pipe, nothing set", Sink::Pipe, {}, plain},
        {"file, nothing set", Sink::File, {{{"TERM", "xterm"}}}, plain},
        {"no colour beats force", Sink::Pipe, {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}}, plain},
        {"empty no colour is unset", Sink::Pipe, {{{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}}}, coloured},
        {"force 0 is not force", Sink::Pipe, {{{"CLICOLOR_FORCE", "0"}, {"TERM", "xterm"}}}, plain},
        {"terminal with TERM", Sink::Terminal, {{{"TERM", "xterm-256color"}}}, coloured},
        {"terminal, dumb", Sink::Terminal, {{{"TERM", "dumb"}}}, plain},
        {"terminal, CLICOLOR 0", Sink::Terminal, {{{"TERM", "xterm"}, {"CLICOLOR", "0"}}}, plain},
        {"terminal, no TERM nor CLICOLOR", Sink::Terminal, {}, plain},
        {"terminal, no TERM, CLICOLOR 1", Sink::Terminal, {{{"CLICOLOR", "1"}}}, coloured},
    };
    for (const Case& c : cases) {
        std::string out = capture(c.sink, c.env, [] {
            install_logger();
            VESK_WARN("t", "w");
        });
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(LoggerColour, IsDecidedAfreshForEveryRecord) {
    std::string out = capture(Sink::Pipe, Env{{{"CLICOLOR_FORCE", "1"}}}, [] {
        install_logger();
        VESK_ERROR("t", "a");
        ::setenv("NO_COLOR", "1", 1);
        VESK_ERROR("t", "b");
    });
    EXPECT_EQ(out, "\x1b[31mERROR\x1b[0m t: a\nERROR t: b\n");
}

TEST(LoggerThreads, LinesFromManyThreadsStayWhole) {
    std::string out = capture(Sink::Pipe, {}, [] {
        install_logger();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i) VESK_INFO("vesk_test", "thread {} line {} {}", t, i, std::string(100, 'x'));
            });
        for (auto& th : threads) th.join();
    });
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string_view line(out.data() + start, end - start);
        EXPECT_TRUE(line.starts_with("INFO  vesk_test: thread ")) << line;
        EXPECT_TRUE(line.ends_with(std::string(100, 'x'))) << line;
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, 8u * 200u);
}

}  // namespace
}  // namespace vesk_core
