/*
 * Gives held and parsed values the same set of free functions, so that a template works on either
 * through overload resolution. shape comes first: it tells which getter fits the value. On a
 * mismatch the Held getters throw std::bad_variant_access, while some of the nlohmann ones would
 * convert, so callers should rely on neither. The take_ functions move the content out, so a value
 * should be described or measured before it is taken.
 */
#pragma once
// One view of a JSON value for the field readers, over both sources a step
// is read from: held values of the text reader and already parsed
// nlohmann::json values. The readers are written once, as templates over
// these overloads.

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/detail/held.h"
#include "lib/detail/text.h"

namespace vesk_script_protocol::detail {

// Bytes can come only from an nlohmann value; Held has no alternative for it.
enum class Shape : std::uint8_t {
    Null, Bool, Unsigned, Signed, Float, String, Array, Object, Bytes
};

// Integers are Unsigned when they are not negative, whatever their source.
inline Shape shape(const Held& v) {
    // Must list the shapes in the order of the alternatives of Held::value: index 3, the
    // std::int64_t, gives Signed. If the variant were reordered alone, values would be mislabelled
    // without a compile error.
    static constexpr Shape kByIndex[] = {Shape::Null,   Shape::Bool,   Shape::Unsigned,
                                         Shape::Signed, Shape::Float,  Shape::String,
                                         Shape::Array,  Shape::Object};
    return kByIndex[v.value.index()];
}

inline Shape shape(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::boolean: return Shape::Bool;
        case T::number_unsigned: return Shape::Unsigned;
        // nlohmann may store a non-negative number as number_integer, for instance when it was
        // built from a C++ int. Looking at the sign makes 5 Unsigned and -5 Signed, as for held
        // values.
        case T::number_integer:
            return v.get<std::int64_t>() < 0 ? Shape::Signed : Shape::Unsigned;
        case T::number_float: return Shape::Float;
        case T::string: return Shape::String;
        case T::array: return Shape::Array;
        case T::object: return Shape::Object;
        case T::binary: return Shape::Bytes;
        case T::null:
        case T::discarded: return Shape::Null;
    }
    return Shape::Null;
}

inline bool get_bool(const Held& v) { return std::get<bool>(v.value); }
inline bool get_bool(const nlohmann::json& v) { return v.get<bool>(); }

inline std::uint64_t get_unsigned(const Held& v) { return std::get<std::uint64_t>(v.value); }
inline std::uint64_t get_unsigned(const nlohmann::json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // Reached for a non-negative number_integer, which shape also calls Unsigned. The cast keeps
    // the value because shape has ruled out negative ones.
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
}

inline std::int64_t get_signed(const Held& v) { return std::get<std::int64_t>(v.value); }
inline std::int64_t get_signed(const nlohmann::json& v) { return v.get<std::int64_t>(); }

inline double get_float(const Held& v) { return std::get<double>(v.value); }
inline double get_float(const nlohmann::json& v) { return v.get<double>(); }

inline const std::string& get_string(const Held& v) { return std::get<std::string>(v.value); }
inline const std::string& get_string(const nlohmann::json& v) {
    return v.get_ref<const std::string&>();
}
inline std::string take_string(Held& v) { return std::move(std::get<std::string>(v.value)); }
inline std::string take_string(nlohmann::json& v) {
    return std::move(v.get_ref<std::string&>());
}

inline std::size_t container_size(const Held& v) {
    // Expects an array or an object; for any other held value the std::get below throws.
    if (const auto* a = std::get_if<Held::Array>(&v.value)) return a->size();
    return std::get<Held::Object>(v.value).size();
}
inline std::size_t container_size(const nlohmann::json& v) { return v.size(); }

inline Held& element(Held& v, std::size_t i) { return std::get<Held::Array>(v.value)[i]; }
inline nlohmann::json& element(nlohmann::json& v, std::size_t i) { return v[i]; }

// Calls f(key, value) for each member: in order of appearance for held
// objects, in key order for parsed ones.
template <typename F>
void for_each_member(Held& v, F&& f) {
    // The value is passed as a mutable reference, here and in the overload below, so f may take it
    // during the loop.
    for (HeldMember& m : std::get<Held::Object>(v.value)) f(m.key, m.value);
}
template <typename F>
void for_each_member(nlohmann::json& v, F&& f) {
    for (auto it = v.begin(); it != v.end(); ++it) f(it.key(), it.value());
}

inline nlohmann::json take_json(Held& v) { return to_json(std::move(v)); }
inline nlohmann::json take_json(nlohmann::json& v) { return std::move(v); }

// The value as refusal messages show it.
template <typename V>
std::string describe(const V& v) {
    switch (shape(v)) {
        case Shape::Null: return "null";
        case Shape::Bool: return get_bool(v) ? "boolean `true`" : "boolean `false`";
        case Shape::Unsigned: return fmt::format("integer `{}`", get_unsigned(v));
        case Shape::Signed: return fmt::format("integer `{}`", get_signed(v));
        case Shape::Float: return fmt::format("floating point `{}`", format_float(get_float(v)));
        case Shape::String: return "string " + quote_debug(get_string(v));
        case Shape::Array: return "sequence";
        case Shape::Object: return "map";
        case Shape::Bytes: return "byte array";
    }
    return "null";
}

}  // namespace vesk_script_protocol::detail
