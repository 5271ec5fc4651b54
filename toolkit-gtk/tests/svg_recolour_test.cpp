// Recolouring premultiplied pixels: every pixel keeps its coverage and takes
// the colour, scaled by that coverage with rounding.
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(SvgRecolour, PremultipliedPixelsTakeTheColourAtTheirAlpha) {
    struct Case {
        vesk_core::Color color;
        std::array<std::uint8_t, 4> before;  // B, G, R, A
        std::array<std::uint8_t, 4> after;
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, {9, 9, 9, 255}, {0, 0, 255, 255}},
        {{1, 1, 1, 1}, {0, 0, 0, 128}, {128, 128, 128, 128}},
        {{0.5, 0.25, 1, 1}, {1, 2, 3, 200}, {200, 50, 100, 200}},  // 0.5 → 128, 0.25 → 64 (rounded)
        {{26 / 255.0, 26 / 255.0, 26 / 255.0, 1}, {5, 5, 5, 1}, {0, 0, 0, 1}},
        {{2, -1, std::nan(""), 1}, {7, 7, 7, 255}, {0, 0, 255, 255}},  // clamped, NaN as 0
        {{1, 1, 1, 1}, {50, 60, 70, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixel(c.before.begin(), c.before.end());
        recolour_premultiplied(pixel, c.color);
        EXPECT_EQ(std::vector<std::uint8_t>(c.after.begin(), c.after.end()), pixel)
            << c.color.r << " " << c.color.g << " " << c.color.b << " at alpha " << int(c.before[3]);
    }
    std::vector<std::uint8_t> ragged{1, 2, 3, 255, 9, 9};
    recolour_premultiplied(ragged, {0, 0, 0, 1});
    EXPECT_EQ(ragged, (std::vector<std::uint8_t>{0, 0, 0, 255, 9, 9})) << "a partial last pixel is left alone";
}

}  // namespace
}  // namespace vesk_toolkit_gtk
