#pragma once
// The op table as data: for every op its wire name, its variant name and its
// fields in declaration order, with each field's kind, presence and default.
//
// This is a read-only view of the one table the step reader and writer are
// built from; tools and tests walk it instead of restating the vocabulary.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk_script_protocol {

// How a field is read and written. The comments name the expected word of a
// wrong-kind refusal.
enum class FieldKind : std::uint8_t {
    Text,        // "a string"
    Number,      // "f64"; integers are taken as their nearest double
    Byte,        // "u8"
    Count,       // "u32"
    Unsigned,    // "u64"
    Index,       // "usize" (64 bits)
    Signed,      // "i64"
    Flag,        // "a boolean"
    Texts,       // "a sequence" of "a string"
    Point,       // "an array of length 2" of "f64"
    Points,      // "a sequence" of points
    Args,        // "a map"
    Json,        // anything, null included
    MemorySize,  // an unsigned integer or a memory-size text
    DialogMode,  // "string or map"
    ShotPolicy,  // "string or map"
};

enum class Presence : std::uint8_t {
    Required,   // absent: "missing field"
    Optional,   // absent or null: holds nothing
    Defaulted,  // absent: the default; null is refused like any wrong kind
};

// The exceptions to "a field that holds nothing is written as null".
enum class Omission : std::uint8_t {
    Never,
    WhenNone,   // left out when it holds nothing
    WhenFalse,  // a flag left out when false
};

struct FieldInfo {
    std::string_view name;
    FieldKind kind;
    Presence presence;
    Omission omission;
    // The value a defaulted field takes, in its written form; null for the
    // other presences.
    nlohmann::json default_value;
};

struct OpInfo {
    std::size_t index;
    std::string_view name;     // "tap"
    std::string_view variant;  // "Tap"
    std::vector<FieldInfo> fields;
};

// All 69 ops in table order; built once, shared, never modified.
std::span<const OpInfo> step_op_table();

}  // namespace vesk_script_protocol
