// The hop over the launched mock: attempts, retries, stalls, ids.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hop_server_support.h"
#include "vesk/reactive/poster.h"
#include "vesk/script/hop.h"

namespace vesk_script::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checks how a step is handed to the loop's thread, retried, and answered to the thread that
// called. Most tests give detail::run_step_on_ui_thread_with a lambda in place of the real step
// code, then compare the answer with the attempts or ids the lambda recorded. They need the loop
// already running and must themselves run on another thread, because each call blocks until it has
// its answer.
Step step_of(const char* json) { return Step::from_json_text(json).value(); }

// Makes no call of its own: main stored this answer and its duration before the launch, a state
// that cannot be brought back once the loop runs.
TEST(Hop, BeforeTheLoopStartsTheAppIsStillStarting) {
    const Response& answer = before_launch().answer;
    EXPECT_EQ(answer.error, std::string(kStillStartingNoLoop));
    EXPECT_TRUE(answer.retryable);
    EXPECT_FALSE(answer.fast_animations.has_value());
    // Retried until the step's timeout of 0.25 s.
    EXPECT_GE(before_launch().elapsed, 250ms);
}

TEST(Hop, OneAttemptWhenTheConditionHolds) {
    std::atomic<int> attempts{0};
    // The two numbers are seconds: first the step's timeout, which bounds the retries, then the
    // stall limit, which bounds the wait for the loop to respond.
    const Response answer = detail::run_step_on_ui_thread_with(step_of(R"({"op":"tap","id":"a"})"), 5, 5,
                                                               [&](Step, std::uint32_t) {
                                                                   ++attempts;
                                                                   return Response::success();
                                                               });
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(attempts.load(), 1);
}

TEST(Hop, RetriesKeepTheirIdAndCallsTakeConsecutiveIds) {
    std::vector<std::uint32_t> ids;  // written on the loop's thread, read after the call
    std::mutex mutex;
    // Both calls share this runner and its list. The first call fails at sizes 1 and 2 and
    // succeeds at 3; the second finds size 4 and succeeds on its first attempt.
    auto runner = [&](Step step, std::uint32_t id) {
        std::lock_guard lock(mutex);
        ids.push_back(id);
        EXPECT_EQ(step.op_name(), "tap");
        return ids.size() < 3 ? Response::failure("not yet", true) : Response::success();
    };
    EXPECT_TRUE(detail::run_step_on_ui_thread_with(step_of(R"({"op":"tap","id":"a"})"), 5, 5, runner).ok);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[1], ids[2]);
    EXPECT_TRUE(detail::run_step_on_ui_thread_with(step_of(R"({"op":"tap","id":"a"})"), 5, 5, runner).ok);
    ASSERT_EQ(ids.size(), 4u);
    // An id belongs to a call, not to an attempt: if the first call's three attempts got 7, this
    // one gets 8. The exact step of one holds only while no other call takes an id in between.
    EXPECT_EQ(ids[3], ids[0] + 1);
}

TEST(Hop, ARetryableFailureIsReturnedAsItWasAtTheDeadline) {
    std::atomic<int> attempts{0};
    const auto started = Clock::now();
    const Response answer = detail::run_step_on_ui_thread_with(step_of(R"({"op":"tap","id":"a"})"), 0.3, 5,
                                                               [&](Step, std::uint32_t) {
                                                                   ++attempts;
                                                                   Response r = Response::failure("still coming", true);
                                                                   // Numbers each failure, so the check on data below
                                                                   // can tell that the last attempt's response came
                                                                   // back and not an earlier one.
                                                                   r.data = attempts.load();
                                                                   return r;
                                                               });
    EXPECT_GE(Clock::now() - started, 300ms);
    EXPECT_EQ(answer.error, std::string("still coming"));
    EXPECT_EQ(answer.data, nlohmann::json(attempts.load()));
    // Only a lower bound, since the number of retries that fit into 0.3 s depends on timing.
    EXPECT_GE(attempts.load(), 2);
    // A not-retryable failure ends the call at once.
    attempts = 0;
    EXPECT_EQ(detail::run_step_on_ui_thread_with(step_of(R"({"op":"tap","id":"a"})"), 5, 5,
                                                 [&](Step, std::uint32_t) {
                                                     ++attempts;
                                                     return Response::failure("no", false);
                                                 }),
              Response::failure("no", false));
    EXPECT_EQ(attempts.load(), 1);
}

TEST(Hop, AClientThatHungUpEndsTheRetriesButNotTheFirstAttempt) {
    struct Case {
        const char* name;
        int gone_after;      // waits answered "still there" before the hang-up
        bool attempt_succeeds;
        int attempts;        // attempts the call makes
        bool hung_up;        // whether it ends with the hang-up
    };
    const Case cases[] = {
        {"gone before the first retry", 0, false, 1, true},
        {"gone after two retries", 2, false, 3, true},
        {"gone, but the first attempt holds", 0, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> attempts{0};
        int waits = 0;
        // Stands in for the pause between attempts and returns true once the client is gone. With
        // gone_after 2 the waits numbered 0 and 1 return false and the third returns true, so
        // three attempts have run by then.
        const ClientWait client = [&](std::chrono::milliseconds pause) {
            EXPECT_EQ(pause, 100ms);
            return waits++ >= c.gone_after;
        };
        const auto started = Clock::now();
        const Response answer = detail::run_step_on_ui_thread_with(
            step_of(R"({"op":"wait_for","id":"a"})"), 600, 600,
            [&](Step, std::uint32_t) {
                ++attempts;
                return c.attempt_succeeds ? Response::success() : Response::failure("not visible", true);
            },
            client);
        // With both limits at 600 s, ending this soon can only come from the hang-up or from a
        // success, not from a timeout.
        EXPECT_LT(Clock::now() - started, 5s);
        EXPECT_EQ(attempts.load(), c.attempts);
        if (c.hung_up) {
            // The hang-up replaces the attempt's own "not visible" failure and is not retryable.
            EXPECT_EQ(answer, Response::failure(kClientHungUp, false));
        } else {
            EXPECT_TRUE(answer.ok);
        }
    }
}

TEST(Hop, AStalledLoopIsReportedAndTheCancelledJobNeverRuns) {
    std::atomic<bool> released{false};
    // Occupies the loop's thread until released is set. The job refers to a local, so the checks
    // before the release are EXPECTs: an ASSERT could return early and leave the loop spinning on
    // a dead variable.
    vesk_reactive::post_main([&] {
        while (!released.load()) std::this_thread::sleep_for(5ms);
    });
    std::atomic<bool> ran{false};
    const auto started = Clock::now();
    const Response answer = detail::run_step_on_ui_thread_with(step_of(R"({"op":"tap","id":"a"})"), 0.2, 0.2,
                                                               [&](Step, std::uint32_t) {
                                                                   ran = true;
                                                                   return Response::success();
                                                               });
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_TRUE(answer.main_thread_stalled);
    EXPECT_FALSE(answer.retryable);
    EXPECT_EQ(answer.error, stall_message(0.2));
    released = true;
    // The loop is free again: a later job runs, the cancelled one did not.
    EXPECT_TRUE(detail::run_step_on_ui_thread_with(step_of(R"({"op":"pause","secs":0})"), 5, 5, nullptr).ok);
    // Means something only after the later job has completed; while the loop was still blocked,
    // ran would be false in any case.
    EXPECT_FALSE(ran.load());
}

TEST(Hop, AStepThatThrowsReadsAsAStallAtOnce) {
    const auto started = Clock::now();
    const Response answer = detail::run_step_on_ui_thread_with(
        step_of(R"({"op":"tap","id":"a"})"), 5, 20,
        [](Step, std::uint32_t) -> Response { throw std::runtime_error("the arm broke"); });
    // Well under the 20 s stall limit, so the exception itself ended the call, although the
    // message still quotes the full limit.
    EXPECT_LT(Clock::now() - started, 5s);
    EXPECT_TRUE(answer.main_thread_stalled);
    EXPECT_EQ(answer.error, stall_message(20));
}

TEST(Hop, RunStepAnswersWithTheMotionFlag) {
    const Response pause = run_step_on_ui_thread(step_of(R"({"op":"pause","secs":1})"));
    EXPECT_TRUE(pause.ok);
    // Only the flag's presence is checked, as its value may be either; the answer from before the
    // launch has none.
    EXPECT_TRUE(pause.fast_animations.has_value());
    const Response usage = run_step_on_ui_thread(step_of(R"({"op":"memory_usage"})"));
    EXPECT_TRUE(usage.ok);
    // An ASSERT, because the next line dereferences data.
    ASSERT_TRUE(usage.data);
    EXPECT_GT((*usage.data)["bytes"].get<std::uint64_t>(), 0u);
    // The step also logs its result, which is seen here because main installed the recording
    // logger before the launch.
    EXPECT_FALSE(logger().matching("vesk_script::memory", "Memory usage: ").empty());
}

}  // namespace
}  // namespace vesk_script::testing
