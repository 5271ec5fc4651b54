// The user-interface task executor: polls, nested wakes, cancelling,
// failures and shutdown. No main poster exists in this program, so no test
// here wakes a waker; delivery through a poster is tested in posters/.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tree_test_support.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/process/ffi_guard.h"

namespace vesk_core::testing {
namespace {

// What a probe future saw, shared with the test.
struct Probe {
    int polls = 0;
    int depth = 0;
    int deepest = 0;
    int cleanups = 0;
    int ready_at = 1 << 30;
    // Runs inside the given poll (1-based), with the task's id.
    std::function<void(int poll)> during;
};

// Keeps its counters in a shared Probe, because the executor owns and destroys the future while
// the test still reads them.
struct ProbeFuture {
    using Output = vesk_async::Unit;
    std::shared_ptr<Probe> probe;
    vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker&) {
        Probe& p = *probe;
        ++p.polls;
        ++p.depth;
        p.deepest = std::max(p.deepest, p.depth);
        // Lowers the depth on the way out even when during throws, so the count stays right after
        // a failing poll.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{p.depth};
        if (p.during) p.during(p.polls);
        // polls already counts this call, so ready_at 1 finishes on the first poll, and the
        // default 1 << 30 is out of reach for these tests.
        if (p.polls >= p.ready_at) return vesk_async::Unit{};
        return vesk_async::kPending;
    }
    void cleanup() { ++probe->cleanups; }
};

class UiTasks : public TreeTest {
protected:
    std::shared_ptr<Probe> probe(int ready_at = 1 << 30) {
        auto p = std::make_shared<Probe>();
        p->ready_at = ready_at;
        return p;
    }
};

TEST_F(UiTasks, AReadyFutureFinishesInsideTheSpawn) {
    auto p = probe(1);
    const auto id = spawn_ui_task(ProbeFuture{p});
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(p->polls, 1);
    EXPECT_EQ(p->cleanups, 1);
    EXPECT_EQ(pending_task_count(), 0u);
    // The id belongs to a finished task and 77 was never given out; both are ignored.
    present_task(id);
    forget_presentation(id);
    forget_presentation(77);
    EXPECT_EQ(p->polls, 1);
    // The id 1 is not used again after its task ended.
    EXPECT_EQ(spawn_ui_task(ProbeFuture{probe()}), 2u);
}

TEST_F(UiTasks, ANestedWakeIsPolledAgainByTheOuterCall) {
    auto p = probe(3);
    std::uint64_t id = 0;
    // id is captured by reference and is still 0 during the first poll, which happens inside the
    // spawn, so the callback waits for the second poll to act.
    p->during = [&](int poll) {
        if (poll == 2) present_task(id);  // its own id, while being polled
    };
    id = spawn_ui_task(ProbeFuture{p});
    EXPECT_EQ(p->polls, 1);
    present_task(id);
    // One poll in the spawn, one from present_task, and a third because the wake during poll 2 was
    // noted in rewake and picked up by the same outer call.
    EXPECT_EQ(p->polls, 3);
    EXPECT_EQ(p->deepest, 1);  // never re-entered
    EXPECT_EQ(pending_task_count(), 0u);
    EXPECT_TRUE(core_state().present.rewake.borrow()->empty());
}

TEST_F(UiTasks, CancellingInsideItsOwnPollDropsTheTaskWhenThePollReturns) {
    auto p = probe();
    std::uint64_t id = 0;
    p->during = [&](int poll) {
        if (poll == 2) {
            forget_presentation(id);
            EXPECT_EQ(p->cleanups, 0);  // still being polled
        }
    };
    id = spawn_ui_task(ProbeFuture{p});
    present_task(id);
    EXPECT_EQ(p->cleanups, 1);
    EXPECT_EQ(pending_task_count(), 0u);
    // The task is gone, so this wake adds no third poll.
    present_task(id);
    EXPECT_EQ(p->polls, 2);
}

TEST_F(UiTasks, AThrowingPollLeavesNoEntryBehind) {
    auto p = probe();
    std::uint64_t id = 0;
    p->during = [&](int poll) {
        if (poll == 2) {
            // Leaves an entry in rewake that must be cleared along with the task; otherwise it
            // would outlast the id it refers to.
            present_task(id);  // a wake recorded during the failing poll
            throw std::runtime_error("poll failed");
        }
    };
    id = spawn_ui_task(ProbeFuture{p});
    EXPECT_THROW(present_task(id), std::runtime_error);
    EXPECT_EQ(pending_task_count(), 0u);
    EXPECT_TRUE(core_state().present.rewake.borrow()->empty());
    present_task(id);
    EXPECT_EQ(p->polls, 2);
    // Other tasks carry on.
    auto q = probe(2);
    const auto other = spawn_ui_task(ProbeFuture{q});
    present_task(other);
    EXPECT_EQ(q->polls, 2);
}

// A global, as the hook is a plain function pointer without room for state; the test compares
// against the count taken before the shutdown.
int g_recoveries = 0;
void count_recovery() { ++g_recoveries; }

TEST_F(UiTasks, ShutdownDropsEveryTaskAndContainsFailingCleanups) {
    vesk_process::set_panic_recovery_hook(&count_recovery);
    const int recoveries_before = g_recoveries;
    struct FailingCleanup {
        using Output = vesk_async::Unit;
        int* cleanups;
        vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker&) { return vesk_async::kPending; }
        void cleanup() {
            ++*cleanups;
            throw std::runtime_error("cleanup failed");
        }
    };
    int failing = 0;
    auto quiet = probe();
    spawn_ui_task(FailingCleanup{&failing});
    // Spawned between the two failing tasks, to show that a throwing cleanup does not stop the
    // others from being cleaned up.
    spawn_ui_task(ProbeFuture{quiet});
    spawn_ui_task(FailingCleanup{&failing});
    capture_logger().take();
    shutdown_ui_tasks();
    EXPECT_EQ(failing, 2);
    EXPECT_EQ(quiet->cleanups, 1);
    EXPECT_EQ(pending_task_count(), 0u);
    const auto lines = records_for("vesk_core::present");
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, vesk_process::Level::Warn);
        EXPECT_EQ(line.message, "an async task panicked during shutdown; continuing task cleanup");
    }
    EXPECT_EQ(g_recoveries - recoveries_before, 2);
    // Shut down for good: nothing is spawned or polled any more.
    auto late = probe(1);
    // A spawn after shutdown gives 0, which is no task id, and cleans the future up without
    // polling it.
    EXPECT_EQ(spawn_ui_task(ProbeFuture{late}), 0u);
    EXPECT_EQ(late->polls, 0);
    EXPECT_EQ(late->cleanups, 1);
    shutdown_ui_tasks();
}

TEST_F(UiTasks, TheWillTerminatePhaseShutsTheExecutorDown) {
    auto p = probe();
    spawn_ui_task(ProbeFuture{p});
    // Reaches the executor through the lifecycle alone, with no direct call to shutdown_ui_tasks.
    emit_lifecycle(LifecyclePhase::WillTerminate);
    EXPECT_EQ(p->cleanups, 1);
    EXPECT_EQ(spawn_ui_task(ProbeFuture{probe()}), 0u);
}

}  // namespace
}  // namespace vesk_core::testing
