#pragma once
// The memory_usage step: one reading of the resident set, optionally
// judged against a limit.

#include <cstdint>
#include <optional>

#include "vesk/script_protocol/response.h"

namespace vesk_script {

inline constexpr const char* kMemoryMetric = "resident_set";

// The answer for a reading of `reading` bytes (nothing when it could not be
// taken) against `limit`; a reading equal to the limit passes.
vesk_script_protocol::Response memory_usage_response(std::optional<std::uint64_t> reading,
                                                     std::optional<std::uint64_t> limit);

// Takes a reading of this process, logs the message under
// "vesk_script::memory" at info and answers memory_usage_response.
vesk_script_protocol::Response memory_usage_step(std::optional<std::uint64_t> limit);

}  // namespace vesk_script
