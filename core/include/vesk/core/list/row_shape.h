#pragma once
// The shape of a list cell's row as a list piece computes it per row: four
// numbers (variant 0), eight numbers (variant 1), or a byte with an
// optional number (any other variant tag). Numbers compare with IEEE
// equality, so a NaN always counts as a change. Tag 255 means no shape.

#include <array>
#include <cstdint>
#include <optional>

namespace vesk_core {

struct RowShape {
    std::uint8_t tag = 255;
    std::array<double, 8> numbers{};  // variant 0 uses the first four
    std::uint8_t byte = 0;
    std::optional<double> value;

    static RowShape four(std::array<double, 4> n) {
        RowShape s;
        s.tag = 0;
        for (std::size_t i = 0; i < 4; ++i) s.numbers[i] = n[i];
        return s;
    }
    static RowShape eight(std::array<double, 8> n) {
        RowShape s;
        s.tag = 1;
        s.numbers = n;
        return s;
    }
    static RowShape other(std::uint8_t tag, std::uint8_t byte, std::optional<double> value) {
        RowShape s;
        s.tag = tag;
        s.byte = byte;
        s.value = value;
        return s;
    }

    friend bool operator==(const RowShape& a, const RowShape& b) {
        if (a.tag == 255 || b.tag == 255 || a.tag != b.tag) return false;
        if (a.tag == 0) {
            for (std::size_t i = 0; i < 4; ++i) {
                if (!(a.numbers[i] == b.numbers[i])) return false;
            }
            return true;
        }
        if (a.tag == 1) return a.numbers == b.numbers;
        return a.byte == b.byte && a.value == b.value;
    }
};

}  // namespace vesk_core
