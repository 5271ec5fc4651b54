#pragma once
// A helper process for tests (a peer on the private bus, a program started
// with chosen variables) whose standard output is read line by line with a
// deadline, so a child that misbehaves fails the test instead of hanging it.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vesk_testing {

class ChildProcess {
public:
    // The child gets this process's environment with `extra_env` set over it
    // and the names in `unset` removed.
    explicit ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& extra_env = {},
                          const std::vector<std::string>& unset = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            if (extra_env.contains(name)) continue;
            if (std::find(unset.begin(), unset.end(), name) != unset.end()) continue;
            env.push_back(entry);
        }
        for (const auto& [name, value] : extra_env) env.push_back(name + "=" + value);
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // The next line without its newline, or none at the deadline or at the
    // end of output.
    std::optional<std::string> read_line(std::chrono::seconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Waits for a line beginning with the prefix; returns the whole line.
    std::optional<std::string> wait_for(const std::string& prefix) {
        while (auto line = read_line()) {
            if (line->starts_with(prefix)) return line;
        }
        return std::nullopt;
    }

    // Every line up to the end of output.
    std::vector<std::string> all_lines() {
        std::vector<std::string> lines;
        while (auto line = read_line()) lines.push_back(*line);
        return lines;
    }

    // The exit status once the child has ended; -1 when it did not exit.
    int wait() {
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (out_ >= 0) {
            ::close(out_);
            out_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace vesk_testing
