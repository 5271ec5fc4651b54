/*
 * Runs a Python script as a child process with pipes for its stdin and stdout, and builds request
 * URLs from the port the script prints as its first line. The constructor blocks until that line
 * or the end of the output arrives, so port() and url() can be used as soon as it returns. The
 * destructor closes the child's stdin, then reaps the child.
 */
#pragma once
// The loopback Python file server of the map tests (data/range_server.py),
// started by the test and stopped when the object goes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace vesk_piece_map_canvas {

// Proxy settings would send loopback requests elsewhere. They are dropped
// during static initialisation, before the program starts any thread.
inline const bool kProxiesCleared = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    return true;
}();

class LoopbackServer {
public:
    // A failure throws nothing: port_ stays or becomes 0, which callers must check.
    explicit LoopbackServer(const std::string& folder) {
        int to_child[2];
        int from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies made by dup2 lose the close-on-exec flag and survive in the child, while the
        // original pipe ends close there.
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        std::string script = std::string(VESK_SOURCE_DIR) + "/piece-map-canvas/tests/data/range_server.py";
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), script.data(), const_cast<char*>(folder.c_str()), nullptr};
        if (posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        // With this copy still open, the read below would never see the end of output if the child
        // died silently.
        close(from_child[1]);
        stdin_ = to_child[1];
        std::string line;
        char c = 0;
        while (read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(from_child[0]);
        port_ = std::atoi(line.c_str());
    }
    ~LoopbackServer() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            int status = 0;
            // A result of 0 means the child is still running; the blocking wait after SIGTERM
            // leaves no zombie.
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGTERM);
                waitpid(pid_, &status, 0);
            }
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& mode, const std::string& file) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + mode + "/" + file;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

}  // namespace vesk_piece_map_canvas
