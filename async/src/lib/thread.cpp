/*
 * Starts a detached thread that names itself before running its body, and reports a failed start
 * as false.
 */
#include "vesk/async/thread.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace vesk_async {

bool start_named_thread(const std::string& name, OnceFunction<void()> body) {
    // Linux allows 15 characters plus the terminator and rejects longer names.
    std::string short_name = name.substr(0, 15);
    try {
        std::thread thread([short_name, body = std::move(body)]() mutable {
            pthread_setname_np(pthread_self(), short_name.c_str());
            std::move(body)();
        });
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace vesk_async
