#pragma once
// JSON helpers of the legacy-syntax converters and the style reader. Both
// walk with an explicit stack, so any nesting the JSON reader accepts is safe.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace vesk_piece_map_canvas::detail {

// Equality of the legacy syntaxes: values of the same kind with equal
// contents, where a number's kind is the one it was written with (the
// integer 1 and the floating 1.0 differ, unlike nlohmann's own ==).
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

// A total order that agrees with json_equal: -1, 0 (json_equal) or 1. Kinds
// order first (by the reader's type tag), then contents: numbers by value,
// strings by bytes, arrays and objects member by member.
int json_compare(const nlohmann::json& a, const nlohmann::json& b);

// Whether a "match" takes the JSON number as a branch label: it takes
// integers up to 2^53 - 1 in magnitude only, and refuses the whole
// expression otherwise.
bool is_match_label_number(const nlohmann::json& number);

// Whether arrays and objects nest more than `limit` levels deep (a scalar
// has depth 0, [] and [1] depth 1).
bool json_deeper_than(const nlohmann::json& json, std::size_t limit);

}  // namespace vesk_piece_map_canvas::detail
