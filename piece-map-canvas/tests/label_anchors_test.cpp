// Label anchors along lines, in polygons and at points, and text wrapping,
// with the work bounds that keep hostile geometry and texts cheap.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "vesk/piece_map_canvas/symbol/label_anchors.h"

namespace vesk_piece_map_canvas {
namespace {

constexpr double kPi = std::numbers::pi;

PixelLine straight(double length) { return {{0, 0}, {length, 0}}; }

std::vector<double> xs(const std::vector<Anchor>& anchors) {
    std::vector<double> out;
    for (const Anchor& anchor : anchors) out.push_back(anchor.x);
    return out;
}

TEST(LineAnchors, RepeatAlongTheLineFromHalfASpacing) {
    struct Case {
        const char* name;
        double length;
        double label;
        double spacing;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"shorter than two spacings: the middle", 100, 40, 250, {50}},
        {"long line", 1000, 40, 250, {125, 375, 625, 875}},
        {"label longer than the line", 30, 40, 250, {}},
        // Half a spacing in would let the label stick out: skipped, the next fits.
        {"positions sticking out are skipped", 1000, 300, 250, {375, 625}},
        {"spacing below 1 counts as 1", 3, 0, 0.01, {0.5, 1.5, 2.5}},
        {"NaN spacing counts as 1", 3, 0, NAN, {0.5, 1.5, 2.5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xs(line_anchors(straight(c.length), c.spacing, c.label, kPi)), c.expected) << c.name;
    }
    EXPECT_FALSE(line_center_anchor(straight(30), 40, kPi).has_value());
    EXPECT_TRUE(line_anchors({{5, 5}}, 10, 0, kPi).empty());
}

TEST(LineAnchors, ZeroLengthSegmentsAreNoPlaceAndNoDirection) {
    // A doubled point at the corner would otherwise count as a third direction.
    PixelLine line{{0, 0}, {50, 0}, {50, 0}, {100, 0}};
    auto anchor = line_center_anchor(line, 20, 0.0);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(*anchor, (Anchor{50, 0, 0}));
}

TEST(LineAnchors, BendLimitUnderTheLabelWindow) {
    // The corner at the middle of an L: any window around the middle touches both legs.
    PixelLine corner{{0, 0}, {100, 0}, {100, 100}};
    for (double label : {0.0, 10.0, 150.0}) {
        EXPECT_FALSE(line_center_anchor(corner, label, kPi / 4).has_value()) << label;
    }
    auto at_corner = line_center_anchor(corner, 10, kPi / 2);
    ASSERT_TRUE(at_corner.has_value());
    EXPECT_DOUBLE_EQ(at_corner->x, 100);
    EXPECT_DOUBLE_EQ(at_corner->y, 0);

    // Repeated anchors: only the positions whose window spans the corner fail.
    PixelLine long_corner{{0, 0}, {500, 0}, {500, 500}};
    std::vector<Anchor> strict = line_anchors(long_corner, 100, 60, 45 * kPi / 180);
    std::vector<Anchor> loose = line_anchors(long_corner, 100, 60, 100 * kPi / 180);
    EXPECT_EQ(strict.size(), 10u);
    EXPECT_EQ(loose.size(), 10u);
    // Positions 450 and 550 keep 30 px of window on one leg; none stands
    // within 30 px of the corner at 500.
    PixelLine tight{{0, 0}, {100, 0}, {100, 100}};
    EXPECT_EQ(line_anchors(tight, 40, 60, 45 * kPi / 180).size(), 2u);
    EXPECT_EQ(line_anchors(tight, 40, 60, 100 * kPi / 180).size(), 3u);
}

TEST(LineAnchors, AnglesFoldUpright) {
    PixelLine leftwards{{100, 0}, {0, 0}};
    auto raw = line_anchors(leftwards, 250, 10, kPi);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_DOUBLE_EQ(raw[0].angle, kPi);
    auto folded = line_label_anchors({leftwards}, "line", 10, kPi, 250);
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_DOUBLE_EQ(folded[0].angle, 0);

    // 170 degrees down-left folds to -10 degrees.
    double a = 170 * kPi / 180;
    PixelLine steep{{0, 0}, {100 * std::cos(a), 100 * std::sin(a)}};
    auto center = line_label_anchors({steep}, "line-center", 10, kPi, 1);
    ASSERT_EQ(center.size(), 1u);
    EXPECT_NEAR(center[0].angle, -10 * kPi / 180, 1e-12);
}

TEST(LineAnchors, MidpointsOfEveryLineWithAngleZero) {
    std::vector<PixelLine> lines{{{0, 0}, {0, 10}}, {{3, 3}}, {{1, 1}, {1, 1}}, {{0, 0}, {10, 0}, {10, 10}}};
    auto anchors = line_midpoints(lines);
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0], (Anchor{0, 5, 0}));
    EXPECT_EQ(anchors[1], (Anchor{10, 0, 0}));
}

TEST(PointAndPolygonAnchors, Rules) {
    EXPECT_EQ(point_anchors({{{1, 2}, {9, 9}}, {}, {{3, 4}}}), (std::vector<Anchor>{{1, 2, 0}, {3, 4, 0}}));

    // Equal areas: the first ring; a strictly larger one replaces it.
    PixelLine ten{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    PixelLine ten_elsewhere{{100, 100}, {110, 100}, {110, 110}, {100, 110}};
    PixelLine larger{{100, 100}, {101, 100}, {101, 201}, {100, 201}};
    EXPECT_EQ(polygon_anchor({ten, ten_elsewhere}), (Anchor{5, 5, 0}));
    EXPECT_EQ(polygon_anchor({ten, larger}), (Anchor{100.5, 150.5, 0}));
    EXPECT_FALSE(polygon_anchor({}).has_value());

    // NaN coordinates are ignored in the box; huge bounds do not overflow the centre.
    PixelLine with_nan{{0, 0}, {NAN, 50}, {20, 10}};
    EXPECT_EQ(polygon_anchor({with_nan}), (Anchor{10, 25, 0}));
    double big = 1.5e308;
    auto far = polygon_anchor({{{big, -big}, {big, big}}});
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->x, big);
    EXPECT_EQ(far->y, 0);
}

TEST(LineAnchors, HostileLengthsStopAfterTheCap) {
    // A line of 2^40 units at spacing 1: without the cap, 2^40 rounds.
    for (double length : {std::ldexp(1.0, 40), std::ldexp(1.0, 60), HUGE_VAL}) {
        label_work() = LabelWork{};
        auto anchors = line_anchors(straight(length), 1, 10, kPi);
        EXPECT_LE(label_work().line_positions, kMaxLinePositions) << length;
        EXPECT_LE(anchors.size(), kMaxLinePositions);
    }
}

// Ten px per byte.
double ten_per_char(std::string_view text) { return 10.0 * static_cast<double>(text.size()); }

TEST(WrapText, GreedyAtSpaces) {
    struct Case {
        const char* name;
        std::string text;
        double width;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two fit, the third alone", "abc de fghijkl", 70, {"abc de", "fghijkl"}},
        {"one word with spaces around", "  word  ", 20, {"word"}},
        {"no width: the trimmed text", " a b c ", 0, {"a b c"}},
        {"negative width", "a b", -5, {"a b"}},
        {"a word wider than the width stands alone", "a verylongword b", 30, {"a", "verylongword", "b"}},
        {"NaN width: a line per word", "a b c", NAN, {"a", "b", "c"}},
        {"tabs stay inside words", "a\tb c", 40, {"a\tb", "c"}},
        {"runs of spaces", "a    b", 30, {"a b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_text(c.text, c.width, ten_per_char), c.expected) << c.name;
}

TEST(WrapText, TheTextsOwnLineBreaksStartNewLines) {
    // Drawn inside a line, a break shows as a return-arrow glyph.
    struct Case {
        const char* name;
        std::string text;
        double width;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a line feed, no width", "Wien\nVienna", 0, {"Wien", "Vienna"}},
        {"a line feed, wide enough for both", "Wien\nVienna", 1000, {"Wien", "Vienna"}},
        {"each paragraph wrapped on its own", "abc de fgh\nij kl", 70, {"abc de", "fgh", "ij kl"}},
        {"carriage return and line feed", "a b\r\nc", 1000, {"a b", "c"}},
        {"line separator", "a\xE2\x80\xA8" "b", 0, {"a", "b"}},
        {"empty and blank paragraphs dropped", "\n a \n\n \t \nb\n", 0, {"a", "b"}},
        {"arabic and latin", "\xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8\xA9\nCairo", 0,
         {"\xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8\xA9", "Cairo"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_text(c.text, c.width, ten_per_char), c.expected) << c.name;
    EXPECT_EQ(label_paragraphs("one\ntwo"), (std::vector<std::string_view>{"one", "two"}));
}

TEST(WrapText, AHugeLabelIsCutAtACharacterBoundary) {
    // 1 MiB of "é " (three bytes each): byte 1,024 is the middle of an "é",
    // so the cut falls before it, at 1,023.
    std::string huge;
    while (huge.size() < (std::size_t{1} << 20)) huge += "\xC3\xA9 ";
    EXPECT_EQ(clip_label_text(huge).size(), 1023u);

    std::size_t measured_bytes = 0;
    auto measure = [&](std::string_view text) {
        measured_bytes += text.size();
        return 10.0 * static_cast<double>(text.size());
    };
    auto lines = wrap_text(huge, 1e9, measure);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1022u);  // the trailing space is not kept
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "\xC3\xA9");
    // 341 words measured on a growing line: about 2^17 bytes, not 2^40.
    EXPECT_LT(measured_bytes, std::size_t{1} << 18);

    auto one_per_line = wrap_text(huge, 25, measure);
    EXPECT_EQ(one_per_line.size(), 341u);
    EXPECT_EQ(clip_label_text("short"), "short");
}

}  // namespace
}  // namespace vesk_piece_map_canvas
