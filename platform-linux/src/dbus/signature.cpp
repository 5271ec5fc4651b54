/*
 * Works out where one complete type ends in a D-Bus signature string, and builds the other
 * signature checks on that. complete_type_length() is the recursive parser. split_first_type()
 * cuts a signature at the length it returns, validate_signature() calls it until nothing is left,
 * and value_matches_signature() uses it to pair the parts of a signature with the parts of a
 * value. Nothing here keeps state, and malformed text comes back as a protocol error, or as false
 * from the matcher. type_alignment() stands apart and maps a type code to its alignment.
 */
#include "vesk/platform_linux/dbus/signature.h"

#include <fmt/format.h>

#include "detail/text.h"

namespace vesk_platform_linux {

using vesk_process::Err;
using vesk_process::Result;
using vesk_process::Status;
using vesk_process::Unit;

// Returns how many characters the first complete type takes and ignores whatever follows it. In
// "a{sv}i" the 'a' recurses into "{sv}i", which gives 4, so the result is 5. The depth check comes
// first, so it also bounds the recursion on hostile nesting such as a long run of 'a'.
Result<std::size_t, DbusError> complete_type_length(std::string_view signature, int depth) {
    if (depth > kMaxContainerDepth) return Err(DbusError::protocol("signature nests too deeply"));
    if (signature.empty()) return Err(DbusError::protocol("empty signature"));
    const char first = signature.front();
    if (is_basic_type_code(first) || first == 'v') return std::size_t{1};
    switch (first) {
    case 'a': {
        auto element = complete_type_length(signature.substr(1), depth + 1);
        if (!element) return Err(std::move(element).error());
        // One for the 'a' itself plus its element type; "a" alone fails in the recursion as an
        // empty signature.
        return 1 + *element;
    }
    case '(': {
        // The loop below reads signature[1] at once, so a lone '(' has to be turned away first.
        if (signature.size() == 1) {
            return Err(DbusError::protocol("unterminated struct in signature"));
        }
        std::size_t position = 1;
        // The position stays below the size at each test, because the check after each field
        // returns before an index past the end is read. For "(iay)" it goes 1, 2, 4, finds ')'
        // there and the result is 5.
        while (signature[position] != ')') {
            auto field = complete_type_length(signature.substr(position), depth + 1);
            if (!field) return Err(std::move(field).error());
            position += *field;
            if (position >= signature.size()) {
                return Err(DbusError::protocol("unterminated struct in signature"));
            }
        }
        if (position == 1) return Err(DbusError::protocol("empty struct in signature"));
        return position + 1;
    }
    case '{': {
        if (signature.size() == 1 || !is_basic_type_code(signature[1])) {
            return Err(DbusError::protocol("dict entry key must be a basic type"));
        }
        auto value = complete_type_length(signature.substr(2), depth + 1);
        if (!value) return Err(std::move(value).error());
        // The value starts at index 2, after '{' and the one-letter key. For "{sv}" the value's
        // length is 1, the brace is expected at 3 and the result is 4.
        const std::size_t close = 2 + *value;
        if (close >= signature.size() || signature[close] != '}') {
            return Err(DbusError::protocol("dict entry must hold exactly two types"));
        }
        return *value + 3;
    }
    default:
        return Err(DbusError::protocol(
            fmt::format("unsupported type code {} in signature", detail::quote_char(first))));
    }
}

// Both halves are views into the caller's text and live no longer than it does. "a{sv}i" splits
// into "a{sv}" and "i".
Result<std::pair<std::string_view, std::string_view>, DbusError> split_first_type(
    std::string_view signature) {
    auto length = complete_type_length(signature, 0);
    if (!length) return Err(std::move(length).error());
    return std::pair{signature.substr(0, *length), signature.substr(*length)};
}

// An empty signature passes, since it holds zero types. Each top-level type starts again at depth
// 0.
Status<DbusError> validate_signature(std::string_view signature) {
    if (signature.size() > kMaxSignatureLength) {
        return Err(DbusError::protocol("signature longer than 255 bytes"));
    }
    while (!signature.empty()) {
        auto length = complete_type_length(signature, 0);
        if (!length) return Err(std::move(length).error());
        signature.remove_prefix(*length);
    }
    return Unit{};
}

bool value_matches_signature(const DbusValue& value, std::string_view signature) {
    // An array is judged by its declared element signature alone; its items are not visited, so an
    // empty array matches too.
    if (const auto* array = value.get_if<DbusValue::Array>()) {
        return signature.size() == 1 + array->element_signature().size() &&
               signature.front() == 'a' && signature.substr(1) == array->element_signature();
    }
    if (const auto* s = value.get_if<DbusValue::Struct>()) {
        if (signature.size() < 2 || signature.front() != '(' || signature.back() != ')') {
            return false;
        }
        if (s->fields.empty()) return false;
        std::string_view rest = signature.substr(1, signature.size() - 2);
        for (const DbusValue& field : s->fields) {
            if (rest.empty()) return false;
            // Cutting off one complete type per field also exposes a signature that merely starts
            // and ends with parentheses. "(i)(i)" leaves "i)(i" here, and after the first 'i' the
            // rest ")(i" is neither empty nor a type.
            auto length = complete_type_length(rest, 0);
            if (!length) return false;
            if (!value_matches_signature(field, rest.substr(0, *length))) return false;
            rest.remove_prefix(*length);
        }
        return rest.empty();
    }
    if (const auto* entry = value.get_if<DbusValue::DictEntry>()) {
        if (signature.size() < 2 || signature.front() != '{' || signature.back() != '}') {
            return false;
        }
        std::string_view inner = signature.substr(1, signature.size() - 2);
        auto length = complete_type_length(inner, 0);
        if (!length) return false;
        // The key takes the first type and the value must match all that remains, so a third type
        // inside the braces makes the match fail.
        return value_matches_signature(entry->key(), inner.substr(0, *length)) &&
               value_matches_signature(entry->value(), inner.substr(*length));
    }
    // Basic values and variants have a one-letter signature. A variant matches 'v' whatever it
    // holds.
    return signature.size() == 1 && signature.front() == value.signature().front();
}

// Strings, object paths and arrays align to 4 because they begin with a 32-bit length. The default
// covers 'y', 'g' and 'v', which can start at any byte.
std::size_t type_alignment(char code) {
    switch (code) {
    case 'n': case 'q':
        return 2;
    case 'b': case 'i': case 'u': case 's': case 'o': case 'a':
        return 4;
    case 'x': case 't': case 'd': case '(': case '{':
        return 8;
    default:
        return 1;
    }
}

}  // namespace vesk_platform_linux
