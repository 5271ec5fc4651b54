// The fuzz targets compiled into the replay program: each file's
// LLVMFuzzerTestOneInput under a name of its own, listed by the build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk_fuzz_replay {

struct ReplayTarget {
    const char* name;
    int (*test_one_input)(const std::uint8_t* data, std::size_t size);
};

extern const ReplayTarget kReplayTargets[];
extern const std::size_t kReplayTargetCount;

}  // namespace vesk_fuzz_replay
