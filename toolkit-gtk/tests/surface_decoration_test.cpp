// The CSS a container's decoration becomes, and the role colours it names.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "vesk/process/fatal.h"
#include "vesk/toolkit_gtk/surface_decoration.h"
#include "vesk/toolkit_gtk/theme_roles.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::Border;
using vesk_core::Color;
using vesk_core::ConicGradient;
using vesk_core::GradientStop;
using vesk_core::LinearGradient;
using vesk_core::Paint;
using vesk_core::RadialGradient;
using vesk_core::Shadow;
using vesk_core::ThemeColor;

// Fixed colours keep the expected CSS independent of the theme the tests run under.
const ThemeColor kRed = ThemeColor::fixed({1, 0, 0, 1});
const ThemeColor kBlue = ThemeColor::fixed({0, 0, 1, 1});
const ThemeColor kBlack = ThemeColor::fixed({0, 0, 0, 1});

// Only the fill is set, so the expected texts can consist of the background declaration alone.
SurfaceDecoration filled(Paint paint) {
    SurfaceDecoration d;
    d.fill = std::move(paint);
    return d;
}

// Colours alternate from red, so stops({0, 0.5, 1}) is red, blue, red. In the expected texts the
// colour thereby shows which stop was written where.
std::vector<GradientStop> stops(std::initializer_list<double> offsets) {
    std::vector<GradientStop> out;
    bool red = true;
    for (double o : offsets) {
        out.push_back({o, red ? kRed : kBlue});
        red = !red;
    }
    return out;
}

// Channels are scaled to 0 to 255 and rounded, while alpha stays a plain number from 0 to 1. NaN
// becomes 0 in both, since CSS could not read it.
TEST(CssColorValue, ChannelsAreClampedRoundedAndAlphaIsPlain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Color color;
        const char* expected;
    };
    // 0.002 · 255 = 0.51 rounds up to 1, and 0.998 · 255 = 254.49 rounds down to 254.
    const Case cases[] = {
        {{1, 0, 0, 1}, "rgba(255,0,0,1)"},
        {{0, 0, 0, 0.2}, "rgba(0,0,0,0.2)"},
        {{1.2, -0.5, 0.5, 1.5}, "rgba(255,0,128,1)"},  // 127.5 rounds away from zero
        {{0.002, 0.998, 0.5, -1}, "rgba(1,254,128,0)"},
        {{nan, 0, 0, nan}, "rgba(0,0,0,0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(css_color_value(ThemeColor::fixed(c.color)), c.expected);
}

// Without an override the CSS names the theme's colour, and GTK itself follows a change of theme.
// With one, the text holds numbers from the palette of the moment and has to be written again when
// the palette changes.
TEST(CssColorValue, RolesFollowTheThemeUnlessTheirOpacityIsOverridden) {
    EXPECT_EQ(css_color_value(ThemeColor::role(0)), std::string(role_expression(0)));
    EXPECT_EQ(css_color_value(ThemeColor::role(13)), std::string(role_expression(13)));
    // With an override the role is resolved in the current palette.
    const Color accent = vesk_core::theme_palette().roles[0];
    const std::string resolved = css_color_value(ThemeColor::role(0, 0.5));
    // The override replaces the palette's alpha and is not multiplied with it: 0.5 appears as it
    // was given.
    EXPECT_EQ(resolved, css_color_value(ThemeColor::fixed({accent.r, accent.g, accent.b, 0.5})));
    // Searching backwards from position 0 can only match at the start, so this asserts that the
    // text begins with "rgba(" and is no role expression.
    EXPECT_EQ(resolved.rfind("rgba(", 0), 0u) << resolved;
}

// Each role has a form with GTK's named colours and one with CSS variables. The two must carry the
// same base colour and the same alpha, so a change to one has to be made to the other.
TEST(RoleExpressions, BothFormsNameTheSameColour) {
    struct Case {
        std::uint8_t role;
        const char* named;
        const char* variable;
    };
    const Case cases[] = {
        {0, "@accent_bg_color", "var(--accent-bg-color)"},
        {2, "alpha(@window_fg_color, 0.55)", "alpha(var(--window-fg-color), 0.55)"},
        {6, "alpha(@view_fg_color, 0.5)", "alpha(var(--view-fg-color), 0.5)"},
        {12, "alpha(@accent_bg_color, 0.3)", "alpha(var(--accent-bg-color), 0.3)"},
        {15, "@warning_color", "var(--warning-color)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(role_expression(c.role, RoleColorForm::Named), c.named);
        EXPECT_EQ(role_expression(c.role, RoleColorForm::Variable), c.variable);
    }
    // Roles end at 15; the next number is a fatal error and not some default colour.
    EXPECT_THROW((void)role_expression(16, RoleColorForm::Named), vesk_process::FatalError);
}

// The fallbacks are fixed numbers per role and appearance. The comparison is exact, so the
// channels are written as a byte divided by 255 and not as shortened decimals.
TEST(RoleFallbacks, LightAndDarkColoursWithTheirAlphas) {
    struct Case {
        std::uint8_t role;
        bool dark;
        Color expected;
    };
    const Case cases[] = {
        {0, false, {0x0A / 255.0, 0x66 / 255.0, 1.0, 1}},
        {0, true, {0x3F / 255.0, 0x83 / 255.0, 1.0, 1}},
        {3, true, {0x1E / 255.0, 0x1E / 255.0, 0x20 / 255.0, 1}},
        {8, false, {0x3C / 255.0, 0x3C / 255.0, 0x43 / 255.0, 0.29}},
        {8, true, {0x54 / 255.0, 0x54 / 255.0, 0x58 / 255.0, 0.6}},
        {9, true, {0x78 / 255.0, 0x78 / 255.0, 0x80 / 255.0, 0.36}},
        {15, false, {1.0, 0x95 / 255.0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(role_fallback(c.role, c.dark), c.expected) << int(c.role) << (c.dark ? " dark" : " light");
    }
    EXPECT_THROW((void)role_fallback(255, false), vesk_process::FatalError);
}

// The flag tells whether CSS has to draw the border; width and height matter to linear gradients
// only. A decoration with nothing to show gives an empty text, not declarations with zero values.
TEST(SurfaceDeclarations, FillCornersAndShadows) {
    SurfaceDecoration empty;
    empty.corner_radius = 0;
    EXPECT_EQ(surface_declarations(empty, true, 100, 50), "");

    EXPECT_EQ(surface_declarations(filled(Paint::solid(kRed)), true, 10, 10),
              "background-color: rgba(255,0,0,1);");

    SurfaceDecoration top;
    top.corner_radius = 8;
    top.corner_mask = vesk_core::kCornerTopLeft | vesk_core::kCornerTopRight;
    // CSS lists the corners clockwise from the top left: top left, top right, bottom right, bottom
    // left. A corner missing from the mask gets 0px, so the bottom-left mask further down fills
    // only the fourth place.
    EXPECT_EQ(surface_declarations(top, false, 0, 0), "border-radius: 8px 8px 0px 0px;");
    top.corner_radius = 2.5;
    top.corner_mask = vesk_core::kCornerBottomLeft;
    EXPECT_EQ(surface_declarations(top, false, 0, 0), "border-radius: 0px 0px 0px 2.5px;");

    SurfaceDecoration raised;
    raised.shadow = Shadow{ThemeColor::fixed({0, 0, 0, 0.2}), 0, 2, 6};
    raised.border = Border{kBlack, 1};
    // The border is written as an inset shadow in the same list as the outer shadow, because a
    // second box-shadow declaration would override the first. With the flag off, only the outer
    // shadow remains.
    EXPECT_EQ(surface_declarations(raised, true, 0, 0),
              "box-shadow: 0px 2px 6px rgba(0,0,0,0.2), inset 0 0 0 1px rgba(0,0,0,1);");
    EXPECT_EQ(surface_declarations(raised, false, 0, 0), "box-shadow: 0px 2px 6px rgba(0,0,0,0.2);");

    // A border alone is a shadow only when the widget leaves it to CSS and it
    // has a width; a blur below 0 or NaN is no blur.
    SurfaceDecoration outlined;
    outlined.border = Border{kBlack, 0};
    EXPECT_EQ(surface_declarations(outlined, true, 0, 0), "");
    outlined.shadow = Shadow{kBlack, -1, 0.5, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(surface_declarations(outlined, true, 0, 0), "box-shadow: -1px 0.5px 0px rgba(0,0,0,1);");
    // A negative blur has to give the same text as NaN did, since a negative blur radius is
    // invalid in CSS.
    outlined.shadow->blur = -3;
    EXPECT_EQ(surface_declarations(outlined, true, 0, 0), "box-shadow: -1px 0.5px 0px rgba(0,0,0,1);");

    // Everything at once keeps the order fill, corners, shadows.
    SurfaceDecoration all = filled(Paint::solid(kBlue));
    all.corner_radius = 4;
    all.shadow = Shadow{kBlack, 1, 1, 1};
    EXPECT_EQ(surface_declarations(all, false, 0, 0),
              "background-color: rgba(0,0,255,1);border-radius: 4px 4px 4px 4px;"
              "box-shadow: 1px 1px 1px rgba(0,0,0,1);");
}

// GTK reads no "inf": a declaration holding one was dropped whole with a
// parser error. And it blurs a shadow on a surface that grows with the
// blur, so a blur of thousands of pixels took seconds and a gigabyte and a
// wider one crashed it.
TEST(SurfaceDeclarations, NumbersGtkCannotTakeAreBounded) {
    // Three limits apply: lengths stop at 1,000,000px in either direction, a blur at 256px, and
    // gradient percentages and angles at 1,000,000,000. Values within them pass unchanged, as the
    // blur of 255.5 shows.
    const double inf = std::numeric_limits<double>::infinity();
    const auto shadowed = [](double x, double y, double blur) {
        SurfaceDecoration d;
        d.shadow = Shadow{kBlack, x, y, blur};
        return d;
    };
    const auto rounded = [](double radius) {
        SurfaceDecoration d;
        d.corner_radius = radius;
        d.corner_mask = vesk_core::kCornerTopLeft;
        return d;
    };
    SurfaceDecoration bordered;
    bordered.border = Border{kBlack, inf};
    struct Case {
        const char* name;
        SurfaceDecoration decoration;
        const char* expected;
    };
    // The infinite angle is written as -1000000000 and not as -999999910, so the limit is applied
    // after the 90° that turn the angle into CSS's direction have been added.
    const Case cases[] = {
        {"an infinite radius", rounded(inf), "border-radius: 1000000px 0px 0px 0px;"},
        {"a huge radius", rounded(1e300), "border-radius: 1000000px 0px 0px 0px;"},
        {"infinite offsets", shadowed(-inf, inf, 2), "box-shadow: -1000000px 1000000px 2px rgba(0,0,0,1);"},
        {"an infinite blur", shadowed(0, 0, inf), "box-shadow: 0px 0px 256px rgba(0,0,0,1);"},
        {"a blur of a hundred thousand", shadowed(0, 0, 1e5), "box-shadow: 0px 0px 256px rgba(0,0,0,1);"},
        {"a blur within the bound", shadowed(0, 0, 255.5), "box-shadow: 0px 0px 255.5px rgba(0,0,0,1);"},
        {"an infinite border", bordered, "box-shadow: inset 0 0 0 1000000px rgba(0,0,0,1);"},
        {"infinite stops", filled({RadialGradient{0.5, inf, inf, {{-inf, kRed}, {inf, kBlue}}}}),
         "background-image: radial-gradient(ellipse 1000000000.0000% 1000000000.0000% at 50.0000% "
         "1000000000.0000%, rgba(255,0,0,1) -1000000000.0000%, rgba(0,0,255,1) 1000000000.0000%);"},
        {"an infinite angle", filled({ConicGradient{0.5, 0.5, -inf, stops({0, 1})}}),
         "background-image: conic-gradient(from -1000000000.0000deg at 50.0000% 50.0000%, "
         "rgba(255,0,0,1) 0.0000%, rgba(0,0,255,1) 100.0000%);"},
        {"infinite linear points", filled({LinearGradient{0, 0, inf, 1, stops({0, 1})}}),
         "background-image: linear-gradient(0.0000deg, rgba(255,0,0,1) 0.0000%, rgba(0,0,255,1) 0.0000%);"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(surface_declarations(c.decoration, true, 100, 100), c.expected) << c.name;
    }
}

// Linear points are fractions of the box, while CSS wants an angle, clockwise from upwards, and
// percentages along a line whose length depends on angle and box. The size is therefore part of
// the result, and a linear gradient has to be written anew when its container changes size.
TEST(SurfaceDeclarations, GradientGeometry) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Paint fill;
        double width;
        double height;
        const char* expected;
    };
    // From corner to corner of a 200 by 100 box the direction is 90° + atan(100 / 200) =
    // 116.5651°. Points at 0.25 and 0.75 of the width give stops at 25% and 75%, as the CSS line
    // spans the whole box. Size 0 falls back to a 1 by 1 box, hence 135°. A conic angle of 0
    // becomes 90°, because CSS counts from the top.
    const Case cases[] = {
        {"top to bottom", {LinearGradient{0.5, 0, 0.5, 1, stops({0, 1})}}, 100, 50,
         "background-image: linear-gradient(180.0000deg, rgba(255,0,0,1) 0.0000%, rgba(0,0,255,1) 100.0000%);"},
        {"corner to corner of a wide box", {LinearGradient{0, 0, 1, 1, stops({0, 0.5, 1})}}, 200, 100,
         "background-image: linear-gradient(116.5651deg, rgba(255,0,0,1) 0.0000%, rgba(0,0,255,1) 50.0000%, "
         "rgba(255,0,0,1) 100.0000%);"},
        {"the middle half", {LinearGradient{0.25, 0.5, 0.75, 0.5, stops({0, 1})}}, 100, 100,
         "background-image: linear-gradient(90.0000deg, rgba(255,0,0,1) 25.0000%, rgba(0,0,255,1) 75.0000%);"},
        {"size 0 uses the unit box", {LinearGradient{0, 0, 1, 1, stops({0, 1})}}, 0, 0,
         "background-image: linear-gradient(135.0000deg, rgba(255,0,0,1) 0.0000%, rgba(0,0,255,1) 100.0000%);"},
        {"upwards", {LinearGradient{0.5, 1, 0.5, 0, stops({0, 1})}}, 10, 10,
         "background-image: linear-gradient(0.0000deg, rgba(255,0,0,1) 0.0000%, rgba(0,0,255,1) 100.0000%);"},
        {"start equals end", {LinearGradient{0.3, 0.3, 0.3, 0.3, stops({0, 1})}}, 100, 100,
         "background-image: linear-gradient(rgba(0,0,255,1), rgba(0,0,255,1));"},
        {"NaN points", {LinearGradient{nan, 0, 1, 1, stops({0, 1})}}, 100, 100,
         "background-image: linear-gradient(rgba(0,0,255,1), rgba(0,0,255,1));"},
        {"linear without stops", {LinearGradient{0, 0, 1, 1, {}}}, 100, 100,
         "background-image: linear-gradient(rgba(0,0,0,0), rgba(0,0,0,0));"},
        {"radial", {RadialGradient{0.5, 0.25, 0.75, stops({0, 1})}}, 100, 100,
         "background-image: radial-gradient(ellipse 75.0000% 75.0000% at 50.0000% 25.0000%, "
         "rgba(255,0,0,1) 0.0000%, rgba(0,0,255,1) 100.0000%);"},
        {"radial with a negative radius", {RadialGradient{0.5, 0.5, -1, stops({0.5})}}, 100, 100,
         "background-image: radial-gradient(ellipse 0.0000% 0.0000% at 50.0000% 50.0000%, "
         "rgba(255,0,0,1) 50.0000%, rgba(255,0,0,1) 50.0000%);"},
        {"radial with a NaN radius", {RadialGradient{0.5, 0.5, nan, stops({0.5})}}, 100, 100,
         "background-image: radial-gradient(ellipse 0.0000% 0.0000% at 50.0000% 50.0000%, "
         "rgba(255,0,0,1) 50.0000%, rgba(255,0,0,1) 50.0000%);"},
        {"radial without stops", {RadialGradient{0.5, 0.5, 0.5, {}}}, 100, 100, "background-image: none;"},
        {"conic", {ConicGradient{0.5, 0.5, 0, stops({0, 1})}}, 100, 100,
         "background-image: conic-gradient(from 90.0000deg at 50.0000% 50.0000%, "
         "rgba(255,0,0,1) 0.0000%, rgba(0,0,255,1) 100.0000%);"},
        {"conic without stops", {ConicGradient{0.5, 0.5, 45, {}}}, 100, 100, "background-image: none;"},
        // GTK takes no gradient of one stop: it is written twice.
        {"linear of one stop", {LinearGradient{0.5, 0, 0.5, 1, stops({0.25})}}, 100, 100,
         "background-image: linear-gradient(180.0000deg, rgba(255,0,0,1) 25.0000%, rgba(255,0,0,1) 25.0000%);"},
        {"conic of one stop", {ConicGradient{0.5, 0.5, 0, stops({1})}}, 100, 100,
         "background-image: conic-gradient(from 90.0000deg at 50.0000% 50.0000%, "
         "rgba(255,0,0,1) 100.0000%, rgba(255,0,0,1) 100.0000%);"},
    };
    for (const Case& c : cases) {
        // Input without a usable geometry still has a defined picture: coinciding or NaN points
        // fill the box with the last stop's colour, and a negative or NaN radius counts as 0.
        // Without stops, a linear gradient becomes a transparent one, and the other two kinds
        // become "none".
        EXPECT_EQ(surface_declarations(filled(c.fill), true, c.width, c.height), c.expected) << c.name;
    }
}

// Each property gets a value of its own, so a field that is skipped or filled from the wrong
// property shows up in the comparisons.
TEST(DecorationFromProps, TakesEverythingButTheSurfaceClass) {
    vesk_core::ContainerProps props;
    props.shadow = Shadow{kBlack, 1, 2, 3};
    props.border = Border{kRed, 2};
    props.corner_radius = 6;
    props.background = Paint{LinearGradient{0, 0, 1, 0, stops({0, 1})}};
    props.corners = vesk_core::kCornerBottomRight;
    props.surface = vesk_core::kSurfaceCard;
    props.clip = true;
    const SurfaceDecoration d = decoration_from_props(props);
    EXPECT_EQ(d.shadow, props.shadow);
    EXPECT_EQ(d.border, props.border);
    EXPECT_EQ(d.corner_radius, 6);
    EXPECT_EQ(d.fill, props.background);
    EXPECT_EQ(d.corner_mask, vesk_core::kCornerBottomRight);
    EXPECT_TRUE(d.clip);
}

// Each colour is packed as 0xAARRGGBB after clamping: 1.2 becomes FF, -0.3 becomes 00, and an
// alpha of 0.5 is 127.5, rounded to 80.
TEST(PackColorStops, ResolvesClampsAndPacksArgb) {
    // The list starts with an entry to show that packing adds to it. A caller that reuses one list
    // has to clear it first.
    std::vector<PackedColorStop> out{{0.25, 0x12345678}};
    pack_color_stops({{0, ThemeColor::fixed({1.2, 0, 0, 1})},
                      {0.5, ThemeColor::fixed({0, 1, -0.3, 0.5})},
                      {1, ThemeColor::adaptive({0, 0, 1, 1}, {1, 1, 1, 1})}},
                     out);
    // An adaptive colour resolves against the palette of the moment, so the expected value is
    // chosen by the same flag: its first colour, blue, in light and its second, white, in dark.
    const bool dark = vesk_core::theme_palette().dark;
    const std::vector<PackedColorStop> expected{
        {0.25, 0x12345678},  // appended to, never replaced
        {0, 0xFFFF0000},
        {0.5, 0x8000FF00},
        {1, dark ? 0xFFFFFFFFu : 0xFF0000FFu},
    };
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
