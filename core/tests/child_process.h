#pragma once
// Runs the core's child program (helper/core_child_main.cpp) with chosen
// arguments and a chosen environment, and collects what it wrote. The child
// starts from an empty environment plus the sanitizer options of this one,
// so no test changes the environment of its own process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vesk_core::testing {

struct ChildResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::string& path) {
    std::string content;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
        std::fclose(f);
    }
    return content;
}

inline ChildResult run_child(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> args{VESK_CORE_CHILD};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    char out_name[] = "/tmp/vesk-core-child-out-XXXXXX";
    char err_name[] = "/tmp/vesk-core-child-err-XXXXXX";
    const int out_fd = ::mkstemp(out_name);
    const int err_fd = ::mkstemp(err_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    ChildResult result;
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fd);
    ::close(err_fd);
    result.out = read_file(out_name);
    result.err = read_file(err_name);
    ::unlink(out_name);
    ::unlink(err_name);
    return result;
}

inline std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Runs `body` in a forked child whose standard error is a pipe with no
// reader left (a pager that quit, `... 2>&1 | grep -q`), with SIGPIPE at its
// default action, as in a program that has not started GTK yet, and returns
// the child's wait status. The child exits with what `body` returns, or with
// 2 when a SIGPIPE is left pending to end the program once its mask lifts.
inline int status_with_stderr_reader_gone(const std::function<int()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    ::close(fds[0]);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(fds[1], STDERR_FILENO);
        const int code = body();
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        ::_exit(sigismember(&pending, SIGPIPE) == 1 ? 2 : code);
    }
    ::close(fds[1]);
    int status = -1;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

}  // namespace vesk_core::testing
