#pragma once
// Starting the framework's own detached service threads.

#include <functional>
#include <string>

#include "vesk/async/once_function.h"

namespace vesk_async {

// Starts `body` on a new detached thread with the default stack size and
// the given name (at most 15 bytes are kept, the kernel's limit). Returns
// false when the thread could not be created; `body` is then dropped on the
// calling thread without running.
//
// The body must not let an exception escape; `start_named_thread` does not
// contain it (an escaping exception terminates the process, as for any
// thread).
bool start_named_thread(const std::string& name, OnceFunction<void()> body);

// How the timer service and the blocking pool start their threads: the
// default is `start_named_thread`; tests substitute one that fails or counts.
using ThreadStarter = std::function<bool(const std::string& name, OnceFunction<void()> body)>;

}  // namespace vesk_async
