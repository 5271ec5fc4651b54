#pragma once
// A container surface's decoration (fill, rounded corners, outer shadow,
// border) and the CSS declarations that draw it. GTK draws all of it from
// the widget's own style sheet; only linear gradients depend on the
// widget's size, so their text is made again when the size changes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/core/tree/container_props.h"

namespace vesk_toolkit_gtk {

// The fill is the container's paint: a colour or a linear, radial or conic
// gradient whose points are fractions of the widget's box.
using SurfaceFill = vesk_core::Paint;

struct SurfaceDecoration {
    std::optional<vesk_core::Shadow> shadow;
    std::optional<vesk_core::Border> border;
    double corner_radius = 0;  // pixels, every rounded corner
    std::optional<SurfaceFill> fill;
    std::uint8_t corner_mask = vesk_core::kAllCorners;
    bool clip = false;
    friend bool operator==(const SurfaceDecoration&, const SurfaceDecoration&) = default;
};

// Everything of the container's look but its surface class.
SurfaceDecoration decoration_from_props(const vesk_core::ContainerProps& props);

// A role without an opacity override is the role's libadwaita expression,
// so it follows the theme; any other colour is resolved in the current
// palette and written "rgba(r,g,b,a)".
std::string css_color_value(const vesk_core::ThemeColor& color);

// The declarations for `decoration`, possibly none. `border_as_css` is set
// when the widget does not draw its border itself, which then becomes an
// inset shadow. Width and height are the widget's size in pixels.
std::string surface_declarations(const SurfaceDecoration& decoration, bool border_as_css,
                                 double width, double height);

// A stop with its colour resolved in the current palette and packed as
// 0xAARRGGBB, for code that draws gradients itself.
struct PackedColorStop {
    double position = 0;
    std::uint32_t argb = 0;
    friend bool operator==(const PackedColorStop&, const PackedColorStop&) = default;
};

void pack_color_stops(const std::vector<vesk_core::GradientStop>& stops,
                      std::vector<PackedColorStop>& out);

}  // namespace vesk_toolkit_gtk
