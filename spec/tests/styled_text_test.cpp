// The styled-text model: style equality, run merging, range clamping and the
// questions the Pango markup writer asks.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_spec {
namespace {

// Passed as the base to each merge here; a run with this font and no other attribute counts as
// base style.
const Font kBase = Font::named(6);

// The weight sets the run apart from the base style, so merging keeps it. The bounds are not
// checked, which lets tests build empty or reversed ranges.
StyledRun bold(std::size_t start, std::size_t end) {
    StyledRun run;
    run.font = kBase;
    run.weight = kWeightBold;
    run.start = start;
    run.end = end;
    return run;
}

struct Range {
    std::size_t start, end;
    friend bool operator==(const Range&, const Range&) = default;
};

// Keeps only the offsets, so a comparison through it says nothing about the styles that survive.
std::vector<Range> ranges(const std::vector<StyledRun>& runs) {
    std::vector<Range> out;
    for (const StyledRun& run : runs) out.push_back({run.start, run.end});
    return out;
}

TEST(MergeRuns, JoinsTouchingEqualStylesOnly) {
    EXPECT_EQ(ranges(merge_runs({bold(0, 3), bold(3, 6)}, kBase)), (std::vector<Range>{{0, 6}}));
    // Byte 3 lies in no run; joining across it would turn unstyled text bold.
    EXPECT_EQ(ranges(merge_runs({bold(0, 3), bold(4, 6)}, kBase)), (std::vector<Range>{{0, 3}, {4, 6}}));
    // The joined run must itself be able to grow: 0-3 takes 3-4 to become 0-4, which then takes
    // 4-6.
    EXPECT_EQ(ranges(merge_runs({bold(0, 3), bold(3, 4), bold(4, 6)}, kBase)), (std::vector<Range>{{0, 6}}));
}

TEST(MergeRuns, DropsEmptyAndBaseStyleRuns) {
    StyledRun plain;
    plain.font = kBase;
    plain.start = 0;
    plain.end = 2;
    StyledRun other_font = plain;  // not the base font: kept
    other_font.font = Font::named(3);
    other_font.start = 5;
    other_font.end = 6;
    // The base-style 0-2, the empty 2-2 and the reversed 3-1 go. For 3-1 an unsigned end minus
    // start would wrap to a huge length, so emptiness cannot be judged by subtracting.
    auto merged = merge_runs({plain, bold(2, 2), bold(3, 1), bold(2, 4), other_font}, kBase);
    EXPECT_EQ(ranges(merged), (std::vector<Range>{{2, 4}, {5, 6}}));
}

TEST(MergeRuns, DifferentLinksStaySeparate) {
    StyledRun a = bold(0, 2);
    a.link = "a";
    StyledRun b = bold(2, 4);
    b.link = "b";
    // The runs touch at 2 and share every other attribute, so the link alone keeps them apart.
    EXPECT_EQ(merge_runs({a, b}, kBase).size(), 2u);
    b.link = "a";
    EXPECT_EQ(merge_runs({a, b}, kBase).size(), 1u);
}

TEST(MergeRuns, NaNScaleIsNeverJoinedNorRemoved) {
    StyledRun nan_run;
    nan_run.font = kBase;
    // NaN is unequal even to itself, so the copy below does not match this run, and neither
    // matches the base style that would be dropped.
    nan_run.scale = std::nan("");
    nan_run.start = 0;
    nan_run.end = 2;
    StyledRun next = nan_run;
    next.start = 2;
    next.end = 4;
    EXPECT_EQ(ranges(merge_runs({nan_run, next}, kBase)), (std::vector<Range>{{0, 2}, {2, 4}}));
}

TEST(MergeRuns, ComparesColoursResolved) {
    // A role and the fixed colour it resolves to are the same style.
    StyledRun role = bold(0, 2);
    role.foreground = ThemeColor::role(7);
    StyledRun fixed = bold(2, 4);
    // Read from the palette rather than written as a number, so the test holds for any colour that
    // role 7 has.
    fixed.foreground = ThemeColor::fixed(vesk_core::theme_palette().roles[7]);
    EXPECT_EQ(ranges(merge_runs({role, fixed}, kBase)), (std::vector<Range>{{0, 4}}));
}

TEST(StyleEquality, FontsDecorationsAndColours) {
    EXPECT_EQ(Font::named(2), Font::named(2));
    EXPECT_NE(Font::named(2), Font::named(3));
    EXPECT_EQ(Font::sized(12), Font::sized(12));
    EXPECT_NE(Font::sized(12), Font::sized(13));
    EXPECT_NE(Font::sized(12), Font::custom(12, "Serif"));
    EXPECT_EQ(Font::custom(12, "Serif"), Font::custom(12, "Serif"));
    EXPECT_NE(Font::custom(12, "Serif"), Font::custom(12, "Sans"));
    EXPECT_NE(Font::sized(std::nan("")), Font::sized(std::nan("")));
    EXPECT_EQ(Decoration{}, Decoration{});
    // A colour alone, then a style number alone, is enough to differ from the default.
    EXPECT_NE(Decoration{}, (Decoration{ThemeColor::role(1), 0}));
    EXPECT_NE(Decoration{}, (Decoration{std::nullopt, 1}));

    TextStyle a = base_style(kBase);
    TextStyle b = a;
    EXPECT_EQ(a, b);
    b.foreground = Color{1, 0, 0, 1};
    EXPECT_NE(a, b);
    a.foreground = Color{1, 0, 0, 1};
    EXPECT_EQ(a, b);
    // The two were equal just above, so only the NaN scale can make them differ.
    a.scale = std::nan("");
    b.scale = std::nan("");
    EXPECT_NE(a, b);
}

TEST(FinishRanges, ClampsToTextAndCharacterBoundaries) {
    StyledDocument doc;
    doc.text = "abcde";
    // The text has 5 bytes: 3-9 is cut to 3-5, while 5-7 shrinks to 5-5 and is dropped.
    doc.runs = {bold(3, 9), bold(5, 7)};
    doc.paragraphs = {ParagraphStyle{.start = 0, .end = 9}, ParagraphStyle{.start = 6, .end = 8}};
    finish_ranges(doc);
    EXPECT_EQ(ranges(doc.runs), (std::vector<Range>{{3, 5}}));
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    EXPECT_EQ(doc.paragraphs[0].end, 5u);

    StyledDocument utf8;
    // The hex escape ends at z only because z is no hex digit; a following letter from a to f
    // would be read into it.
    utf8.text = "abc\xc3\xa9z";  // "é" occupies bytes 3 and 4
    // Offset 4 falls inside the two-byte character and moves back to 3, as a start and as an end.
    // The overlapping results stay separate and in their order.
    utf8.runs = {bold(0, 4), bold(4, 6), bold(4, 5)};
    finish_ranges(utf8);
    EXPECT_EQ(ranges(utf8.runs), (std::vector<Range>{{0, 3}, {3, 6}, {3, 5}}));
}

TEST(NeedsSpan, PlainTagsSufficeForSimpleStyles) {
    StyledRun simple = bold(0, 1);
    simple.italic = 1;
    simple.underline = Decoration{};
    simple.strikethrough = Decoration{};
    EXPECT_FALSE(needs_span(simple, MarkupMode::Css));
    EXPECT_FALSE(needs_span(simple, MarkupMode::Pango));
    simple.monospace = 1;
    EXPECT_FALSE(needs_span(simple, MarkupMode::Css));
    EXPECT_TRUE(needs_span(simple, MarkupMode::Pango));
}

TEST(NeedsSpan, AttributesThatNeedASpan) {
    struct Case {
        const char* name;
        void (*change)(StyledRun&);
    };
    const Case cases[] = {
        {"foreground", [](StyledRun& r) { r.foreground = ThemeColor::role(1); }},
        {"background", [](StyledRun& r) { r.background = ThemeColor::role(1); }},
        {"scale", [](StyledRun& r) { r.scale = 1.5; }},
        {"NaN scale", [](StyledRun& r) { r.scale = std::nan(""); }},
        {"tabular digits", [](StyledRun& r) { r.tabular_digits = 1; }},
        {"small caps", [](StyledRun& r) { r.small_caps = 1; }},
        {"old-style digits", [](StyledRun& r) { r.oldstyle_digits = 1; }},
        {"underline style 1", [](StyledRun& r) { r.underline = Decoration{std::nullopt, 1}; }},
        {"coloured underline", [](StyledRun& r) { r.underline = Decoration{ThemeColor::role(2), 0}; }},
        {"strikethrough style", [](StyledRun& r) { r.strikethrough = Decoration{std::nullopt, 3}; }},
    };
    for (const Case& c : cases) {
        // A fresh run for each case keeps attributes from piling up, so the one change must
        // account for the span.
        StyledRun run = bold(0, 1);
        c.change(run);
        EXPECT_TRUE(needs_span(run, MarkupMode::Css)) << c.name;
        EXPECT_TRUE(needs_span(run, MarkupMode::Pango)) << c.name;
    }
}

TEST(FontFeatureSettings, EachTagSwitchedOn) {
    EXPECT_TRUE(font_feature_settings({}).empty());
    const std::vector<std::string_view> tags = {"tnum", "onum"};
    EXPECT_EQ(font_feature_settings(tags), (std::vector<std::string>{"tnum 1", "onum 1"}));
}

}  // namespace
}  // namespace vesk_spec
