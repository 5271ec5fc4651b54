// A disk that fills up, for one stretch of a test: files the process writes
// may grow to `bytes` and no further, and a write past that fails with
// EFBIG instead of killing the process with SIGXFSZ. The limit is the
// process's, so only a test whose program writes nothing else meanwhile
// uses it. Lifted by `lift()` or at the end of the scope, whichever comes
// first.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace vesk_testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (::sigaction(SIGXFSZ, &ignore, &old_action_) != 0) return;
        if (::getrlimit(RLIMIT_FSIZE, &old_limit_) != 0) {
            ::sigaction(SIGXFSZ, &old_action_, nullptr);
            return;
        }
        struct rlimit small = old_limit_;
        small.rlim_cur = static_cast<rlim_t>(bytes);
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
            ::sigaction(SIGXFSZ, &old_action_, nullptr);
            return;
        }
        active_ = true;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit holds now (false when it could not be set).
    bool active() const { return active_; }

    void lift() {
        if (!active_) return;
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        ::sigaction(SIGXFSZ, &old_action_, nullptr);
        active_ = false;
    }

private:
    struct sigaction old_action_ {};
    struct rlimit old_limit_ {};
    bool active_ = false;
};

}  // namespace vesk_testing
