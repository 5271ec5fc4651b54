#pragma once
// A key in the framework's own vocabulary: a character, one of the named
// keys, a function key F1 to F12, or no key. KeyInput (node_event.h)
// carries it packed as code().

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_core {

struct Key {
    enum class Kind : std::uint8_t {
        Character = 0,
        ArrowLeft = 1,
        ArrowRight = 2,
        ArrowUp = 3,
        ArrowDown = 4,
        Enter = 5,
        Tab = 6,
        Escape = 7,
        Backspace = 8,
        Delete = 9,
        Home = 10,
        End = 11,
        PageUp = 12,
        PageDown = 13,
        Insert = 14,
        Function = 15,
        None = 16,
    };

    Kind kind = Kind::None;
    // The Unicode scalar of a character, the number of a function key.
    std::uint32_t value = 0;

    static Key character(char32_t c) { return {Kind::Character, static_cast<std::uint32_t>(c)}; }
    static Key function(std::uint32_t n) { return {Kind::Function, n}; }
    static Key named(Kind kind) { return {kind, 0}; }

    // Exact and case-sensitive: "" no key; "ArrowLeft" ... "Insert"; "Space"
    // the blank; "F" and a number 1 to 12 (an optional "+" and leading
    // zeros allowed); any other single character that character; anything
    // longer no key.
    static Key from_name(std::string_view name);

    // Kind in the upper 32 bits, value in the lower.
    std::uint64_t code() const { return (static_cast<std::uint64_t>(kind) << 32) | value; }
    static Key from_code(std::uint64_t code);

    friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace vesk_core
