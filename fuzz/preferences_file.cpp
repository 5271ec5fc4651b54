// The preferences store's file, which any program of the user may have
// edited: reading it must never fail, and what a read gives must survive a
// write and a read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/part_preferences/file/preferences.h"

using namespace vesk_part_preferences;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    PreferenceMap map = parse_preferences(text);
    std::string written = serialize_preferences(map);
    if (parse_preferences(written) != map) __builtin_trap();
    for (const auto& [key, value] : map) {
        if (unescape_field(escape_field(key)) != key || unescape_field(escape_field(value)) != value)
            __builtin_trap();
    }
    return 0;
}
