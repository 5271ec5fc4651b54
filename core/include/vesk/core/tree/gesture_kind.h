#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_core {

enum class GestureKind : std::uint8_t {
    Tap = 0,
    LongPress = 1,
    DoubleTap = 2,
    Press = 3,
    Touches = 4,
    Drag = 5,
    Hover = 6,
    Pinch = 7,
    Rotate = 8,
    Pan = 9,
};

std::string_view gesture_kind_name(GestureKind kind);

// The gesture kind of an event variant (12 → Tap, 22 → Drag, ...); none
// for variants that are no gesture.
std::optional<GestureKind> gesture_kind_of_event(std::uint8_t variant);

}  // namespace vesk_core
