/*
 * Translates between numbers and gesture kinds: an enum value to its name, and an event variant to
 * its kind. Unknown input gives an empty view or nullopt, not an error.
 */
#include "vesk/core/tree/gesture_kind.h"

#include <array>

namespace vesk_core {

std::string_view gesture_kind_name(GestureKind kind) {
    // Indexed by the enum's numeric value, so the order must follow GestureKind; value 3 reads
    // "Press".
    static constexpr std::array<std::string_view, 10> kNames = {
        "Tap", "LongPress", "DoubleTap", "Press", "Touches",
        "Drag", "Hover", "Pinch", "Rotate", "Pan"};
    const auto code = static_cast<std::size_t>(kind);
    return code < kNames.size() ? kNames[code] : std::string_view{};
}

std::optional<GestureKind> gesture_kind_of_event(std::uint8_t variant) {
    switch (variant) {
        case 12: return GestureKind::Tap;
        case 15: return GestureKind::LongPress;
        case 16: return GestureKind::DoubleTap;
        case 17: return GestureKind::Press;
        case 18: return GestureKind::Touches;
        case 22: return GestureKind::Drag;
        case 23: return GestureKind::Pinch;
        case 24: return GestureKind::Rotate;
        case 25: return GestureKind::Pan;
        case 26: return GestureKind::Hover;
        default: return std::nullopt;
    }
}

}  // namespace vesk_core
