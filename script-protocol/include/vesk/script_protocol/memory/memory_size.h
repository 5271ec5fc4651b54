#pragma once
// Memory sizes: a byte count given as a plain number or as a human-written
// size such as "500MB", "1G" or "512MiB".
//
// Units compare without regard to ASCII case: none or b = 1; k/kb, m/mb,
// g/gb, t/tb are powers of 1000; kib, mib, gib, tib powers of 1024. A
// fraction is accepted only when the byte count comes out whole, and the
// arithmetic is exact (128 bits), so "0.5KiB" is 512 and "1.5B" is nothing.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/process/result.h"

namespace vesk_script_protocol {

// The refusal of a size text that is no memory size.
inline constexpr std::string_view kMemorySizeTextError =
    "memory size must be a non-negative whole byte count within u64, e.g. 500MB, 1G, or 512MiB";
// The refusal of a size given as neither an unsigned integer nor a text.
inline constexpr std::string_view kMemorySizeKindError =
    "data did not match any variant of untagged enum Input";

// The byte count of a size text, or nothing when the text is no valid size.
std::optional<std::uint64_t> parse_memory_size(std::string_view text);

// A size text read as a step field: the byte count or kMemorySizeTextError.
vesk_process::Result<std::uint64_t, std::string> memory_size_from_text(std::string_view text);

// A size as a JSON value: an integer from 0 to 2^64 - 1 is the count itself,
// a string is read as a size text; anything else is kMemorySizeKindError.
vesk_process::Result<std::uint64_t, std::string> memory_size_from_json(const nlohmann::json& value);

}  // namespace vesk_script_protocol
