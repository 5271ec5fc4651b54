// Built-in palettes, the per-thread palette and resolving theme colours.
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vesk/core/theme.h"

namespace vesk_core {
namespace {

// Sets VESK_THEME for one scope and restores it afterwards.
class ThemeEnv {
public:
    explicit ThemeEnv(const char* value) {
        const char* old = std::getenv("VESK_THEME");
        had_ = old != nullptr;
        // Copied into a string because the pointer from getenv may stop being valid once setenv or
        // unsetenv changes the variable.
        if (had_) old_ = old;
        if (value) ::setenv("VESK_THEME", value, 1);
        else ::unsetenv("VESK_THEME");
    }
    ~ThemeEnv() {
        if (had_) ::setenv("VESK_THEME", old_.c_str(), 1);
        else ::unsetenv("VESK_THEME");
    }

private:
    // Tells a variable that was unset from one that was set to an empty string, so the destructor
    // restores the right one.
    bool had_ = false;
    std::string old_;
};

// Runs on a fresh thread, which has no installed palette.
template <typename F>
void on_fresh_thread(F body) {
    // body is captured by reference, which holds only because join waits for the thread before
    // this function returns.
    std::thread thread([&] { body(); });
    thread.join();
}

TEST(ThemePalette, BuiltInTableFollowsVeskTheme) {
    struct Case {
        const char* theme;
        const char* role0;
        const char* role3;
        bool dark;
    };
    // The value is matched with its case: "dark" selects the dark table, while "Dark" gives the
    // same light table as an unset variable.
    const Case cases[] = {
        {nullptr, "#0a66ff", "#ffffff", false},
        {"dark", "#3f83ff", "#1e1e20", true},
        {"Dark", "#0a66ff", "#ffffff", false},
        {"light", "#0a66ff", "#ffffff", false},
    };
    for (const Case& c : cases) {
        ThemeEnv env(c.theme);
        on_fresh_thread([&] {
            Palette palette = theme_palette();
            EXPECT_EQ(palette.roles[0].to_hex(), c.role0) << (c.theme ? c.theme : "unset");
            EXPECT_EQ(palette.roles[3].to_hex(), c.role3);
            EXPECT_EQ(palette.dark, c.dark);
        });
    }
}

TEST(ThemePalette, InstalledPaletteIsPerThread) {
    ThemeEnv env(nullptr);
    on_fresh_thread([] {
        install_theme_palette(builtin_dark_palette());
        EXPECT_TRUE(theme_palette().dark);
        // The inner thread starts while the outer one still has the dark palette installed, yet
        // reads the light table that an unset VESK_THEME gives.
        on_fresh_thread([] { EXPECT_FALSE(theme_palette().dark); });
    });
}

TEST(ResolveThemeColor, EachKind) {
    const Palette light = builtin_light_palette();
    const Palette dark = builtin_dark_palette();
    const Color red{1, 0, 0, 1};
    const Color blue{0, 0, 1, 0.5};

    EXPECT_EQ(resolve_theme_color(ThemeColor::fixed(blue), dark), blue);
    EXPECT_EQ(resolve_theme_color(ThemeColor::adaptive(red, blue), light), red);
    EXPECT_EQ(resolve_theme_color(ThemeColor::adaptive(red, blue), dark), blue);

    const Color role12 = resolve_theme_color(ThemeColor::role(12, 1.0), light);
    EXPECT_EQ(role12.to_hex(), "#0a66ff");
    EXPECT_EQ(role12.a, 1.0);
    // Without an explicit alpha the palette's own is kept, 0.25 for role 12; the 1.0 passed above
    // replaces it.
    EXPECT_EQ(resolve_theme_color(ThemeColor::role(12), light).a, 0.25);
    EXPECT_EQ(resolve_theme_color(ThemeColor::role(7), light), (Color{0, 0.4, 0.8, 1}));
}

TEST(ThemeColorEquality, KindAndComponents) {
    const Color c{0.1, 0.2, 0.3, 1};
    EXPECT_EQ(ThemeColor::role(7), ThemeColor::role(7));
    // An absent alpha differs from an explicit 1.0, even though role 7 already has alpha 1 in the
    // light palette.
    EXPECT_NE(ThemeColor::role(7), ThemeColor::role(7, 1.0));
    EXPECT_EQ(ThemeColor::role(7, 0.5), ThemeColor::role(7, 0.5));
    // Both would resolve to c under either palette, but the kind takes part in the comparison.
    EXPECT_NE(ThemeColor::fixed(c), ThemeColor::adaptive(c, c));
    // NaN is unequal to itself, so a colour holding one never equals its own copy.
    const Color nan{std::nan(""), 0, 0, 1};
    EXPECT_NE(ThemeColor::fixed(nan), ThemeColor::fixed(nan));
}

}  // namespace
}  // namespace vesk_core
