/*
 * Checks how CSS colour text becomes red, green, blue and alpha, each from 0 to 1, and which text
 * gives no colour. Tables of accepted and refused forms go through parse_css_color, while the last
 * test calls parse_color_arguments directly on the text that stands between the parentheses. The
 * tests share no state, so a new form needs only a new row.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk/piece_map_canvas/expression/color.h"

namespace vesk_piece_map_canvas {
namespace {

TEST(CssColor, AcceptedForms) {
    struct Row {
        const char* text;
        StyleColor color;
    };
    const StyleColor red{1, 0, 0, 1};
    // Out-of-range components are clamped rather than refused: rgb(300, -20, 0) becomes 255, 0, 0.
    // A hue wraps instead, so -120 degrees is 240, which is blue.
    const Row rows[] = {
        {"  RED  ", red},
        {"Red", red},
        {"red", red},
        {"grey", {128 / 255.0, 128 / 255.0, 128 / 255.0, 1}},
        {"gray", {128 / 255.0, 128 / 255.0, 128 / 255.0, 1}},
        {"rebeccapurple", {0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0, 1}},
        {"transparent", {0, 0, 0, 0}},
        {"#ABC", {170 / 255.0, 187 / 255.0, 204 / 255.0, 1}},
        {"#abcd", {170 / 255.0, 187 / 255.0, 204 / 255.0, 221 / 255.0}},
        {"#ff000080", {1, 0, 0, 128 / 255.0}},
        {"rgb(255, 0, 0)", red},
        {"rgb(255 0 0)", red},
        {"RGBA(100%, 0%, 0%)", red},
        {"rgba(255,0,0)", red},
        {"rgb(300, -20, 0)", red},
        {"rgb(255, 0, 0, 50%)", {1, 0, 0, 0.5}},
        {"rgb(255, 0, 0, 0.5)", {1, 0, 0, 0.5}},
        {"rgb(255 0 0 / 0.5)", {1, 0, 0, 0.5}},
        {"rgb(255, 0, 0, 2)", red},
        {"rgb(1e2, 0, 0)", {100 / 255.0, 0, 0, 1}},
        {"rgb(.5e2, 5., 0)", {50 / 255.0, 5 / 255.0, 0, 1}},
        {"hsl(120, 100%, 50%)", {0, 1, 0, 1}},
        {"hsl(120deg 100% 50%)", {0, 1, 0, 1}},
        {"hsla(120DEG, 100%, 50%, 1)", {0, 1, 0, 1}},
        {"hsl(-120, 100%, 50%)", {0, 0, 1, 1}},
        {"hsl(0, 150%, 50%)", red},
        // Words split at any White_Space character, the no-break space included.
        {"rgb(255\u00A00\u00A00)", red},
        {"hsl(120deg\u2003100% 50%)", {0, 1, 0, 1}},
    };
    for (const Row& row : rows) {
        std::optional<StyleColor> color = parse_css_color(row.text);
        // This must be an ASSERT, since the lines below read through the optional.
        ASSERT_TRUE(color.has_value()) << row.text;
        // The tolerance absorbs rounding, as hsl forms and percentages reach their value by
        // arithmetic.
        EXPECT_NEAR(color->red, row.color.red, 1e-12) << row.text;
        EXPECT_NEAR(color->green, row.color.green, 1e-12) << row.text;
        EXPECT_NEAR(color->blue, row.color.blue, 1e-12) << row.text;
        EXPECT_NEAR(color->alpha, row.color.alpha, 1e-12) << row.text;
    }
}

// A component beyond a double's range is zero or infinity (then clamped) by
// its order of magnitude, not by the sign of an exponent it may not have.
TEST(CssColor, ComponentsBeyondTheDoubleRangeGoByMagnitude) {
    // This is 1e-401, below the smallest double, written without an exponent.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    // This is 1e400 times 1e-10, or 1e390. It exceeds the largest double although its exponent is
    // negative, so judging by that sign would wrongly give 0.
    const std::string huge = "1" + std::string(400, '0') + "e-10";
    struct Row {
        std::string text;
        double alpha;
    };
    const Row rows[] = {
        {"rgb(255, 0, 0, " + tiny + ")", 0},
        {"rgb(255, 0, 0, " + huge + ")", 1},
        {"rgb(255, 0, 0, 1E-400)", 0},
    };
    for (const Row& row : rows) {
        std::optional<StyleColor> color = parse_css_color(row.text);
        ASSERT_TRUE(color.has_value()) << row.text;
        // Exact comparison is right here, because clamping ends at exactly 0 or 1.
        EXPECT_EQ(color->alpha, row.alpha) << row.text;
    }
}

TEST(CssColor, RefusedForms) {
    // Several rows differ from an accepted form in one detail: a slash is allowed only between
    // space-separated arguments, and alpha after spaces needs that slash. Hex forms with 2, 5 or 7
    // digits are refused, and so is an rgb that mixes a percentage with plain numbers.
    for (const char* text : {"", "  ", "#", "#12", "#12345", "#1234567", "#12g", "rgb(100%, 0, 0)", "rgb(255, 0, 0 / 0.5)",
                             "rgb(255 0 0 0.5)", "rgb(255,,0)", "rgb(255, 0)", "rgb(255 0 0 /)", "rgb(255 0 0",
                             "hsl(120, 100, 50)", "hsl(50%, 100%, 50%)", "hsl(0.5turn, 100%, 50%)", "rgb(e5, 0, 0)",
                             "rgb(., 0, 0)", "rgb(5e, 0, 0)", "rgb()", "reddish", "currentcolor", "rgb(0x10, 0, 0)"}) {
        EXPECT_FALSE(parse_css_color(text).has_value()) << text;
    }
}

TEST(CssColor, ArgumentsSplitByCommasOrSpaces) {
    auto args = parse_color_arguments(" 1, 2%, 3 ");
    ASSERT_TRUE(args.has_value());
    ASSERT_EQ(args->size(), 3u);
    EXPECT_TRUE((*args)[1].percent);
    EXPECT_EQ((*args)[2].value, 3);
    // The part after the slash becomes the fourth argument, in the same list as the others.
    auto slashed = parse_color_arguments("1 2 3 / 40%");
    ASSERT_TRUE(slashed.has_value());
    ASSERT_EQ(slashed->size(), 4u);
    EXPECT_TRUE((*slashed)[3].percent);
    // Four arguments are the most a colour can have, so a fifth refuses the whole list.
    EXPECT_FALSE(parse_color_arguments("1, 2, 3, 4, 5").has_value());
}

}  // namespace
}  // namespace vesk_piece_map_canvas
