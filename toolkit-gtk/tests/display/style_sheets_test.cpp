// Generated style sheets are CSS that GTK reads without complaint, and the
// accent sheet follows the appearance.
#include <adwaita.h>

#include <limits>
#include <string>
#include <vector>

#include "display_support.h"
#include "vesk/toolkit_gtk/shell/accent_sheet.h"
#include "vesk/toolkit_gtk/surface_decoration.h"
#include "vesk/toolkit_gtk/theme_roles.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using vesk_core::ConicGradient;
using vesk_core::GradientStop;
using vesk_core::LinearGradient;
using vesk_core::Paint;
using vesk_core::RadialGradient;
using vesk_core::ThemeColor;
using vesk_geometry::AppTint;
using vesk_geometry::Color;

class StyleSheets : public ::testing::Test {
protected:
    void SetUp() override { ensure_gtk(); }
};

// The parsing errors GTK reports while loading `sheet`.
std::vector<std::string> parse_errors(const std::string& sheet) {
    std::vector<std::string> errors;
    GtkCssProvider* provider = gtk_css_provider_new();
    // The provider reports errors while it loads, so the handler has to be connected before the
    // load below. The captureless lambda turns into a plain function pointer, and `errors`
    // outlives the provider, which is released before the return.
    g_signal_connect(provider, "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider*, GtkCssSection*, const GError* error, gpointer data) {
                         static_cast<std::vector<std::string>*>(data)->push_back(error->message);
                     }),
                     &errors);
    // The length is passed explicitly, so the text needs no terminator.
    gtk_css_provider_load_from_data(provider, sheet.data(), static_cast<gssize>(sheet.size()));
    g_object_unref(provider);
    return errors;
}

TEST_F(StyleSheets, EveryDecorationParses) {
    // The three kinds of stop: a role as it is, a role at an alpha of 0.4, and a fixed colour that
    // is itself translucent.
    const std::vector<GradientStop> stops{{0, ThemeColor::role(0)},
                                          {0.5, ThemeColor::role(6, 0.4)},
                                          {1, ThemeColor::fixed({0.1, 0.2, 0.3, 0.25})}};
    std::vector<SurfaceDecoration> decorations;
    // Next to ordinary gradients stand the degenerate ones: a line that ends where it starts, and
    // gradients without any stops.
    for (const Paint& paint : {Paint::solid(ThemeColor::role(2)), Paint{LinearGradient{0, 0, 1, 1, stops}},
                               Paint{LinearGradient{0.5, 0.5, 0.5, 0.5, stops}}, Paint{LinearGradient{}},
                               Paint{RadialGradient{0.5, 0.25, 0.75, stops}}, Paint{RadialGradient{}},
                               Paint{ConicGradient{0.5, 0.5, 30, stops}},
                               // One stop, as an application builds a gradient from a list.
                               Paint{LinearGradient{0, 0, 1, 1, {stops[1]}}},
                               Paint{RadialGradient{0.5, 0.5, 0.5, {stops[1]}}},
                               Paint{ConicGradient{0.5, 0.5, 0, {stops[2]}}}}) {
        SurfaceDecoration d;
        d.fill = paint;
        d.corner_radius = 6.5;
        // Two opposite corners only, so one radius for the whole box could not express it.
        d.corner_mask = vesk_core::kCornerTopLeft | vesk_core::kCornerBottomRight;
        d.shadow = vesk_core::Shadow{ThemeColor::role(8), 0, 2, 6};
        d.border = vesk_core::Border{ThemeColor::role(5), 1};
        decorations.push_back(d);
    }
    // Numbers GTK has no form for, as a computed style may answer them.
    const double inf = std::numeric_limits<double>::infinity();
    SurfaceDecoration unbounded;
    // The centre, the angle and both offsets are infinite, and the offsets run downwards, from
    // +inf to -inf.
    unbounded.fill = Paint{ConicGradient{inf, 0.5, -inf, {{inf, ThemeColor::role(0)}, {-inf, ThemeColor::role(2)}}}};
    unbounded.corner_radius = inf;
    unbounded.shadow = vesk_core::Shadow{ThemeColor::role(8), -inf, inf, inf};
    unbounded.border = vesk_core::Border{ThemeColor::role(5), inf};
    decorations.push_back(unbounded);
    for (const SurfaceDecoration& d : decorations) {
        // In the running libadwaita's form: the GTK that comes with a
        // libadwaita before 1.6 has no CSS variables.
        const std::string sheet = "box.vesk-test { " + surface_declarations(d, true, 200, 100) + " }";
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // GTK's messages next to the sheet.
        EXPECT_EQ(parse_errors(sheet), std::vector<std::string>{}) << sheet;
    }
}

TEST_F(StyleSheets, AccentSheetOfATint) {
    const AppTint tint{*Color::parse("#FFCC00"), *Color::parse("#3366FF")};
    const std::string named = accent_style_sheet(tint, false, RoleColorForm::Named);
    // The expected colour comes from the same contrast function, so its hex value is not pinned
    // here; the check against #ffcc00 below proves that it moved at all.
    const std::string text_colour = tint.light.with_min_contrast(Color::white()).to_hex();
    EXPECT_EQ(named, "@define-color accent_bg_color #ffcc00; @define-color accent_fg_color #000000; "
                     "@define-color accent_color " + text_colour + ";");
    EXPECT_NE(text_colour, "#ffcc00");  // yellow on white needs darkening
    // The dark flag picks the tint's second colour. Its foreground is white where the yellow got
    // black, and this form sets no third, text colour.
    EXPECT_EQ(accent_style_sheet(tint, true, RoleColorForm::Variable),
              ":root { --accent-bg-color: #3366ff; --accent-fg-color: #ffffff; }");
    // Only the named form goes through the parser, since a GTK without CSS variables would report
    // the other.
    EXPECT_EQ(parse_errors(named), std::vector<std::string>{});
    EXPECT_EQ(parse_errors(accent_style_sheet(tint, true, RoleColorForm::Named)), std::vector<std::string>{});
}

TEST_F(StyleSheets, AccentSheetFollowsTheDarkState) {
    const AppTint tint{*Color::parse("#FFCC00"), *Color::parse("#3366FF")};
    AdwStyleManager* manager = adw_style_manager_get_default();
    // Forced before the tint is followed, so the first sheet is the light one whatever the desktop
    // prefers.
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
    follow_accent_tint(tint);
    ASSERT_NE(accent_style_provider(), nullptr);
    // Asks for the provider afresh on each call and copies GTK's text before freeing it.
    const auto loaded = [] {
        char* text = gtk_css_provider_to_string(accent_style_provider());
        std::string out = text;
        g_free(text);
        return out;
    };
    // GTK prints colours as decimal rgb(), so #FFCC00 reads back as 255,204,0.
    EXPECT_NE(loaded().find("accent_bg_color rgb(255,204,0)"), std::string::npos) << loaded();
    // The tint is not handed over again: the switch alone has to reload the sheet, and before the
    // setter returns, as no main loop runs in between.
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    EXPECT_NE(loaded().find("accent_bg_color rgb(51,102,255)"), std::string::npos) << loaded();
    // The dark sheet replaces the light one instead of being added to it.
    EXPECT_EQ(loaded().find("rgb(255,204,0)"), std::string::npos) << loaded();
    // The style manager is shared by the whole process, so later tests get the default scheme
    // back.
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
