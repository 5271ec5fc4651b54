// The memory-profile record, the sampler loop over a clock the test moves,
// and the summary of the clean-exit line.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "vesk/core/memory_profile/memory_profile.h"

namespace vesk_core {
namespace {

// Virtual seconds: the sampler's sleep returns once the test has moved the
// clock past the sleeper's next whole second. Lives for the process, as the
// detached thread may outlast the test.
struct FakeClock {
    std::mutex mutex;
    std::condition_variable changed;
    double now = 0;
    int samples = 0;
    std::vector<std::optional<std::uint64_t>> values;

    // Each sampler thread counts its own seconds from its start, so a
    // thread of an earlier run cannot take a later run's tick.
    static void sleep(void* context) {
        thread_local double next_wake = 1;
        auto* clock = static_cast<FakeClock*>(context);
        std::unique_lock lock(clock->mutex);
        clock->changed.wait(lock, [&] { return clock->now >= next_wake; });
        next_wake += 1;
    }
    static std::optional<std::uint64_t> sample(void* context) {
        auto* clock = static_cast<FakeClock*>(context);
        std::lock_guard lock(clock->mutex);
        const auto value = clock->values.at(static_cast<std::size_t>(clock->samples) % clock->values.size());
        ++clock->samples;
        clock->changed.notify_all();
        return value;
    }
    void advance_to(double seconds) {
        std::lock_guard lock(mutex);
        now = seconds;
        changed.notify_all();
    }
    void wait_for_samples(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return samples >= count; });
    }
    MemorySampler sampler() { return MemorySampler{&FakeClock::sleep, &FakeClock::sample, this}; }
};

class MemoryProfileTest : public ::testing::Test {
protected:
    void SetUp() override { reset_memory_profile(); }
    void TearDown() override { reset_memory_profile(); }
};

TEST_F(MemoryProfileTest, SummaryFoldsTheFinalSampleOnce) {
    restart_memory_profile();
    EXPECT_EQ(memory_profile_summary(std::nullopt),
              "Memory profile: min unknown MB, max unknown MB, avg unknown MB, end unknown MB (0 samples; 1s interval)");
    restart_memory_profile();
    add_memory_sample(10'000'000);
    add_memory_sample(30'000'000);
    EXPECT_EQ(memory_profile_summary(20'000'000),
              "Memory profile: min 10.00 MB, max 30.00 MB, avg 20.00 MB, end 20.00 MB (3 samples; 1s interval)");
    EXPECT_EQ(memory_profile_summary(90'000'000),
              "Memory profile: min 10.00 MB, max 30.00 MB, avg 20.00 MB, end 20.00 MB (3 samples; 1s interval)");
}

TEST_F(MemoryProfileTest, NeverStartedAnswersNothing) {
    EXPECT_EQ(memory_profile_summary(5'000'000), std::nullopt);
    MemorySampler sampler;
    EXPECT_FALSE(memory_sampler_pass(sampler));
}

TEST_F(MemoryProfileTest, AnExitAfterTwoAndAHalfSecondsCountsFourSamples) {
    // Never freed: the sampler thread may outlive the test.
    static FakeClock* const clock = new FakeClock();
    {
        std::lock_guard lock(clock->mutex);
        clock->now = 0;
        clock->samples = 0;
        clock->values = {10'000'000, 20'000'000, 30'000'000};
    }
    start_memory_sampler(clock->sampler());
    start_memory_sampler(clock->sampler());  // started already: no second sample, no second thread
    clock->wait_for_samples(1);
    clock->advance_to(2.5);
    clock->wait_for_samples(3);
    EXPECT_EQ(memory_profile_summary(40'000'000),
              "Memory profile: min 10.00 MB, max 40.00 MB, avg 25.00 MB, end 40.00 MB (4 samples; 1s interval)");
    // Stopped: the thread's next wake-up ends it without a sample.
    clock->advance_to(10);
    EXPECT_EQ(memory_profile_summary(std::nullopt),
              "Memory profile: min 10.00 MB, max 40.00 MB, avg 25.00 MB, end 40.00 MB (4 samples; 1s interval)");
    std::lock_guard lock(clock->mutex);
    EXPECT_EQ(clock->samples, 3);
}

TEST_F(MemoryProfileTest, AFailedLastSampleMakesTheEndUnknown) {
    restart_memory_profile();
    add_memory_sample(10'000'000);
    FakeClock clock;
    clock.values = {std::nullopt};
    EXPECT_TRUE(memory_sampler_pass(clock.sampler()));
    EXPECT_EQ(memory_profile_summary(std::nullopt),
              "Memory profile: min 10.00 MB, max 10.00 MB, avg 10.00 MB, end unknown MB (1 samples; 1s interval)");
    EXPECT_FALSE(memory_sampler_pass(clock.sampler()));
}

TEST_F(MemoryProfileTest, AFailedFirstSampleCountsNothing) {
    FakeClock clock;
    clock.values = {std::nullopt};
    // Not started yet, so no thread outlives `clock`: stop it before it wakes.
    start_memory_sampler(MemorySampler{[](void*) {}, &FakeClock::sample, &clock});
    EXPECT_EQ(memory_profile_summary(std::nullopt),
              "Memory profile: min unknown MB, max unknown MB, avg unknown MB, end unknown MB (0 samples; 1s interval)");
}

}  // namespace
}  // namespace vesk_core
