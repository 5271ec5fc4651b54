#include "vesk/toolkit_gtk/surface_decoration.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/theme_roles.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::ConicGradient;
using vesk_core::GradientStop;
using vesk_core::LinearGradient;
using vesk_core::RadialGradient;
using vesk_core::ThemeColor;

// A NaN compares false everywhere, so it is turned into 0 before the
// comparisons; left alone it would reach an integer conversion or a style
// sheet as "nan".
double finite_or_zero(double v) { return std::isnan(v) ? 0.0 : v; }

// 0..1 to 0..255, halves away from zero; below 0 is 0, above 1 is 255.
unsigned channel_byte(double v) {
    v = finite_or_zero(v);
    if (v < 0) return 0;
    if (v > 1) return 255;
    return static_cast<unsigned>(std::round(v * 255.0));
}

// GTK reads no "inf" in a sheet: it drops the whole declaration with a
// parser error. Lengths beyond a million pixels are written as a million,
// which no screen tells apart; percentages and angles beyond a billion as
// a billion.
constexpr double kLargestLength = 1e6;
constexpr double kLargestFixed = 1e9;

// GTK's software renderer blurs an outer shadow on a surface that reaches
// about the blur beyond each side of the area drawn: a blur of some
// thousands of pixels took seconds and a gigabyte a frame, and past about
// ten thousand the surface could not be made and GTK crashed. A wider blur
// than this spreads the shadow so thin it no longer shows.
constexpr double kLargestBlur = 256;

double bounded(double v, double limit) { return std::clamp(finite_or_zero(v), -limit, limit); }

std::string plain(double v) { return vesk_process::format_plain(v); }

std::string length(double v) { return plain(bounded(v, kLargestLength)) + "px"; }

std::string fixed4(double v) { return fmt::format("{:.4f}", bounded(v, kLargestFixed)); }

std::string joined_stops(const std::vector<GradientStop>& stops, auto&& percent_of) {
    std::string out;
    for (const GradientStop& stop : stops) {
        if (!out.empty()) out += ", ";
        out += css_color_value(stop.color);
        out += ' ';
        out += fixed4(percent_of(stop));
        out += '%';
    }
    // GTK refuses a gradient of one stop and drops the whole background;
    // the stop written twice paints its colour everywhere, as the drawn
    // gradients of one stop do.
    if (stops.size() == 1) out += ", " + out;
    return out;
}

std::string linear_text(const LinearGradient& g, double width, double height) {
    const bool sized = width > 0 && height > 0;
    const double scale_x = sized ? width : 1.0;
    const double scale_y = sized ? height : 1.0;
    const double sx = g.start_x * scale_x;
    const double sy = g.start_y * scale_y;
    const double vx = g.end_x * scale_x - sx;
    const double vy = g.end_y * scale_y - sy;
    const double d = std::hypot(vx, vy);
    if (g.stops.empty()) return "linear-gradient(rgba(0,0,0,0), rgba(0,0,0,0))";
    // A NaN length fails the comparison below too; it paints as a point.
    if (!(d > std::numeric_limits<double>::epsilon())) {
        const std::string last = css_color_value(g.stops.back().color);
        return "linear-gradient(" + last + ", " + last + ")";
    }
    const double ux = vx / d;
    const double uy = vy / d;
    // CSS counts angles clockwise from straight up.
    const double angle = std::atan2(ux, -uy) * 57.29577951308232;
    // The CSS gradient line of the box for this angle, and where the start
    // point sits on it relative to the box's centre.
    const double line = std::abs(scale_x * ux) + std::abs(scale_y * uy);
    const double offset = (sx - scale_x * 0.5) * ux + (sy - scale_y * 0.5) * uy;
    const std::string stops = joined_stops(g.stops, [&](const GradientStop& s) {
        return ((d * s.offset + offset) / line + 0.5) * 100.0;
    });
    return "linear-gradient(" + fixed4(angle) + "deg, " + stops + ")";
}

std::string radial_text(const RadialGradient& g) {
    if (g.stops.empty()) return "none";
    const std::string stops =
        joined_stops(g.stops, [](const GradientStop& s) { return s.offset * 100.0; });
    const std::string radius = fixed4(std::max(finite_or_zero(g.radius), 0.0) * 100.0);
    return "radial-gradient(ellipse " + radius + "% " + radius + "% at " + fixed4(g.centre_x * 100.0) +
           "% " + fixed4(g.centre_y * 100.0) + "%, " + stops + ")";
}

std::string conic_text(const ConicGradient& g) {
    if (g.stops.empty()) return "none";
    const std::string stops =
        joined_stops(g.stops, [](const GradientStop& s) { return s.offset * 100.0; });
    // The framework's 0 points right, CSS's 0 points up.
    return "conic-gradient(from " + fixed4(g.start_angle + 90.0) + "deg at " +
           fixed4(g.centre_x * 100.0) + "% " + fixed4(g.centre_y * 100.0) + "%, " + stops + ")";
}

}  // namespace

SurfaceDecoration decoration_from_props(const vesk_core::ContainerProps& props) {
    return SurfaceDecoration{props.shadow, props.border,  props.corner_radius,
                             props.background, props.corners, props.clip};
}

std::string css_color_value(const ThemeColor& color) {
    if (const auto* role = std::get_if<ThemeColor::Role>(&color.value); role && !role->opacity) {
        return std::string(role_expression(role->index));
    }
    const vesk_core::Color c = vesk_core::resolve_theme_color(color, vesk_core::theme_palette());
    double alpha = finite_or_zero(c.a);
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    return "rgba(" + std::to_string(channel_byte(c.r)) + "," + std::to_string(channel_byte(c.g)) + "," +
           std::to_string(channel_byte(c.b)) + "," + plain(alpha) + ")";
}

std::string surface_declarations(const SurfaceDecoration& decoration, bool border_as_css,
                                 double width, double height) {
    std::string out;
    if (decoration.fill) {
        std::visit(
            [&](const auto& fill) {
                using T = std::decay_t<decltype(fill)>;
                if constexpr (std::is_same_v<T, ThemeColor>) {
                    out += "background-color: " + css_color_value(fill) + ";";
                } else if constexpr (std::is_same_v<T, LinearGradient>) {
                    out += "background-image: " + linear_text(fill, width, height) + ";";
                } else if constexpr (std::is_same_v<T, RadialGradient>) {
                    out += "background-image: " + radial_text(fill) + ";";
                } else {
                    out += "background-image: " + conic_text(fill) + ";";
                }
            },
            decoration.fill->value);
    }
    if (decoration.corner_radius > 0) {
        const auto corner = [&](std::uint8_t bit) {
            return length((decoration.corner_mask & bit) ? decoration.corner_radius : 0.0);
        };
        out += "border-radius: " + corner(vesk_core::kCornerTopLeft) + " " +
               corner(vesk_core::kCornerTopRight) + " " + corner(vesk_core::kCornerBottomRight) + " " +
               corner(vesk_core::kCornerBottomLeft) + ";";
    }
    std::string shadows;
    if (const auto& s = decoration.shadow) {
        const double blur = s->blur > 0 ? std::min(s->blur, kLargestBlur) : 0.0;
        shadows = length(s->offset_x) + " " + length(s->offset_y) + " " + length(blur) + " " +
                  css_color_value(s->color);
    }
    if (const auto& b = decoration.border; border_as_css && b && b->width > 0) {
        if (!shadows.empty()) shadows += ", ";
        shadows += "inset 0 0 0 " + length(b->width) + " " + css_color_value(b->color);
    }
    if (!shadows.empty()) out += "box-shadow: " + shadows + ";";
    return out;
}

void pack_color_stops(const std::vector<GradientStop>& stops, std::vector<PackedColorStop>& out) {
    const vesk_core::Palette palette = vesk_core::theme_palette();
    for (const GradientStop& stop : stops) {
        const vesk_core::Color c = vesk_core::resolve_theme_color(stop.color, palette);
        const std::uint32_t argb = channel_byte(c.a) << 24 | channel_byte(c.r) << 16 |
                                   channel_byte(c.g) << 8 | channel_byte(c.b);
        out.push_back({stop.offset, argb});
    }
}

}  // namespace vesk_toolkit_gtk
