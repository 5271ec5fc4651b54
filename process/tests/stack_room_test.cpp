// Calls that recurse once per level of a program's data, run through
// with_stack_room on a thread whose own stack holds a small part of them.

#include <pthread.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "vesk/process/stack_room.h"

namespace vesk_process {
namespace {

constexpr std::size_t kRoom = std::size_t{64} << 10;

// Counts down to 0 a level per call, each call keeping a frame's worth of
// the stack busy, and throws at 0 when asked to.
std::size_t descend(std::size_t levels, bool throw_at_bottom) {
    volatile char frame[256];
    frame[0] = static_cast<char>(levels);
    if (levels == 0) {
        if (throw_at_bottom) throw std::runtime_error("bottom reached");
        return 0;
    }
    std::size_t below = 0;
    with_stack_room(kRoom, [&] { below = descend(levels - 1, throw_at_bottom); });
    return below + 1 + static_cast<std::size_t>(frame[0] != static_cast<char>(levels));
}

void on_thread_of(std::size_t stack_bytes, void (*body)()) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* arg) -> void* {
                      reinterpret_cast<void (*)()>(arg)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(body)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Half a million levels of some 300 bytes each are far more than the
// thread's 256 KiB: they go on segment after segment, the answer comes back
// through all of them, and so does a throw from the deepest; the thread can
// go as deep again afterwards.
TEST(StackRoom, ARecursionFarDeeperThanTheThreadsStackReturnsAndThrowsThroughItsSegments) {
    on_thread_of(256 * 1024, [] {
        constexpr std::size_t kLevels = 500000;
        EXPECT_EQ(descend(kLevels, false), kLevels);
        try {
            (void)descend(kLevels, true);
            ADD_FAILURE() << "the throw did not reach the top";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "bottom reached");
        }
        EXPECT_EQ(descend(kLevels, false), kLevels);
    });
}

}  // namespace
}  // namespace vesk_process
