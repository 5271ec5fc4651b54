#include "lib/detail/thread_state.h"

#include "vesk/process/fatal.h"

namespace vesk_spec::detail {

namespace {
// Trivially destructible, so it stays readable while the state's own
// destructor and later thread-exit destructors run.
thread_local bool t_torn_down = false;
}  // namespace

SpecThreadState::~SpecThreadState() {
    // Set before the members go: a value dropped with a table must not reach
    // back into the registry or the sets.
    t_torn_down = true;
}

SpecThreadState& spec_thread_state() {
    if (t_torn_down) vesk_process::fatal(kThreadStorageGone);
    thread_local SpecThreadState state;
    return state;
}

}  // namespace vesk_spec::detail
