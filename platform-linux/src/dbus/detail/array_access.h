#pragma once
// How the wire reader builds the packed forms of an Array without a public
// constructor that exposes their layout.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vesk/platform_linux/dbus/value.h"

namespace vesk_platform_linux::detail {

struct ArrayAccess {
    // Bytes a packed item of the code takes in memory (a boolean one byte);
    // 0 when the code is not a fixed-size basic type.
    static std::size_t packed_width(char code);
    // An array of the fixed-size basic code whose items are `packed`, each
    // packed_width(code) bytes in the machine's byte order.
    static DbusValue::Array packed(char code, std::vector<std::uint8_t> packed);
    // An array of "s", "o" or "g" whose item i is text[ends[i-1], ends[i]).
    static DbusValue::Array texts(char code, std::vector<std::uint8_t> text,
                                  std::vector<std::uint32_t> ends);
    // A dictionary of the element signature "{..}" whose entry i has key
    // item i of `keys` (packed, or texts with `key_ends`, as above) and the
    // value values[i] (its inner value for "{Kv}").
    static DbusValue::Array entries(std::string_view element, std::vector<std::uint8_t> keys,
                                    std::vector<std::uint32_t> key_ends,
                                    std::vector<DbusValue> values);
    static bool is_entries(const DbusValue::Array& array);
    static DbusValue entry_key(const DbusValue::Array& array, std::size_t i);
    // The stored value of entry i: the variant's inner value when
    // entry_values_unwrapped.
    static const DbusValue& entry_value(const DbusValue::Array& array, std::size_t i);
    static bool entry_values_unwrapped(const DbusValue::Array& array);
    // The bytes of a fixed-size basic value as a packed array keeps them
    // (packed_width of its code, in the machine's byte order).
    static std::array<std::uint8_t, 8> packed_bytes(const DbusValue& value);
    // Item i of a packed, text or entries array as a value of its own.
    static DbusValue packed_item(const DbusValue::Array& array, std::size_t i);
    // The heap bytes an array with items holds besides them.
    static std::size_t storage_bytes();
    // The longest element signature an array keeps without storage.
    static std::size_t inline_signature();
};

}  // namespace vesk_platform_linux::detail
