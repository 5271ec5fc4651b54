/*
 * Tracks the lowest, highest, average and last resident memory of the process in one record shared
 * under a lock. start_memory_sampler takes a first sample and detaches a thread that sleeps and
 * calls pass in turn until pass says the run is over. memory_profile_summary adds a final sample,
 * stops the record and formats it. started stays set after that, so a new start does nothing until
 * reset_memory_profile clears the record.
 */
#include "vesk/core/memory_profile/memory_profile.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/process/log.h"

namespace vesk_core {
namespace {

constexpr const char* kTarget = "vesk_core::lifecycle";

struct MemoryProfile {
    bool started = false;
    std::optional<std::uint64_t> min;
    std::optional<std::uint64_t> max;
    std::optional<std::uint64_t> last;
    // 128 bits hold the sum of as many 64-bit samples as count can number, so it cannot overflow.
    unsigned __int128 sum = 0;
    std::uint64_t count = 0;
    bool stopped = false;
};

struct SharedProfile {
    std::mutex lock;
    MemoryProfile record;
    // Bumped by every start and reset, so a thread of an earlier run ends
    // instead of sampling into the record of a later one.
    std::uint64_t run = 0;
};

// Allocated once, never freed: the detached thread may wake after static
// destruction has begun, and must still find its lock.
SharedProfile& shared_profile() {
    static SharedProfile* const shared = new SharedProfile();
    return *shared;
}

void fold(MemoryProfile& record, std::optional<std::uint64_t> sample) {
    // A failed measurement still becomes `last`, so the end can read "unknown" while min, max, sum
    // and count stay as they were.
    record.last = sample;
    if (!sample) return;
    ++record.count;
    record.sum += *sample;
    if (!record.min || *record.min > *sample) record.min = sample;
    if (!record.max || *record.max < *sample) record.max = sample;
}

void sleep_one_second(void*) { std::this_thread::sleep_for(std::chrono::seconds(1)); }
std::optional<std::uint64_t> measure_resident(void*) { return resident_memory_bytes(); }

MemorySampler with_defaults(MemorySampler sampler) {
    if (!sampler.sleep) sampler.sleep = &sleep_one_second;
    if (!sampler.sample) sampler.sample = &measure_resident;
    return sampler;
}

// One pass; `run` none accepts any run (the benchmark's direct pass).
bool pass(const MemorySampler& sampler, std::optional<std::uint64_t> run) {
    SharedProfile& shared = shared_profile();
    std::lock_guard guard(shared.lock);
    if (run && *run != shared.run) return false;
    if (!shared.record.started || shared.record.stopped) return false;
    // Samples under the lock, which is not recursive, so a sampler must not call back into the
    // functions here that take it.
    fold(shared.record, sampler.sample(sampler.context));
    return true;
}

void sampler_loop(MemorySampler sampler, std::uint64_t run) {
    // A thread's body lets nothing escape.
    try {
        // Sleeps first because the start has already sampled. The sleep is outside the lock, and a
        // stopped or reset run ends only at the next pass, so sampler.context must stay valid
        // until then.
        do {
            sampler.sleep(sampler.context);
        } while (pass(sampler, run));
    } catch (const std::exception& error) {
        VESK_WARN(kTarget, "the memory-profile sampler stopped: {}", error.what());
    }
}

std::string megabytes(std::optional<std::uint64_t> bytes) {
    if (!bytes) return "unknown";
    // Decimal megabytes: 52428800 bytes print as 52.43.
    return fmt::format("{:.2f}", static_cast<double>(*bytes) / 1'000'000.0);
}

}  // namespace

void start_memory_profile() {
    const char* flag = std::getenv("VESK_MEMORY_PROFILE");
    if (flag == nullptr || std::string_view(flag) != "1") return;
    start_memory_sampler(MemorySampler{});
}

void start_memory_sampler(MemorySampler requested) {
    const MemorySampler sampler = with_defaults(requested);
    SharedProfile& shared = shared_profile();
    std::lock_guard guard(shared.lock);
    if (shared.record.started) return;
    shared.record = MemoryProfile{};
    // Taken before started is set, so a sample that throws leaves the profile unstarted and a
    // later start possible.
    fold(shared.record, sampler.sample(sampler.context));
    shared.record.started = true;
    const std::uint64_t run = ++shared.run;
    try {
        std::thread(sampler_loop, sampler, run).detach();
    } catch (const std::system_error& error) {
        // The first sample stands; the summary still reports it.
        VESK_WARN(kTarget, "the memory-profile sampler thread did not start: {}", error.what());
    }
}

bool memory_sampler_pass(const MemorySampler& sampler) { return pass(with_defaults(sampler), std::nullopt); }

void reset_memory_profile() {
    SharedProfile& shared = shared_profile();
    std::lock_guard guard(shared.lock);
    shared.record = MemoryProfile{};
    ++shared.run;
}

// Begins an empty record with no first sample and no thread; samples then come from
// memory_sampler_pass or add_memory_sample. The new run number ends a thread left from before.
void restart_memory_profile() {
    SharedProfile& shared = shared_profile();
    std::lock_guard guard(shared.lock);
    shared.record = MemoryProfile{};
    shared.record.started = true;
    ++shared.run;
}

void add_memory_sample(std::uint64_t resident_bytes) {
    SharedProfile& shared = shared_profile();
    std::lock_guard guard(shared.lock);
    if (shared.record.started && !shared.record.stopped) fold(shared.record, resident_bytes);
}

std::optional<std::string> memory_profile_summary(std::optional<std::uint64_t> final_sample) {
    MemoryProfile record;
    {
        SharedProfile& shared = shared_profile();
        std::lock_guard guard(shared.lock);
        if (!shared.record.started) return std::nullopt;
        if (!shared.record.stopped) {
            // Only the first summary folds its sample; later calls report the same figures.
            // Setting stopped also ends the sampler thread at its next pass.
            fold(shared.record, final_sample);
            shared.record.stopped = true;
        }
        record = shared.record;
    }
    std::optional<std::uint64_t> average;
    // With no successful sample the average stays none, which avoids a division by zero.
    if (record.count > 0) average = static_cast<std::uint64_t>(record.sum / record.count);
    return fmt::format("Memory profile: min {} MB, max {} MB, avg {} MB, end {} MB ({} samples; 1s interval)",
                       megabytes(record.min), megabytes(record.max), megabytes(average), megabytes(record.last),
                       record.count);
}

}  // namespace vesk_core
