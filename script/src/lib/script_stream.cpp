#include "vesk/script/script_stream.h"

#include <sys/socket.h>

#include <cerrno>

namespace vesk_script {

bool ScriptStream::write_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::size_t written = 0;
    while (written < line.size()) {
        // MSG_NOSIGNAL: a client that went away must not stop the app.
        const ssize_t n = ::send(fd_, line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vesk_script
