// Font resolution, weights and face names, and which kinds keep their own
// direction.
#include <gtest/gtest.h>

#include "vesk/process/fatal.h"
#include "vesk/toolkit_gtk/theme_settings.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(ThemeSettings, DpiFromXftSetting) {
    EXPECT_EQ(dpi_from_xft(98304), 96.0);
    EXPECT_EQ(dpi_from_xft(147456), 144.0);
    EXPECT_EQ(dpi_from_xft(0), 96.0);   // unset
    EXPECT_EQ(dpi_from_xft(-1), 96.0);  // GTK's "use the default"
}

TEST(ThemeSettings, WeightIndexesAndFaceNames) {
    const std::pair<int, int> weights[] = {{100, 0}, {149, 0}, {150, 1}, {400, 3}, {600, 5},
                                           {850, 8}, {900, 8}, {950, 8}, {1000, 8}, {0, 0}, {-5, 0}};
    for (auto [weight, index] : weights) EXPECT_EQ(weight_index(weight), index) << weight;

    EXPECT_EQ(face_name("Condensed Bold", 6, false), "Condensed Bold");
    EXPECT_EQ(face_name("", 3, true), "Regular Italic");
    EXPECT_EQ(face_name(nullptr, 0, false), "Ultra Light");
    EXPECT_EQ(face_name(nullptr, 8, true), "Black Italic");
    EXPECT_THROW((void)weight_name(9), vesk_process::FatalError);
}

TEST(ThemeSettings, StructuralKindsKeepTheirOwnDirection) {
    for (const char* kind : {"vesk.nav", "vesk.list", "vesk.list_cell", "vesk.inspector_pane", "vesk.split"})
        EXPECT_TRUE(keeps_own_direction(kind)) << kind;
    // A scroll view's viewport holds its content by its direction.
    for (const char* kind :
         {"vesk.container", "vesk.scroll", "vesk.label", "vesk.button", "vesk.list_item", "vesk.nav_x", ""})
        EXPECT_FALSE(keeps_own_direction(kind)) << kind;
}

}  // namespace
}  // namespace vesk_toolkit_gtk
