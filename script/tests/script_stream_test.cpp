// The writing side of an automation connection against a client that stops
// reading, while signals keep interrupting the write.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vesk/script/script_stream.h"

namespace vesk_script {
namespace {

TEST(ScriptStream, AClientThatStopsReadingFailsTheWriteUnderAStreamOfSignals) {
    // Each signal broke the wait for room and the write was tried again with
    // the whole write timeout afresh, so under a profiler's signals (many a
    // second) the write never failed and the connection was held for good.
    // Past twenty seconds the signals stop, so a failing case fails instead
    // of hanging.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int small = 4096;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    timeval timeout{0, 100'000};
    ASSERT_EQ(::setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout), 0);

    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &quiet, &previous), 0);

    std::atomic<bool> written{false};
    std::atomic<bool> signals_ran_out{false};
    const pthread_t writing = ::pthread_self();
    std::thread signals([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!written.load()) {
            if (std::chrono::steady_clock::now() >= give_up) {
                signals_ran_out = true;
                return;
            }
            ::pthread_kill(writing, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ScriptStream stream(pair[0]);
    const bool whole = stream.write_line(std::string(1 << 20, 'x') + "\n");
    written = true;
    signals.join();
    ::sigaction(SIGUSR2, &previous, nullptr);
    ::close(pair[0]);
    ::close(pair[1]);

    EXPECT_FALSE(whole);
    EXPECT_FALSE(signals_ran_out);
}

}  // namespace
}  // namespace vesk_script
