// The window shell's rules: which buttons a decoration layout keeps, and
// which edge a press near the border of an undecorated window resizes.
#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(DecorationLayout, DropsOnlyTheButtonsTheWindowLacks) {
    struct Case {
        const char* layout;
        bool deletable, minimizable, maximizable;
        const char* expected;
    };
    // Names that are not one of the three buttons, such as menu, icon or a, pass through, and each
    // colon stays even when its side empties: "close:" becomes ":" and "a:b:close" becomes "a:b:".
    // A dropped button takes its comma along, so "close,minimize:icon" without minimize gives
    // "close:icon".
    const Case cases[] = {
        {"menu:minimize,maximize,close", false, true, false, "menu:minimize"},
        {"menu:minimize,maximize,close", true, true, true, "menu:minimize,maximize,close"},
        {"close:", false, true, true, ":"},
        {"close,minimize:icon", true, false, true, "close:icon"},
        {"icon:maximize", false, false, false, "icon:"},
        {"a:b:close", false, true, true, "a:b:"},
        {"", false, false, false, ""},
        {":", true, true, true, ":"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoration_layout(c.layout, c.deletable, c.minimizable, c.maximizable), c.expected) << c.layout;
}

TEST(ResizeEdges, SixPixelBandsWithExclusiveComparisons) {
    constexpr double w = 300, h = 200;
    struct Case {
        double x, y;
        std::optional<GdkSurfaceEdge> edge;
    };
    // With a 300 by 200 window the side bands are x < 6 and x > 294, so 6 and 294 themselves hit
    // nothing while 5.9 and 294.1 do. A corner needs both axes in a band: (5.9, 5.9) is
    // north-west, but (5.9, 6) is just west. NaN fails every ordered comparison, so it must yield
    // no edge.
    const Case cases[] = {
        {6, 100, std::nullopt},
        {5.9, 100, GDK_SURFACE_EDGE_WEST},
        {5.9, 5.9, GDK_SURFACE_EDGE_NORTH_WEST},
        {5.9, 6, GDK_SURFACE_EDGE_WEST},
        {150, 0, GDK_SURFACE_EDGE_NORTH},
        {294, 100, std::nullopt},
        {294.1, 100, GDK_SURFACE_EDGE_EAST},
        {299, 2, GDK_SURFACE_EDGE_NORTH_EAST},
        {0, 199, GDK_SURFACE_EDGE_SOUTH_WEST},
        {150, 194.5, GDK_SURFACE_EDGE_SOUTH},
        {296, 196, GDK_SURFACE_EDGE_SOUTH_EAST},
        {150, 100, std::nullopt},
        {std::nan(""), std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(resize_edge(c.x, c.y, w, h), c.edge) << c.x << "," << c.y;
    // STREQ compares the text of the C strings, not their addresses.
    EXPECT_STREQ(resize_cursor_name(GDK_SURFACE_EDGE_NORTH_WEST), "nw-resize");
    EXPECT_STREQ(resize_cursor_name(GDK_SURFACE_EDGE_SOUTH), "s-resize");
    EXPECT_STREQ(resize_cursor_name(GDK_SURFACE_EDGE_EAST), "e-resize");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
