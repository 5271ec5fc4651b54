#pragma once
// Runs style-expression conformance cases: compiles each case's expression
// for its property spec, evaluates it for each input, and compares the
// result with the case's expectations.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk_piece_map_canvas::conformance {

// What this system produces for one case, in the shape of the case's
// "expected" member: {"compiled": {...}, "outputs": [...]}.
nlohmann::json run_case(const nlohmann::json& test);

// Compares an expected member with an actual one: numbers within a small
// tolerance, everything else exactly. Absent when they match; otherwise the
// path and values of the first difference.
std::optional<std::string> find_difference(const nlohmann::json& expected, const nlohmann::json& actual);

// The deepest nesting of arrays and objects in a value (a scalar is 0),
// found without recursing.
std::size_t nesting_depth(const nlohmann::json& value);

// The deepest case the runner takes. The cases nest a dozen levels; copying,
// evaluating and printing a value recurse once per level, so a case nested
// some hundred thousand levels would overflow the stack.
inline constexpr std::size_t kMaxCaseDepth = 1000;

// Why a case cannot be run: not an object, nested deeper than
// kMaxCaseDepth, no "expression" or "expected" member, or an "expected"
// member that is no object. Absent when it can.
std::optional<std::string> malformed_case(const nlohmann::json& test);

// Judges one case: absent when it passes, otherwise why it fails. `listed`
// is the case's entry in the differences list, when it has one: then the case
// passes only when the result differs from the case's expectation exactly as
// the entry's "expected" says (a null member: the system produces none).
std::optional<std::string> judge_case(const nlohmann::json& test, const nlohmann::json* listed);

}  // namespace vesk_piece_map_canvas::conformance
