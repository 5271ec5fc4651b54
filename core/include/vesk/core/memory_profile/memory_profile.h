#pragma once
// The memory-profile sampler: with VESK_MEMORY_PROFILE exactly "1" the
// process samples its resident memory once a second on a detached thread of
// its own, and the clean-exit line reports the minimum, maximum, average
// and last sample.
//
// The thread is never joined and may still run while statics are being
// destroyed at exit, so the record and its lock are allocated once and
// never freed. One pass of the loop allocates nothing: the measurement reads
// /proc/self/statm into a fixed buffer.

#include <cstdint>
#include <optional>
#include <string>

namespace vesk_core {

// Starts the sampler when VESK_MEMORY_PROFILE is exactly "1"; a second call
// does nothing.
void start_memory_profile();

// What the sampler thread uses between samples and to measure; tests give
// their own. Both are plain functions with a context, so a pass copies
// nothing.
struct MemorySampler {
    void (*sleep)(void* context) = nullptr;   // default: one second
    std::optional<std::uint64_t> (*sample)(void* context) = nullptr;  // default: resident_memory_bytes
    void* context = nullptr;
};
// Starts sampling with `sampler` whatever the environment says, unless
// sampling has started already: the first sample under the lock, then the
// thread.
void start_memory_sampler(MemorySampler sampler);

// One pass of the sampler loop after its sleep: false once the profile is
// stopped or was never started (the thread then ends). Allocates nothing.
bool memory_sampler_pass(const MemorySampler& sampler);

// For tests: back to "never started"; a sampler thread still sleeping ends
// at its next wake-up without touching the new record.
void reset_memory_profile();
// For tests: started, with no sample and no thread.
void restart_memory_profile();
// Folds one sample in as a pass of the loop would.
void add_memory_sample(std::uint64_t resident_bytes);

// "Memory profile: min {} MB, max {} MB, avg {} MB, end {} MB ({} samples;
// 1s interval)", or none when sampling never started. The first call takes
// `final_sample` as the last sample and stops the sampler; later calls
// answer the same figures.
std::optional<std::string> memory_profile_summary(std::optional<std::uint64_t> final_sample);

}  // namespace vesk_core
