#pragma once
// The style decoration's record and its conversion into the props of a
// "vesk.container" node.
//
// Equality of styles (and of their colours, stops and paints) is plain
// field-by-field equality with IEEE comparison: -0 equals 0, a NaN equals
// nothing, itself included, and a role colour with an opacity override never
// equals one without. A copy shares no storage with its source. The style
// binding relies on this: an equal style is never sent again, and a style
// holding a NaN is sent on every run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "vesk/core/tree/container_props.h"

namespace vesk_pieces {

using vesk_core::Border;
using vesk_core::ConicGradient;
using vesk_core::ContainerProps;
using vesk_core::GradientStop;
using vesk_core::LinearGradient;
using vesk_core::Paint;
using vesk_core::RadialGradient;
using vesk_core::Shadow;
using vesk_core::ThemeColor;

// Points: the radius in layout units. Fraction: a fraction (0..1) of half
// the node's smaller side.
enum class RadiusKind : std::uint8_t { Points = 0, Fraction = 1 };

struct BoxStyle {
    RadiusKind radius_kind = RadiusKind::Points;
    double radius = 0;
    std::optional<Border> border;
    std::optional<Shadow> shadow;
    std::optional<Paint> background;
    std::uint8_t corners = vesk_core::kAllCorners;

    // The rounded, borderless, shadowless and unfilled style of a radius.
    static BoxStyle rounded(double radius) { return BoxStyle{RadiusKind::Points, radius, {}, {}, {}, 15}; }
    friend bool operator==(const BoxStyle&, const BoxStyle&) = default;
};

using BoxStyleFn = std::shared_ptr<const std::function<BoxStyle()>>;
// A fixed style, or a callable answering one (its reads are followed).
using BoxStyleValue = std::variant<BoxStyle, BoxStyleFn>;

// The container props of a style at a size:
//   radius: Points r gives max(r, 0) (NaN gives 0); Fraction f gives
//     half × clamp(f, 0, 1) with half = 0.5 × the smaller side (the width
//     when the height is NaN), at least 0;
//   shadow, border, background and corners copied; no surface;
//   clip: `clip`, or no shadow and (a radius above 0 or a Fraction kind),
//     so a shadow is never cut unless clipping was asked for.
ContainerProps style_props(const BoxStyle& style, bool clip, double width, double height);
// The same, the name the container pieces use.
inline ContainerProps to_container_props(const BoxStyle& style, bool clip, double width, double height) {
    return style_props(style, clip, width, height);
}

}  // namespace vesk_pieces
