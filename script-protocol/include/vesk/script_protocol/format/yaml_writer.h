#pragma once
// Writes a JSON value tree as one block-style YAML document, the form of
// veskscript documents:
//
// - no "---" or "..." marker; the text ends with a line feed;
// - two-space indentation; an array under a key starts at the key's own
//   column ("- " in the key's column);
// - "[]", "{}", null, true, false; integers in decimal; floats in the
//   shortest form that reads back, a whole number with ".0";
// - strings plain wherever they read back as the same string; a string that
//   would read as a boolean, a number, a timestamp or null (in YAML 1.1 or
//   1.2) single-quoted; a string with a line feed in the literal block style;
//   any other string single- or double-quoted; no folding, non-ASCII
//   written as UTF-8;
// - a key whose written form is longer than 1024 bytes as an explicit key
//   ("? key", then ":" and the value on the next line in the key's column).
//
// Objects are written in key order. Nested values are written without
// recursion.

#include <string>

#include <nlohmann/json.hpp>

#include "vesk/process/result.h"

namespace vesk_script_protocol {

// YAML's printable characters, without the line breaks and the byte-order
// mark, which only quoted forms can carry safely. YAML 1.1 also breaks lines
// at the line and paragraph separators.
bool is_yaml_printable(char32_t cp);

// Fails only for a value YAML text cannot hold here (a binary value).
vesk_process::Result<std::string, std::string> write_yaml(const nlohmann::json& value);

}  // namespace vesk_script_protocol
