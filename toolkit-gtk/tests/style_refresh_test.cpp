// Which colours the appearance refresh has to apply again.
#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/style_refresh.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::ThemeColor;

// A pair depends on the light or dark setting and a role on the palette, so both need applying
// again. An opacity override, as on this role, fixes only the alpha and leaves the role dependent.
// An absent colour has nothing to refresh.
TEST(ThemeDependence, AdaptivePairsAndRolesFollowTheAppearance) {
    const ThemeColor fixed = ThemeColor::fixed({1, 0, 0, 1});
    const ThemeColor pair = ThemeColor::adaptive({1, 1, 1, 1}, {0, 0, 0, 1});
    const ThemeColor role = ThemeColor::role(3, 0.5);
    EXPECT_FALSE(is_theme_dependent(fixed));
    EXPECT_TRUE(is_theme_dependent(pair));
    EXPECT_TRUE(is_theme_dependent(role));
    EXPECT_FALSE(is_theme_dependent(std::optional<ThemeColor>()));

    const auto decoration = [](std::optional<SurfaceFill> fill, std::optional<vesk_core::Border> border,
                                std::optional<vesk_core::Shadow> shadow) {
        SurfaceDecoration d;
        d.fill = std::move(fill);
        d.border = border;
        d.shadow = shadow;
        return d;
    };
    // Every dependent row holds exactly one dependent colour, so fill, gradient stop, border and
    // shadow are each proven to be looked at. One adaptive stop beside a fixed one is enough to
    // make the whole gradient dependent.
    const struct {
        const char* what;
        SurfaceDecoration decoration;
        bool dependent;
    } cases[] = {
        {"nothing", {}, false},
        {"fixed fill", decoration(SurfaceFill::solid(fixed), {}, {}), false},
        {"role fill", decoration(SurfaceFill::solid(role), {}, {}), true},
        {"gradient stop",
         decoration(SurfaceFill{vesk_core::RadialGradient{0.5, 0.5, 0.5, {{0, fixed}, {1, pair}}}}, {}, {}), true},
        {"fixed gradient", decoration(SurfaceFill{vesk_core::ConicGradient{0.5, 0.5, 0, {{0, fixed}}}}, {}, {}), false},
        {"border", decoration(SurfaceFill::solid(fixed), vesk_core::Border{role, 1}, {}), true},
        {"shadow", decoration({}, {}, vesk_core::Shadow{pair, 0, 2, 4}), true},
        {"fixed shadow and border", decoration({}, vesk_core::Border{fixed, 1}, vesk_core::Shadow{fixed, 0, 2, 4}), false},
    };
    // A new place for a colour in SurfaceDecoration needs a row here, or a refresh could pass over
    // it unnoticed.
    for (const auto& c : cases) EXPECT_EQ(is_theme_dependent(c.decoration), c.dependent) << c.what;
}

}  // namespace
}  // namespace vesk_toolkit_gtk
