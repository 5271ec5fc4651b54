#pragma once

// Benchmarks of the GTK backend need a display and a session bus of their
// own: the program starts itself again under testing/with-display-bus
// (which provides both) and runs its benchmarks in that second process.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace vesk_bench {

// In the first process: execs the program under the wrapper, marking the
// environment with `marker`, and returns only on failure (exit status 1,
// with a line naming `name`). In the wrapped process: returns 0 at once.
inline int run_under_display_bus(int argc, char** argv, const char* marker, const char* name) {
    if (std::getenv(marker) != nullptr) return 0;
    ::setenv(marker, "1", 1);
    std::vector<char*> args;
    std::string wrapper = std::string(VESK_SOURCE_DIR) + "/testing/with-display-bus";
    args.push_back(wrapper.data());
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(wrapper.c_str(), args.data());
    std::fprintf(stderr, "%s: could not start testing/with-display-bus: ", name);
    std::perror(nullptr);
    return 1;
}

}  // namespace vesk_bench
