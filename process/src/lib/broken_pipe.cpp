/*
 * Blocks SIGPIPE on the calling thread while an object lives, then takes back a signal that
 * arrived meanwhile and restores the earlier mask.
 */
#include "vesk/process/broken_pipe.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace vesk_process {

namespace {

bool sigpipe_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

BrokenPipeHeld::BrokenPipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    was_pending_ = sigpipe_pending();
    held_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
}

BrokenPipeHeld::~BrokenPipeHeld() {
    if (!held_) return;
    const int saved = errno;
    // Consumed while still blocked, since restoring the mask first could deliver it. One pending
    // before the hold stays pending.
    if (!was_pending_ && sigpipe_pending()) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
}

}  // namespace vesk_process
