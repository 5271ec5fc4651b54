#pragma once
// The look of a "vesk.container" node: what the tree creates the node with
// and what the backend draws (background paint, border, shadow, rounded
// corners, surface class, clipping). The style, background and overlay
// decorations fill it; ContainerUpdate changes it later.
//
// Equality is plain field-by-field equality with IEEE comparison of every
// number: -0 equals 0 and a NaN equals nothing, itself included, so a value
// holding a NaN is never equal to its own copy. Copies share no storage.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "vesk/core/theme.h"

namespace vesk_core {

struct Border {
    ThemeColor color;
    double width = 0;
    friend bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
    ThemeColor color;
    double offset_x = 0;
    double offset_y = 0;
    double blur = 0;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct GradientStop {
    double offset = 0;  // 0..1 along the gradient
    ThemeColor color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// Gradient points, centres and radii are fractions of the box (0 to 1),
// measured from its top-left corner.
struct LinearGradient {
    double start_x = 0;
    double start_y = 0;
    double end_x = 0;
    double end_y = 0;
    std::vector<GradientStop> stops;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
    double centre_x = 0.5;
    double centre_y = 0.5;
    double radius = 0.5;
    std::vector<GradientStop> stops;
    friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

// The start angle is in degrees, 0 pointing right (positive x) and growing
// toward positive y (down).
struct ConicGradient {
    double centre_x = 0.5;
    double centre_y = 0.5;
    double start_angle = 0;
    std::vector<GradientStop> stops;
    friend bool operator==(const ConicGradient&, const ConicGradient&) = default;
};

// A solid colour or a gradient. A solid paint never equals a gradient.
struct Paint {
    std::variant<ThemeColor, LinearGradient, RadialGradient, ConicGradient> value;

    static Paint solid(ThemeColor color) { return {std::move(color)}; }
    const ThemeColor* solid_color() const { return std::get_if<ThemeColor>(&value); }
    friend bool operator==(const Paint&, const Paint&) = default;
};

// Corner mask bits: which corners take the radius.
inline constexpr std::uint8_t kCornerTopLeft = 1;
inline constexpr std::uint8_t kCornerTopRight = 2;
inline constexpr std::uint8_t kCornerBottomRight = 4;
inline constexpr std::uint8_t kCornerBottomLeft = 8;
inline constexpr std::uint8_t kAllCorners = 15;

// Surface classes the backend knows; 255 draws none.
inline constexpr std::uint8_t kSurfaceCard = 0;
inline constexpr std::uint8_t kSurfaceBackground = 1;
inline constexpr std::uint8_t kNoSurface = 255;

struct ContainerProps {
    std::optional<Shadow> shadow;
    std::optional<Border> border;
    double corner_radius = 0;  // layout units
    std::optional<Paint> background;
    std::uint8_t corners = kAllCorners;
    std::uint8_t surface = kNoSurface;
    bool clip = false;
    friend bool operator==(const ContainerProps&, const ContainerProps&) = default;
};

// The updates of a "vesk.container" node. Background replaces only the
// paint (absent removes it); Props replaces every visual setting with the
// record's.
struct ContainerUpdate {
    struct Background { std::optional<Paint> paint; };  // 0
    struct Props { ContainerProps props; };             // 1
    std::variant<Background, Props> value;
};

}  // namespace vesk_core
