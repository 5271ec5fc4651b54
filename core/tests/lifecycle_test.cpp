// Lifecycle dispatch over the mock toolkit, and the clean-exit line and
// resident-size reading with their inputs given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_test_support.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/main_tasks.h"
#include "vesk/core/memory_profile/memory_profile.h"
#include "vesk/process/fatal.h"

namespace vesk_core::testing {
namespace {

using Phase = LifecyclePhase;

// Registers handlers with on_lifecycle and fires phases in two ways: directly through
// emit_lifecycle, or as backend events through event_sink with kAppTarget. The tests observe the
// result through counters, recorded strings and the captured log records.
class Lifecycle : public TreeTest {};

TEST_F(Lifecycle, HandlersRunInOrderInOneBatchAndAFailureIsContained) {
    std::vector<std::string> ran;
    int batches = 0;
    int recoveries = 0;
    // Keeps the installed batch function so that the wrapper can count calls and still run the
    // body. The wrapper holds the local by reference, so it must not be called after this test
    // returns.
    auto batch = core_state().reactive.batch;
    core_state().reactive.batch = [&](const std::function<void()>& body) {
        ++batches;
        batch(body);
    };
    core_state().reactive.recover_after_panic = [&] { ++recoveries; };
    // Handlers stay registered after they run. This one therefore adds another "late" handler on
    // each dispatch, yet the second dispatch runs only the one added during the first.
    on_lifecycle(Phase::DidLaunch, [&] {
        ran.push_back("first");
        // Registered during the dispatch: waits for the next one.
        on_lifecycle(Phase::DidLaunch, [&] { ran.push_back("late"); });
    });
    on_lifecycle(Phase::DidLaunch, [&] {
        ran.push_back("failing");
        vesk_process::fatal("boom");
    });
    on_lifecycle(Phase::DidLaunch, [&] { ran.push_back("third"); });
    on_lifecycle(Phase::WillLaunch, [&] { ran.push_back("other phase"); });

    emit_lifecycle(Phase::DidLaunch);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "failing", "third"}));
    // All three handlers share one batch, and the failing one triggers one recovery without
    // stopping the third.
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(recoveries, 1);
    const auto warnings = records_for("vesk_core::lifecycle");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "an on_lifecycle(DidLaunch) handler panicked and was contained — the app continues.");

    ran.clear();
    emit_lifecycle(Phase::DidLaunch);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "failing", "third", "late"}));
    emit_lifecycle(Phase::DidReceiveMemoryWarning);  // no handlers: no batch
    EXPECT_EQ(batches, 2);
}

TEST_F(Lifecycle, PhasesReportedByTheBackendReachTheHandlers) {
    std::vector<int> ran;
    on_lifecycle(Phase::DidBecomeActive, [&] { ran.push_back(2); });
    on_lifecycle(Phase::WillResignActive, [&] { ran.push_back(3); });
    event_sink(kAppTarget, NodeEvent(event::LifecyclePhase{Phase::WillResignActive}));
    event_sink(kAppTarget, NodeEvent(event::LifecyclePhase{Phase::DidBecomeActive}));
    event_sink(kAppTarget, NodeEvent(event::LifecyclePhase{static_cast<Phase>(200)}));  // no such phase
    // The order is that of the events, not of registration, and phase 200 adds nothing.
    EXPECT_EQ(ran, (std::vector<int>{3, 2}));
}

TEST_F(Lifecycle, WillTerminateTwiceShutsDownAndDispatchesOnce) {
    int ran = 0;
    on_lifecycle(Phase::WillTerminate, [&] { ++ran; });
    // A task that stays pending and ignores its waker, so it cannot finish by itself. The count
    // can drop from 1 to 0 only because termination discards it.
    struct Never {
        using Output = vesk_async::Unit;
        vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker&) { return vesk_async::kPending; }
    };
    spawn_ui_task(Never{});
    ASSERT_EQ(pending_task_count(), 1u);
    emit_lifecycle(Phase::WillTerminate);
    EXPECT_EQ(pending_task_count(), 0u);
    // The backend reports its own shutdown as WillTerminate too.
    event_sink(kAppTarget, NodeEvent(event::LifecyclePhase{Phase::WillTerminate}));
    EXPECT_EQ(ran, 1);
}

TEST_F(Lifecycle, BackgroundPausesFramesAndBecomingActiveResumesThem) {
    int requests = 0;
    // Counts frame requests and drops the tick handler, so no frame is delivered and the callback
    // added below does not run. The returned handle has nothing to cancel.
    set_frame_request_hook([&](NodeId, TickHandler) {
        ++requests;
        return CancelHandle([] {});
    });
    const NodeId node = root();
    emit_lifecycle(Phase::DidEnterBackground);
    // Adding a callback in the background is accepted but requests no frame. The request is made
    // when the app becomes active, which is why the count moves from 0 to 1 only then.
    add_node_frame_callback(node, [](const FrameInfo&) { return false; });
    EXPECT_EQ(requests, 0);
    emit_lifecycle(Phase::DidBecomeActive);
    EXPECT_EQ(requests, 1);
}

TEST_F(Lifecycle, UndeliveredPhasesAreWarnedAboutOncePerPhase) {
    on_lifecycle(Phase::DidEnterBackground, [] {});
    on_lifecycle(Phase::DidEnterBackground, [] {});
    on_lifecycle(Phase::DidLaunch, [] {});
    // Two handlers for the same phase and two calls still give a single warning. DidLaunch has a
    // handler as well but adds none.
    warn_undelivered_lifecycle();
    warn_undelivered_lifecycle();
    const auto warnings = records_for("vesk_core::lifecycle");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message,
              "an `on_lifecycle(DidEnterBackground)` handler was registered, but this backend never delivers that "
              "phase, so it will not run. Guard it with `vesk::lifecycle_supported(..)` or a "
              "`vesk::require_lifecycle!(..)` compile-time check (docs/lifecycle.md).");
}

TEST(LifecycleSupport, WithAndWithoutATree) {
    // Clears the core state so that no tree is installed while support is queried. In that state
    // phases 4, 5 and 6 are the unsupported ones.
    reset_core_state();
    for (std::uint8_t n = 0; n < kLifecyclePhaseCount; ++n) {
        // The cast to int makes a failure print the phase as a number, since a std::uint8_t would
        // be streamed as a character.
        EXPECT_EQ(lifecycle_supported(static_cast<Phase>(n)), n < 4 || n > 6) << int(n);
    }
    reset_core_state();
}

TEST(CleanExitLine, IsWrittenFromItsValues) {
    CleanExitValues travel;
    travel.has_record = true;
    travel.name = "Travel";
    travel.version = "0.2.0";
    // The fraction is cut off, not rounded: 65.9 seconds is shown as 00:01:05.
    travel.elapsed_seconds = 65.9;
    // The second field counts resident pages: 20375 * 4096 = 83,456,000 bytes. The line uses
    // decimal megabytes with two places, giving 83.46 MB.
    travel.resident_bytes = resident_bytes_from_statm("61000 20375 3000 12 0 9000 0\n", 4096);  // 83,456,000
    ASSERT_EQ(travel.resident_bytes, 83'456'000u);
    EXPECT_EQ(format_clean_exit_line(travel),
              "Clean exit for Travel v0.2.0 (release) after 00:01:05. Memory usage: 83.46 MB");

    // One row of inputs with the whole line expected from them. An optional left as nullopt means
    // the value is not available: a missing version falls back to env_version, missing bytes print
    // as unknown, and a missing summary adds no text.
    struct Case {
        const char* what;
        bool has_record;
        const char* name;
        std::optional<std::string> version;
        std::optional<std::string> env_version;
        double seconds;
        std::optional<std::uint64_t> bytes;
        std::optional<std::string> summary;
        const char* expected;
    };
    // Times are split into hours, minutes and seconds: 187 is 3 * 60 + 7, shown as 00:03:07, and
    // 97,200 is 27 * 3600, shown as 27:00:00. Without a record the elapsed time is reported as
    // unknown, even though the row supplies 0.
    const Case cases[] = {
        {"version from the environment", true, "Travel", std::nullopt, "3.1", 187, 1'000'000, std::nullopt,
         "Clean exit for Travel v3.1 (release) after 00:03:07. Memory usage: 1.00 MB"},
        {"an empty configured version hides it", true, "Travel", "", "3.1", 0, 0, std::nullopt,
         "Clean exit for Travel (release) after 00:00:00. Memory usage: 0.00 MB"},
        {"empty environment version", true, "Travel", std::nullopt, "", 0, 0, std::nullopt,
         "Clean exit for Travel (release) after 00:00:00. Memory usage: 0.00 MB"},
        {"hours are not wrapped", true, "Travel", std::nullopt, std::nullopt, 97'200, std::nullopt, std::nullopt,
         "Clean exit for Travel (release) after 27:00:00. Memory usage: unknown"},
        {"empty name", true, "", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt,
         "Clean exit for the app (release) after 00:00:01. Memory usage: unknown"},
        {"no record", false, "", std::nullopt, "4.0", 0, 2'500'000, std::nullopt,
         "Clean exit for the app v4.0 (release) after an unknown time. Memory usage: 2.50 MB"},
        {"with the memory profile", true, "Travel", "1", std::nullopt, 2, 5'000'000, "Memory profile: x",
         "Clean exit for Travel v1 (release) after 00:00:02. Memory usage: 5.00 MB. Memory profile: x"},
    };
    for (const Case& c : cases) {
        // A new value per row keeps settings from leaking into the next case.
        CleanExitValues v;
        v.has_record = c.has_record;
        v.name = c.name;
        v.version = c.version;
        v.env_version = c.env_version;
        v.elapsed_seconds = c.seconds;
        v.resident_bytes = c.bytes;
        v.profile_summary = c.summary;
        EXPECT_EQ(format_clean_exit_line(v), c.expected) << c.what;
    }
#ifdef __OPTIMIZE__
    // GCC and Clang define __OPTIMIZE__ only when optimising, so unoptimised builds skip this
    // check.
    EXPECT_EQ(build_profile_name(), "release");
#endif
}

TEST(ResidentMemory, StatmFixtures) {
    struct Case {
        const char* statm;
        std::optional<std::uint64_t> expected;
    };
    // Only the second field decides the result. It may follow spaces or a tab and carry a plus
    // sign, but a bare sign, a minus, trailing letters or a missing field gives nullopt.
    // 18446744073709551616 is 2^64 and does not fit in 64 bits; one less fits, but not after
    // multiplying by 4096.
    const Case cases[] = {
        {"1000 250 30 5 0 100 0\n", 250u * 4096u},
        {"1000\t+250\n", 250u * 4096u},
        {"  1000   0  ", 0u},
        {"1000 + 30", std::nullopt},
        {"1000 -250 30", std::nullopt},
        {"1000 abc 30", std::nullopt},
        {"1000 25x 30", std::nullopt},
        {"1000", std::nullopt},
        {"", std::nullopt},
        {"1000 18446744073709551616 0", std::nullopt},
        {"1000 18446744073709551615 0", std::nullopt},  // the bytes overflow
    };
    // The page size is passed in, so the results do not depend on the machine running the test.
    for (const Case& c : cases) EXPECT_EQ(resident_bytes_from_statm(c.statm, 4096), c.expected) << c.statm;
    // Reads the live test process, whose size varies, so only presence and a positive value can be
    // checked.
    const auto own = resident_memory_bytes();
    ASSERT_TRUE(own.has_value());
    EXPECT_GT(*own, 0u);
}

}  // namespace
}  // namespace vesk_core::testing
