#pragma once
// The protocol's own compact JSON writer, used for every response line.
//
// Unlike nlohmann's dump() it writes floating-point numbers in the shortest
// form that reads back to the same value with a whole number keeping ".0"
// ("2.0"), non-finite numbers as null, and it never throws: a byte sequence
// that is not UTF-8 is written as U+FFFD, so every line is valid JSON.
// Objects are written in the order of their keys (ascending bytes), as
// nlohmann::json keeps them.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/process/result.h"

namespace vesk_script_protocol {

// Appends `text` as a JSON string: \" \\ \b \t \n \f \r, other bytes below
// 0x20 as \u00xx (lowercase hex), everything else unchanged.
void append_json_string(std::string& out, std::string_view text);

// Appends `value` as compact JSON. Fails only for a value JSON cannot hold
// (a binary value), leaving what it wrote so far in `out`. Nested values are
// written without recursion.
vesk_process::Status<std::string> append_json(std::string& out, const nlohmann::json& value);

// A number in the writer's form: shortest round trip, ".0" kept, null when
// not finite.
void append_json_number(std::string& out, double value);

}  // namespace vesk_script_protocol
