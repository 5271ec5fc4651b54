/*
 * Forks a child joined to this process by two pipes, and blocks in the constructor until the child
 * has printed its ports or closed its output. Both ports stay 0 when that fails, so running() has
 * to be checked before a() or b() is used to build an address. The object owns the child and the
 * write end of its input until destruction.
 */
#pragma once
// Starts tests/data/loopback/server.py under /usr/bin/python3 and reads its
// two ports; closing its standard input (in the destructor) stops it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vesk_part_http::testing {

class LoopbackServer {
public:
    LoopbackServer() {
        int to_child[2];
        int from_child[2];
        // Close-on-exec drops the child's original pipe ends, while the copies dup2 puts on 0 and
        // 1 survive. A write end left open in the child would keep it from ever seeing its input
        // end.
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            const std::string script = std::string(VESK_SOURCE_DIR) + "/part-http/tests/data/loopback/server.py";
            ::execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        stdin_ = to_child[1];
        std::FILE* out = ::fdopen(from_child[0], "r");
        if (out && std::fscanf(out, "PORTS %d %d", &port_a_, &port_b_) != 2) port_a_ = port_b_ = 0;
        if (out) std::fclose(out);
    }
    ~LoopbackServer() {
        // Closing comes before waitpid, since the child exits only once its input ends; the other
        // order would wait forever.
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool running() const { return port_a_ > 0 && port_b_ > 0; }
    std::string a(std::string_view path) const { return url(port_a_, path); }
    std::string b(std::string_view path) const { return url(port_b_, path); }

private:
    static std::string url(int port, std::string_view path) {
        return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    }
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_a_ = 0;
    int port_b_ = 0;
};

}  // namespace vesk_part_http::testing
