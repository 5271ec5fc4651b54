#pragma once
// A JSON value as it was written: members in order of appearance (a key may
// repeat) and numbers in the kind of their text. The text reader holds a
// step's members this way until the op is known, because nlohmann::json
// keeps neither the order nor repeated keys nor "-0" as a float.
//
// Held trees come only from the text reader, so they never nest deeper than
// its nesting limit; their recursive destruction and conversion are bounded.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk_script_protocol::detail {

struct HeldMember;

struct Held {
    using Array = std::vector<Held>;
    using Object = std::vector<HeldMember>;
    // Null, flag, integer that fits u64, negative integer that fits i64,
    // any other number, string, array, object.
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
                 Object>
        value;
};

struct HeldMember {
    std::string key;
    Held value;
};

// The held value as a plain JSON value; a repeated key keeps its last value.
nlohmann::json to_json(Held&& held);

}  // namespace vesk_script_protocol::detail
