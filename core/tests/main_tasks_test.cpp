// Main-thread tasks and window registrations.

#include <gtest/gtest.h>

#include "vesk/core/core_state.h"
#include "vesk/core/main_tasks.h"

namespace vesk_core {
namespace {

// Ready after `polls_needed` polls; remembers the last waker.
struct CountingFuture {
    using Output = vesk_async::Unit;
    // Points at a counter owned by the test, so the count can still be read once the task table
    // has dropped the future.
    int* polls;
    int polls_needed;
    vesk_async::Waker* waker_out;
    vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker& waker) {
        ++*polls;
        if (waker_out) *waker_out = waker;
        // With polls_needed 2, the first poll raises the count to 1 and stays pending; the second
        // raises it to 2 and completes.
        if (*polls >= polls_needed) return vesk_async::Unit{};
        return vesk_async::kPending;
    }
};

class MainTasks : public ::testing::Test {
protected:
    // The first test expects id 1 and the tests count table entries, so each test starts from a
    // fresh state and leaves none behind.
    void SetUp() override { reset_core_state(); }
    void TearDown() override { reset_core_state(); }
};

TEST_F(MainTasks, IdsStartAtOneAndACompletedTaskLeavesTheTable) {
    int polls = 0;
    EXPECT_EQ(spawn_ui_task(CountingFuture{&polls, 1, nullptr}), 1u);
    // Spawning polls once at once, so a future that needs one poll finishes inside the call and
    // still uses up id 1.
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(pending_task_count(), 0u);
    int more = 0;
    const auto id = spawn_ui_task(CountingFuture{&more, 2, nullptr});
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(pending_task_count(), 1u);
    present_task(id);
    EXPECT_EQ(more, 2);
    EXPECT_EQ(pending_task_count(), 0u);
    present_task(id);  // gone: nothing
    EXPECT_EQ(more, 2);
}

TEST_F(MainTasks, NothingIsSpawnedAfterExit) {
    int polls = 0;
    spawn_ui_task(CountingFuture{&polls, 5, nullptr});
    shutdown_ui_tasks();
    EXPECT_EQ(pending_task_count(), 0u);
    // Id 0 means the task was refused. The count stays at 1, from the first spawn, so the refused
    // future was not polled at all.
    EXPECT_EQ(spawn_ui_task(CountingFuture{&polls, 1, nullptr}), 0u);
    EXPECT_EQ(polls, 1);
}

TEST_F(MainTasks, ANodeBelongsToTheWindowItWasRegisteredForLast) {
    const NodeId w1{1, 1}, w2{2, 1}, a{3, 1}, b{4, 1};
    register_for_window(a, w1);
    register_for_window(b, w1);
    EXPECT_EQ(last_registered_for_window(w1), b);
    // Registering b again moves it rather than adding a second entry: w1 falls back to a, and the
    // table keeps two entries for two nodes.
    register_for_window(b, w2);
    EXPECT_EQ(last_registered_for_window(w1), a);
    EXPECT_EQ(last_registered_for_window(w2), b);
    EXPECT_EQ(core_state().window_registrations.size(), 2u);
    unregister_from_window(a);
    EXPECT_EQ(last_registered_for_window(w1), std::nullopt);
}

}  // namespace
}  // namespace vesk_core
