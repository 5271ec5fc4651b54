// A program that starts the automation server from its environment, as an
// application does at start-up, then tells what it and a child of its own
// still see of the token, and serves until it is stopped.

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "vesk/script/server.h"

int main() {
    vesk_script::start_script_server();
    const char* token = std::getenv("VESKSCRIPT_TOKEN");
    std::printf("own: %s\n", token ? "present" : "absent");
    std::fflush(stdout);
    // A child started the ordinary way inherits this process's environment.
    const int status = std::system("echo \"child: ${VESKSCRIPT_TOKEN-absent}\"");
    if (status != 0) std::printf("child: failed %d\n", status);
    std::printf("ready\n");
    std::fflush(stdout);
    while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
}
