#pragma once
// How the wire reader builds the packed forms of an Array without a public
// constructor that exposes their layout.

#include <cstddef>
#include <cstdint>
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
    // Item i of a packed array as a value of its own.
    static DbusValue packed_item(const DbusValue::Array& array, std::size_t i);
    // The heap bytes every array holds besides its items.
    static std::size_t storage_bytes();
};

}  // namespace vesk_platform_linux::detail
