// The per-thread core record: what a fresh record routes, the toolbar
// targets of presented windows, and the record's end with its thread.
#include <gtest/gtest.h>

#include <thread>

#include "tree_test_support.h"
#include "vesk/core/lifecycle/lifecycle.h"

namespace vesk_core::testing {
namespace {

// Checks the record behind core_state(): it routes events from the start, pairs toolbar targets
// with windows and ends with its thread. The first two tests use the TreeTest fixture, while the
// last starts its own thread, because the end of a record can only be seen when a thread ends.
class CoreStateRecord : public TreeTest {};

TEST_F(CoreStateRecord, AFreshRecordRoutesLifecyclePhasesAndTheTheme) {
    EXPECT_TRUE(core_state().services.lifecycle);
    EXPECT_TRUE(core_state().services.refresh_theme);
    int ran = 0;
    on_lifecycle(LifecyclePhase::DidBecomeActive, [&] { ++ran; });
    // Delivered before post_event returns, so the count can be read right after it.
    post_event(kAppTarget, NodeEvent(event::LifecyclePhase{LifecyclePhase::DidBecomeActive}));
    EXPECT_EQ(ran, 1);
}

TEST_F(CoreStateRecord, ToolbarTargetsArePairedByWindowAndForgottenWithTheirNodes) {
    const NodeId window{50, 1}, other_window{51, 1}, a{52, 1};
    const NodeId target = label("target");
    record_toolbar_target(window, a);
    record_toolbar_target(window, target);  // replaces the first pair
    record_toolbar_target(other_window, target);
    EXPECT_EQ(toolbar_target_of(window), target);
    // Three calls leave two pairs, since each window has at most one target.
    EXPECT_EQ(core_state().environment.borrow()->toolbar_targets.size(), 2u);
    forget_toolbar_target(other_window);
    EXPECT_EQ(toolbar_target_of(other_window), std::nullopt);
    EXPECT_EQ(toolbar_target_of(window), target);
    tree().remove_node(target);  // the tree forgets a node that goes
    EXPECT_EQ(toolbar_target_of(window), std::nullopt);
}

// Destroyed after the thread's core record, because it was made before it.
struct LateUse {
    bool* record_gone = nullptr;
    bool* callback_ran = nullptr;
    bool* callback_released = nullptr;
    ~LateUse() {
        // The pointers stay null until the thread body sets them.
        if (!record_gone) return;
        *record_gone = core_state_destroyed() && try_core_state() == nullptr;
        struct Release {
            bool* released;
            ~Release() { *released = true; }
        };
        // The callback holds the last reference once this function returns, so the flag tells
        // whether the callback was dropped or kept somewhere.
        auto release = std::make_shared<Release>(Release{callback_released});
        // With the record gone there is no queue to post to: the callback must be dropped without
        // running, and its captures released.
        run_or_post_callback([release, ran = callback_ran] { *ran = true; });
    }
};

TEST(CoreStateLife, AfterTheThreadEndsTheRecordIsNeverRebuilt) {
    bool fresh = false, same = false, record_gone = false, callback_ran = false, callback_released = false;
    std::thread thread([&] {
        // Has to come before the first core_state() call. Thread-local objects are destroyed in
        // reverse order, so swapping the two would run this destructor while the record still
        // exists.
        thread_local LateUse late;
        late.record_gone = &record_gone;
        late.callback_ran = &callback_ran;
        late.callback_released = &callback_released;
        fresh = !core_state_destroyed();
        same = &core_state() == &core_state();
    });
    // The thread's thread-local destructors have finished when join returns, so the flags they set
    // can be read without a lock.
    thread.join();
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(same);
    EXPECT_TRUE(record_gone);
    EXPECT_FALSE(callback_ran);
    EXPECT_TRUE(callback_released);
}

}  // namespace
}  // namespace vesk_core::testing
