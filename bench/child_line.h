#pragma once
// Starts a child program with one mode argument and waits for the first
// output line that begins with a given word: the time from spawn to that
// line and the number after the word. The start-up benchmarks time their
// children this way.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vesk_bench {

struct ChildLine {
    double seconds = 0;  // 0 when the child never printed the line
    double value = 0;    // the number after the word
};

// `environment` is set in the child before it starts; a child silent for
// 20 s counts as never reporting.
inline ChildLine spawn_until_line(const char* program, const char* mode, const std::string& word,
                                  const std::vector<std::pair<const char*, const char*>>& environment = {}) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        for (const auto& [name, value] : environment) ::setenv(name, value, 1);
        ::execl(program, program, mode, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string output;
    ChildLine line;
    char chunk[512];
    while (true) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        output.append(chunk, static_cast<std::size_t>(n));
        const auto at = output.find(word + " ");
        if (at != std::string::npos && output.find('\n', at) != std::string::npos) {
            line.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            line.value = std::strtod(output.c_str() + at + word.size() + 1, nullptr);
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return line;
}

}  // namespace vesk_bench
