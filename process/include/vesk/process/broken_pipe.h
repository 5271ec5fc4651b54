#pragma once
// Writes whose reader may have gone: standard error piped into a pager that
// quit, or into `head`. Such a write fails with EPIPE and raises SIGPIPE,
// whose default action ends the program; GTK ignores the signal, but only
// once it is set up, and a program that never starts GTK never does.

#include <signal.h>

namespace vesk_process {

// Holds SIGPIPE back on the calling thread while it lives (the kernel sends
// the signal of a failed write to the thread that wrote), and on leaving
// takes away the one a write raised meanwhile, so a lost reader costs the
// write and nothing else. A SIGPIPE already waiting when it was made is left
// waiting.
class BrokenPipeHeld {
public:
    BrokenPipeHeld();
    ~BrokenPipeHeld();
    BrokenPipeHeld(const BrokenPipeHeld&) = delete;
    BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool was_pending_ = false;
    bool held_ = false;
};

}  // namespace vesk_process
