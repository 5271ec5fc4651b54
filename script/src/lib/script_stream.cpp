#include "vesk/script/script_stream.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>

namespace vesk_script {

namespace {

// Whether a send that a signal interrupted, first tried at `started`, is
// tried again. The system never restarts a send under the socket's write
// timeout, and each new try waits the whole timeout afresh: under a steady
// run of signals (a profiler's, many a second) a client that stopped
// reading would hold the connection for good. So it is tried again only
// until the timeout, counted from its first try, has passed.
bool try_again_after_signal(int fd, std::chrono::steady_clock::time_point started) {
    timeval timeout{};
    socklen_t length = sizeof timeout;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, &length) != 0) return true;
    const auto limit = std::chrono::seconds(timeout.tv_sec) + std::chrono::microseconds(timeout.tv_usec);
    return limit.count() == 0 || std::chrono::steady_clock::now() - started < limit;
}

}  // namespace

bool ScriptStream::write_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::size_t written = 0;
    auto started = std::chrono::steady_clock::now();
    while (written < line.size()) {
        // MSG_NOSIGNAL: a client that went away must not stop the app.
        const ssize_t n = ::send(fd_, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR && try_again_after_signal(fd_, started)) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
        started = std::chrono::steady_clock::now();
    }
    return true;
}

}  // namespace vesk_script
