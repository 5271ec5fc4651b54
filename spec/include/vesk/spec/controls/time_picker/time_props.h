#pragma once
// What the time picker renderer reads: the props a "vesk.piece.timepicker"
// node is created with and the updates that change its time or its
// sensitivity.

#include <cstdint>
#include <variant>

namespace vesk_spec {

struct TimeProps {
    bool show_seconds = false;
    bool enabled = true;
    std::uint8_t hour = 0;    // 0..23
    std::uint8_t minute = 0;  // 0..59
    std::uint8_t second = 0;  // 0..59
    friend bool operator==(const TimeProps&, const TimeProps&) = default;
};

struct TimeUpdate {
    struct Value { std::uint8_t hour = 0; std::uint8_t minute = 0; std::uint8_t second = 0; };
    struct Enabled { bool enabled = true; };
    std::variant<Value, Enabled> value;
};

}  // namespace vesk_spec
