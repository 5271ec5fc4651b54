/*
 * Turns incoming values into the typed members of an op's struct and turns such a struct back into
 * JSON, both driven by the field descriptions in the op's row. read_object_form and
 * read_sequence_form fill a fresh record through read_field, which settles null for optional
 * members and then lets the member's type pick the read_value overload. A Problem travels back up
 * unchanged, and the first one ends the read: the half-filled record is dropped, so a Step is
 * built only when no field was refused. write_op runs the other way through write_field and
 * write_value, and both directions share the enum name arrays.
 */
#pragma once
// Reading and writing one field value by its kind, and whole ops by their
// row of the op table. Templates over the value source (value_access.h), so
// the text reader and the value reader share every rule and message.

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/detail/step_fields.h"
#include "lib/detail/value_access.h"
#include "vesk/script_protocol/memory/memory_size.h"

namespace vesk_script_protocol::detail {

// A refusal message, or nothing when the value was taken.
using Problem = std::optional<std::string>;

inline std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}
inline std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}
inline std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}
inline std::string missing_field(std::string_view name) {
    return fmt::format("missing field `{}`", name);
}
inline std::string duplicate_field(std::string_view name) {
    return fmt::format("duplicate field `{}`", name);
}
// Spells out the singular, so a count of 1 gives "1 element in sequence" and 2 gives "2 elements
// in sequence".
inline std::string elements_in_sequence(std::size_t count) {
    return count == 1 ? std::string("1 element in sequence")
                      : fmt::format("{} elements in sequence", count);
}
// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more.
std::string name_list(std::span<const std::string_view> names);
inline std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return fmt::format("unknown variant `{}`, expected {}", name, name_list(names));
}

// The position of a name is the numeric value of its enumerator: read_named casts the index it
// finds to the enum, and write_value indexes the array with the enum. Reordering either side alone
// would silently change meanings in both directions.
inline constexpr std::array<std::string_view, 2> kDialogModeNames{"native", "scripted"};
inline constexpr std::array<std::string_view, 3> kShotPolicyNames{"never", "on-failure", "always"};

inline std::string_view integer_word(FieldKind kind) {
    switch (kind) {
        case FieldKind::Byte: return "u8";
        case FieldKind::Count: return "u32";
        case FieldKind::Index: return "usize";
        case FieldKind::Signed: return "i64";
        default: return "u64";
    }
}

template <typename V>
Problem read_value(FieldKind, V& v, std::string& out) {
    if (shape(v) != Shape::String) return invalid_type(describe(v), "a string");
    out = take_string(v);
    return {};
}

template <typename V>
Problem read_value(FieldKind, V& v, double& out) {
    // Whole numbers are accepted for a double too. Beyond 2^53 the conversion can round, and this
    // is not reported.
    switch (shape(v)) {
        case Shape::Unsigned: out = static_cast<double>(get_unsigned(v)); return {};
        case Shape::Signed: out = static_cast<double>(get_signed(v)); return {};
        case Shape::Float: out = get_float(v); return {};
        default: return invalid_type(describe(v), "f64");
    }
}

// Serves the integer members of every width. bool counts as integral in C++, so it is excluded
// here and has its own overload, which takes no numbers.
template <typename V, typename Int>
    requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>)
Problem read_value(FieldKind kind, V& v, Int& out) {
    // The inner test is made while compiling, because only a 64-bit unsigned member takes a byte
    // count from a number or a text. For such a member this branch returns on every path, so the
    // general integer rules below are not reached.
    if (kind == FieldKind::MemorySize) {
        if constexpr (std::is_same_v<Int, std::uint64_t>) {
            if (shape(v) == Shape::Unsigned) {
                out = get_unsigned(v);
                return {};
            }
            if (shape(v) == Shape::String) {
                auto bytes = memory_size_from_text(get_string(v));
                // The parser's own message is passed on, so a malformed size text reads
                // differently from a value of the wrong kind.
                if (!bytes) return bytes.error();
                out = *bytes;
                return {};
            }
            return std::string(kMemorySizeKindError);
        }
    }
    const std::string_view word = integer_word(kind);
    switch (shape(v)) {
        case Shape::Unsigned: {
            const std::uint64_t u = get_unsigned(v);
            // The limit comes from the member's type, while the word in the message comes from the
            // field's kind. For a std::uint8_t member the limit is 255, so 255 is stored and 300
            // is refused with "expected u8". Casting the limit to 64 bits unsigned keeps the
            // comparison free of sign conversions, also for a signed member.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
                return invalid_value(describe(v), word);
            out = static_cast<Int>(u);
            return {};
        }
        case Shape::Signed: {
            const std::int64_t s = get_signed(v);
            // An unsigned member refuses this shape without looking at the number, so a value
            // source has to report an integer as Unsigned for it to be taken here.
            if constexpr (std::is_unsigned_v<Int>) {
                return invalid_value(describe(v), word);
            } else {
                out = static_cast<Int>(s);
                return {};
            }
        }
        default: return invalid_type(describe(v), word);
    }
}

template <typename V>
Problem read_value(FieldKind, V& v, bool& out) {
    if (shape(v) != Shape::Bool) return invalid_type(describe(v), "a boolean");
    out = get_bool(v);
    return {};
}

template <typename V>
Problem read_value(FieldKind kind, V& v, std::vector<std::string>& out) {
    if (shape(v) != Shape::Array) return invalid_type(describe(v), "a sequence");
    const std::size_t n = container_size(v);
    // Sized up front so that each element is read in place. A refused element leaves the list
    // partly filled, which is harmless because the callers drop the record or the temporary that
    // holds it.
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (Problem p = read_value(kind, element(v, i), out[i])) return p;
    }
    return {};
}

template <typename V>
Problem read_value(FieldKind kind, V& v, Point& out) {
    if (shape(v) != Shape::Array) return invalid_type(describe(v), "an array of length 2");
    const std::size_t n = container_size(v);
    double* coordinates[] = {&out.x, &out.y};
    // At most two elements are read, and they are read before the length is judged. So ["a"] is
    // refused for the type of its element, not for its length, while [1] is refused for length 1.
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 2); ++i) {
        if (Problem p = read_value(kind, element(v, i), *coordinates[i])) return p;
    }
    if (n < 2) return invalid_length(n, "an array of length 2");
    // An excess is worded differently from a shortage: [1, 2, 3] gives "invalid length 3, expected
    // 2 elements in sequence".
    if (n > 2) return invalid_length(n, elements_in_sequence(2));
    return {};
}

template <typename V>
Problem read_value(FieldKind kind, V& v, std::vector<Point>& out) {
    if (shape(v) != Shape::Array) return invalid_type(describe(v), "a sequence");
    const std::size_t n = container_size(v);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (Problem p = read_value(kind, element(v, i), out[i])) return p;
    }
    return {};
}

template <typename V>
Problem read_value(FieldKind, V& v, Args& out) {
    if (shape(v) != Shape::Object) return invalid_type(describe(v), "a map");
    // Should a key be visited twice, the later value replaces the earlier one. This differs from
    // the fields of an op, where a repeated name is refused.
    for_each_member(v, [&](const std::string& key, auto& value) {
        out.insert_or_assign(key, take_json(value));
    });
    return {};
}

template <typename V>
Problem read_value(FieldKind, V& v, nlohmann::json& out) {
    // Takes any shape, including null. In an optional field null never gets this far, since
    // read_field has already turned it into an empty member.
    out = take_json(v);
    return {};
}

// A name from a closed list, given as a string or as an object whose one
// member's key is the name and whose value is null or an empty object.
template <typename V, typename E>
Problem read_named(V& v, E& out, std::span<const std::string_view> names) {
    std::string name;
    // Stays null for the string form, which is how the payload check below knows there is nothing
    // to check.
    V* payload = nullptr;
    if (shape(v) == Shape::String) {
        name = take_string(v);
    } else if (shape(v) == Shape::Object) {
        // Checked before the visit, so name and payload come from a single member and not from
        // whichever was visited last.
        if (container_size(v) != 1) return invalid_value("map", "map with a single key");
        for_each_member(v, [&](const std::string& key, V& value) {
            name = key;
            payload = &value;
        });
    } else {
        return invalid_type(describe(v), "string or map");
    }
    std::size_t index = 0;
    while (index < names.size() && names[index] != name) ++index;
    // The name is judged before the payload, so {"bogus": 5} is reported as an unknown variant,
    // while {"native": 5} is reported for its payload.
    if (index == names.size()) return unknown_variant(name, names);
    if (payload != nullptr) {
        const Shape s = shape(*payload);
        if (!(s == Shape::Null || (s == Shape::Object && container_size(*payload) == 0)))
            return invalid_type(describe(*payload), "unit");
    }
    out = static_cast<E>(index);
    return {};
}

template <typename V>
Problem read_value(FieldKind, V& v, DialogMode& out) {
    return read_named(v, out, kDialogModeNames);
}

template <typename V>
Problem read_value(FieldKind, V& v, ShotPolicy& out) {
    return read_named(v, out, kShotPolicyNames);
}

// One field by its presence: null stands for nothing only in an optional
// field.
template <typename S, typename M, typename V>
Problem read_field(const Field<S, M>& field, M& target, V& v) {
    if constexpr (Stored<M>::is_optional) {
        if (shape(v) == Shape::Null) {
            target.reset();
            return {};
        }
        // Read into a temporary first, so a refused value leaves the target as it was.
        typename Stored<M>::type inner{};
        if (Problem p = read_value(field.kind, v, inner)) return p;
        target = std::move(inner);
        return {};
    } else {
        // No null check is made here: the overload for the member's type decides, and apart from
        // the raw JSON one they all refuse null.
        return read_value(field.kind, v, target);
    }
}

// Writing.
inline nlohmann::json number_json(double value) {
    // JSON has no notation for NaN or infinity, so such a number becomes null.
    if (!std::isfinite(value)) return nullptr;
    return value;
}
inline nlohmann::json write_value(const std::string& v) { return v; }
inline nlohmann::json write_value(double v) { return number_json(v); }
inline nlohmann::json write_value(std::uint8_t v) { return static_cast<std::uint64_t>(v); }
inline nlohmann::json write_value(std::uint32_t v) { return static_cast<std::uint64_t>(v); }
inline nlohmann::json write_value(std::uint64_t v) { return v; }
inline nlohmann::json write_value(std::int64_t v) { return v; }
inline nlohmann::json write_value(bool v) { return v; }
inline nlohmann::json write_value(const std::vector<std::string>& v) { return v; }
inline nlohmann::json write_value(const Point& v) {
    return nlohmann::json::array({number_json(v.x), number_json(v.y)});
}
inline nlohmann::json write_value(const std::vector<Point>& v) {
    // Starts as an explicit array because a default json value is null; an empty list is thus
    // written as [].
    nlohmann::json array = nlohmann::json::array();
    for (const Point& p : v) array.push_back(write_value(p));
    return array;
}
inline nlohmann::json write_value(const Args& v) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : v) object[key] = value;
    return object;
}
inline nlohmann::json write_value(const nlohmann::json& v) { return v; }
inline nlohmann::json write_value(DialogMode v) {
    return std::string(kDialogModeNames[static_cast<std::size_t>(v)]);
}
inline nlohmann::json write_value(ShotPolicy v) {
    return std::string(kShotPolicyNames[static_cast<std::size_t>(v)]);
}

template <typename S, typename M>
void write_field(const Field<S, M>& field, const M& value, nlohmann::json& object) {
    // An empty optional is left out only under WhenNone; under any other omission rule its key is
    // written with null, so a reader can see the field.
    if constexpr (Stored<M>::is_optional) {
        if (!value) {
            if (field.omission != Omission::WhenNone) object[std::string(field.name)] = nullptr;
            return;
        }
        object[std::string(field.name)] = write_value(*value);
    } else {
        // WhenFalse takes effect only on a plain bool. An optional bool holding false went through
        // the branch above and is written as false.
        if constexpr (std::is_same_v<M, bool>) {
            if (field.omission == Omission::WhenFalse && !value) return;
        }
        object[std::string(field.name)] = write_value(value);
    }
}

// Calls f with each field and its position, in row order, since a comma fold runs left to right.
// It has no early exit, so callbacks that must stop after a problem test for it themselves.
template <typename Tuple, typename F>
void for_each_field(const Tuple& fields, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::get<I>(fields), I), ...);
    }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Borrows both the key and the value; whoever builds the list keeps them alive until the read is
// over.
template <typename V>
struct MemberRef {
    std::string_view key;
    V* value;
};

// Object form: members in the order given; unknown keys are skipped, a field
// named twice is refused on its key, missing required fields are judged once
// all members are taken.
template <typename Row, typename V>
vesk_process::Result<Step, std::string> read_object_form(const Row& row,
                                                          std::span<MemberRef<V>> members) {
    using S = typename Row::Struct;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(row.fields)>;
    // Value-initialized, so a field that is not given keeps the struct's own default.
    S record{};
    std::array<bool, kFields> seen{};
    for (MemberRef<V>& member : members) {
        Problem problem;
        for_each_field(row.fields, [&](const auto& field, std::size_t i) {
            if (problem || field.name != member.key) return;
            // Tested before the value is read, so a second occurrence is refused as a duplicate
            // even if its value is also bad. A field given as null counts as seen.
            if (seen[i]) {
                problem = duplicate_field(field.name);
                return;
            }
            seen[i] = true;
            problem = read_field(field, record.*(field.member), *member.value);
        });
        if (problem) return vesk_process::Err(std::move(*problem));
    }
    Problem missing;
    // With several required fields absent, the first in row order is named, whatever order the
    // members came in.
    for_each_field(row.fields, [&](const auto& field, std::size_t i) {
        if (!missing && !seen[i] && field.presence == Presence::Required)
            missing = missing_field(field.name);
    });
    if (missing) return vesk_process::Err(std::move(*missing));
    return Step(std::move(record));
}

// Sequence form: the elements are the fields in declaration order; a short
// sequence may leave off optional and defaulted fields at the end.
template <typename Row, typename V>
vesk_process::Result<Step, std::string> read_sequence_form(const Row& row,
                                                            std::span<V*> elements) {
    using S = typename Row::Struct;
    constexpr std::size_t kFields = std::tuple_size_v<decltype(row.fields)>;
    S record{};
    const std::size_t n = elements.size();
    Problem problem;
    for_each_field(row.fields, [&](const auto& field, std::size_t i) {
        if (problem) return;
        if (i < n) {
            problem = read_field(field, record.*(field.member), *elements[i]);
        } else if (field.presence == Presence::Required) {
            // Reached at the first required field past the end. With three required fields and one
            // good element, the message gives length 1 and expects 3 elements; a bad element
            // before that point is reported instead.
            problem = invalid_length(
                n, fmt::format("struct variant Step::{} with {} element{}", row.variant, kFields,
                               kFields == 1 ? "" : "s"));
        }
    });
    if (problem) return vesk_process::Err(std::move(*problem));
    // Surplus elements are judged last, so a problem in a known field takes precedence over the
    // excess length.
    if (n > kFields) return vesk_process::Err(invalid_length(n, elements_in_sequence(kFields)));
    return Step(std::move(record));
}

template <typename Row, typename S>
nlohmann::json write_op(const Row& row, const S& record) {
    // The default nlohmann object keeps its keys sorted, so the output follows key order, not the
    // order of these insertions.
    nlohmann::json object = nlohmann::json::object();
    object["op"] = std::string(row.name);
    for_each_field(row.fields, [&](const auto& field, std::size_t) {
        write_field(field, record.*(field.member), object);
    });
    return object;
}

}  // namespace vesk_script_protocol::detail
