#pragma once
// The writing side of one automation connection: the socket behind the
// stream mutex, shared by the server thread (replies) and the memory watch
// (sample lines). Each writes whole lines under the mutex, so lines never
// interleave.

#include <mutex>
#include <string_view>

namespace vesk_script {

class ScriptStream {
public:
    // Borrows `fd`; the server closes it after the connection's watch ended.
    explicit ScriptStream(int fd) : fd_(fd) {}

    // Writes all of `line` under the mutex: an interrupted write is repeated
    // until the socket's write timeout, counted from its first try, has
    // passed; a write of 0 bytes or an error (the write timeout included)
    // fails. Never raises SIGPIPE.
    bool write_line(std::string_view line);

private:
    std::mutex mutex_;
    int fd_;
};

}  // namespace vesk_script
