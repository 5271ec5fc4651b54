// The task spawner: the seam through which reactive code hands asynchronous
// work to the thread's executor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reactive_test_support.h"
#include "vesk/async/task.h"
#include "vesk/reactive/memo.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::on_fresh_thread;

namespace {

// The co_return makes this a coroutine; the task is complete after its first poll.
vesk_async::Task<void> finishes_at_once() { co_return; }

TEST(TaskSpawner, WithoutOneSpawningIsFatal) {
    // The spawner belongs to the thread's runtime, so a fresh thread is sure to have none
    // installed.
    on_fresh_thread([] {
        EXPECT_EQ(fatal_message([] { (void)Runtime::spawn_task(finishes_at_once()); }),
                  "vesk-reactive: no task spawner installed (backend not started)");
    });
}

TEST(TaskSpawner, EachInstallationReplacesTheLastAndItsHandleComesBack) {
    on_fresh_thread([] {
        std::vector<std::string> spawned;
        std::vector<std::string> cancelled;
        auto spawner = [&](std::string name) {
            // name is captured by value because the factory's parameter is gone by the time the
            // spawner runs. The cancel handle copies it again for the same reason, while both
            // lists are reached by reference and must outlive the handle.
            return [&, name](vesk_async::Task<void> task) -> TaskCancel {
                // Called with the runtime released: it may poll the task and
                // touch reactive values.
                Signal<int> probe(1);
                probe.set(probe.get_untracked() + 1);
                EXPECT_TRUE(task.poll(vesk_async::Waker{}).has_value());
                spawned.push_back(name);
                return [&, name] { cancelled.push_back(name); };
            };
        };
        Runtime::install_task_spawner(spawner("first"));
        Runtime::install_task_spawner(spawner("second"));
        TaskCancel cancel = Runtime::spawn_task(finishes_at_once());
        // Only the second spawner saw the task, and the handle it returned reaches the caller, so
        // cancelling records "second" as well.
        EXPECT_EQ(spawned, std::vector<std::string>{"second"});
        ASSERT_TRUE(cancel);
        cancel();
        EXPECT_EQ(cancelled, std::vector<std::string>{"second"});
    });
}

// A value whose == installs a spawner: a memo's comparer runs while the
// runtime is held.
struct InstallsOnCompare {
    int value;
    friend bool operator==(const InstallsOnCompare& a, const InstallsOnCompare& b) {
        // The install itself fails here, so this spawner is never called and its empty handle
        // never used.
        Runtime::install_task_spawner([](vesk_async::Task<void>) -> TaskCancel { return {}; });
        return a.value == b.value;
    }
};

TEST(TaskSpawner, InstallingWhileTheRuntimeIsHeldIsFatal) {
    on_fresh_thread([] {
        Runtime::install_turn_scheduler([] {});
        Signal<int> source(1);
        Memo<InstallsOnCompare> memo([source] { return InstallsOnCompare{source.get()}; });
        // The first read has no earlier value to compare with, so == does not run yet. After the
        // write, the next read recomputes 2, compares it with the stored 1 under the hold, and the
        // install inside == is fatal.
        EXPECT_EQ(memo.get().value, 1);
        source.set(2);
        EXPECT_EQ(fatal_message([&] { memo.get(); }), "vesk-reactive: already borrowed");
    });
}

}  // namespace
