// The drawing-command stream: exact records and texts for every item kind.
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/process/numeric.h"
#include "vesk/spec/draw_commands.h"

namespace vesk_spec {
namespace {

using vesk_core::Palette;
using Record = std::array<double, kRecordSlots>;

// The built-in palettes keep the expected colours independent of the current theme.
const Palette kLight = vesk_core::builtin_light_palette();
const Palette kDark = vesk_core::builtin_dark_palette();

// Colours stand in the last slot of a record as 0xAARRGGBB; a double holds any 32-bit value
// exactly.
constexpr double kRed = 0xffff0000u;
constexpr double kWhite = 0xffffffffu;
const Paint kRedPaint = ThemeColor::fixed({1, 0, 0, 1});

// Cuts the flat command list into rows of kRecordSlots numbers. The 9 in the loop has to equal
// kRecordSlots: number 11 goes to row 1, slot 2.
std::vector<Record> records_of(const DrawCommandStream& stream) {
    EXPECT_EQ(stream.commands.size() % kRecordSlots, 0u);
    std::vector<Record> out(stream.commands.size() / kRecordSlots);
    for (std::size_t i = 0; i < stream.commands.size(); ++i) out[i / 9][i % 9] = stream.commands[i];
    return out;
}

// One row of the table in cases(). The name is shown on failure and is also the key of the
// geometry map in the binary test, so a case renamed here may have to be renamed there too.
struct Case {
    const char* name;
    std::vector<DrawItem> items;
    std::vector<Record> records;
    std::vector<std::string> texts;
};

StrokeStyle width(double w) {
    StrokeStyle style;
    style.width = w;
    return style;
}

// A limit of 10.5 differs from the 10 seen in the dashed cases, so a style record (18) comes
// before the stroke, with the limit in slot 3.
StrokeStyle with_miter(double miter) {
    StrokeStyle style = width(2);
    style.miter_limit = miter;
    return style;
}

// Expected as a style record with the offset 1 in slot 4 and the dash count 2 in slot 5, while the
// lengths go to the text "4 2.5".
StrokeStyle dashed() {
    StrokeStyle style = width(2);
    style.dashes = {4, 2.5};
    style.dash_offset = 1;
    return style;
}

// The trailing 1 is even_odd. The path has one each of move, line, quadratic curve and close, so
// its binary form has 3 + 3 + 5 + 1 = 12 numbers.
Path square_path() {
    return Path{{MoveTo{0, 0}, LineTo{10, 0}, QuadTo{15, 5, 10, 10}, Close{}}, 1};
}

std::vector<Case> cases() {
    // Weight, italic, family and anchor stay at their defaults, so this text is a single record 7
    // with no font record (19) before it.
    Text plain_text;
    plain_text.text = "hi";
    plain_text.x = 1;
    plain_text.y = 2;
    plain_text.size = 12;
    plain_text.color = {1, 0, 0, 1};
    Text italic_text = plain_text;
    italic_text.italic = 1;
    Text styled_text = plain_text;
    // Weight 3 is expected as 400 in the font record, and weight 6 of `bold` below as 700.
    styled_text.weight = 3;
    // The two control characters are expected as spaces, which gives "Noto Sans " with a space at
    // the end.
    styled_text.family = std::string("Noto\x1fSans\x1e");
    // Right and Middle share one slot of the text record: together they give 9 in slot 6.
    styled_text.align = TextAlign::Right;
    styled_text.baseline = TextBaseline::Middle;
    // In its case plain_text follows, and one font record for the two texts shows that the plain
    // one emits none, even after a bold one.
    Text bold = plain_text;
    bold.weight = 6;

    Image cropped;
    // Puts a record 23 with the source rectangle before the image record. `whole` keeps the same
    // rectangle but clears the flag, which shows that the flag decides, not the rectangle.
    cropped.has_source = 1;
    cropped.source = {1, 2, 3, 4};
    cropped.image_id = 42;
    cropped.dest = {5, 6, 7, 8};
    cropped.opacity = 0.5;
    Image whole = cropped;
    whole.has_source = 0;

    // One more than the four points that fit in a record 21, so a second record is needed, padded
    // with zeros.
    std::vector<Point> five = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};

    // Slot 0 holds the record's kind. Arguments may change places on the way: RoundedRect{3, 1, 2,
    // 10, 20} has its radius first, but the record has 1, 2, 10, 20 and then 3. A line clip
    // becomes its bounding box: from (10, 20) to (4, 8) gives x 4, y 8, width 6, height 12. A
    // gradient is a record 14 of its own, with its stop count in slot 5, and the shape after it is
    // painted white.
    return {
        {"no items", {}, {}, {}},
        {"fill rect", {Fill{Rect{1, 2, 3, 4}, kRedPaint}}, {{0, 1, 2, 3, 4, 0, 0, 0, kRed}}, {}},
        {"stroke rect with the default style",
         {Stroke{Rect{1, 2, 3, 4}, width(2), kRedPaint}},
         {{1, 1, 2, 3, 4, 0, 0, 2, kRed}},
         {}},
        {"stroke with miter limit 10.5 emits a style",
         {Stroke{Rect{1, 2, 3, 4}, with_miter(10.5), kRedPaint}},
         {{18, 0, 0, 10.5, 0, 0, 0, 0, 0}, {1, 1, 2, 3, 4, 0, 0, 2, kRed}},
         {""}},
        {"stroke with dashes",
         {Stroke{Ellipse{1, 2, 3, 4}, dashed(), kRedPaint}},
         {{18, 0, 0, 10, 1, 2, 0, 0, 0}, {4, 1, 2, 3, 4, 0, 0, 2, kRed}},
         {"4 2.5"}},
        {"rounded rect fill and stroke",
         {Fill{RoundedRect{3, 1, 2, 10, 20}, kRedPaint}, Stroke{RoundedRect{3, 1, 2, 10, 20}, width(1), kRedPaint}},
         {{2, 1, 2, 10, 20, 3, 0, 0, kRed}, {13, 1, 2, 10, 20, 3, 0, 1, kRed}},
         {}},
        {"filled arc is a stroke of width 0",
         {Fill{Arc{90, 180, 1, 2, 3, 4}, kRedPaint}},
         {{5, 1, 2, 3, 4, 90, 180, 0, kRed}},
         {}},
        {"filled line", {Fill{Line{1, 2, 3, 4}, kRedPaint}}, {{6, 1, 2, 3, 4, 0, 0, 0, kRed}}, {}},
        {"points fill and stroke",
         {Fill{Points{{{0, 0}, {10, 0}}}, kRedPaint}, Stroke{Points{{{0, 0}, {10, 0}}}, width(3), kRedPaint}},
         {{11, 451017496716887.0, 0, 0, 0, 0, 0, 0, kRed}, {12, 451017496716887.0, 0, 0, 0, 0, 0, 3, kRed}},
         {"0,0 10,0", "0,0 10,0"}},
        {"path fill carries even-odd",
         {Fill{square_path(), kRedPaint}},
         {{15, geometry_fingerprint(square_path()), 0, 0, 0, 0, 1, 0, kRed}},
         {"M 0 0 L 10 0 Q 15 5 10 10 Z"}},
        {"linear gradient paints the next shape white",
         {Fill{Rect{0, 0, 1, 1},
               LinearGradient{{{0, ThemeColor::role(0)}, {1, ThemeColor::fixed({0, 0, 0, 0})}}, 0.1, 0.2, 0.3, 0.4}}},
         {{14, 0.1, 0.2, 0.3, 0.4, 2, 0, 0, 0}, {0, 0, 0, 1, 1, 0, 0, 0, kWhite}},
         {"0,ff0a66ff 1,00000000"}},
        {"radial and conic gradients drop d",
         {Fill{Rect{}, RadialGradient{{{0.5, ThemeColor::fixed({1, 0, 0, 1})}}, 1, 2, 3, 4}},
          Fill{Rect{}, ConicGradient{{}, 1, 2, 3, 4}}},
         {{14, 1, 2, 3, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, kWhite},
          {14, 1, 2, 3, 0, 0, 2, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, kWhite}},
         {"0.5,ffff0000", ""}},
        {"text with all defaults", {plain_text}, {{7, 1, 2, 0, 0, 12, 0, 0, kRed}}, {"hi"}},
        {"text with only italic",
         {italic_text},
         {{19, 0, 1, 0, 0, 0, 0, 0, 0}, {7, 1, 2, 0, 0, 12, 0, 0, kRed}},
         {"", "hi"}},
        {"text weight, family and anchor",
         {styled_text},
         {{19, 400, 0, 0, 0, 0, 0, 0, 0}, {7, 1, 2, 0, 0, 12, 9, 0, kRed}},
         {"Noto Sans ", "hi"}},
        {"a bold text then a plain one",
         {bold, plain_text},
         {{19, 700, 0, 0, 0, 0, 0, 0, 0}, {7, 1, 2, 0, 0, 12, 0, 0, kRed}, {7, 1, 2, 0, 0, 12, 0, 0, kRed}},
         {"", "hi", "hi"}},
        {"instanced with no offsets emits nothing",
         {Instanced{Rect{}, {}, std::nullopt, LinearGradient{{}, 0, 0, 1, 1}}},
         {},
         {}},
        {"instanced with five offsets",
         {Instanced{Rect{0, 0, 2, 2}, five, std::nullopt, kRedPaint}},
         {{20, 5, 0, 0, 0, 0, 0, 0, 0},
          {21, 1, 2, 3, 4, 5, 6, 7, 8},
          {21, 9, 10, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 2, 2, 0, 0, 0, kRed}},
         {}},
        {"stroked instanced: paint, style, offsets, stroke",
         {Instanced{Ellipse{0, 0, 2, 2}, {{1, 1}}, dashed(), kRedPaint}},
         {{18, 0, 0, 10, 1, 2, 0, 0, 0},
          {20, 1, 0, 0, 0, 0, 0, 0, 0},
          {21, 1, 1, 0, 0, 0, 0, 0, 0},
          {4, 0, 0, 2, 2, 0, 0, 2, kRed}},
         {"4 2.5"}},
        {"a cropped image then a whole one",
         {cropped, whole},
         {{23, 1, 2, 3, 4, 0, 0, 0, 0}, {22, 5, 6, 7, 8, 42, 0.5, 0, 0}, {22, 5, 6, 7, 8, 42, 0.5, 0, 0}},
         {}},
        {"clips of every shape",
         {Clip{Rect{1, 2, 3, 4}}, Clip{RoundedRect{5, 1, 2, 3, 4}}, Clip{Ellipse{1, 2, 3, 4}},
          Clip{Arc{0, 90, 1, 2, 3, 4}}, Clip{Line{10, 20, 4, 8}}, Clip{Points{{{0, 0}, {10, 0}}}},
          Clip{square_path()}},
         {{17, 1, 2, 3, 4, 0, 0, 0, 0},
          {17, 1, 2, 3, 4, 5, 1, 0, 0},
          {17, 1, 2, 3, 4, 0, 2, 0, 0},
          {17, 1, 2, 3, 4, 0, 0, 0, 0},
          {17, 4, 8, 6, 12, 0, 0, 0, 0},
          {17, 451017496716887.0, 0, 0, 0, 0, 4, 0, 0},
          {17, geometry_fingerprint(square_path()), 0, 0, 0, 1, 3, 0, 0}},
         {"0,0 10,0", "M 0 0 L 10 0 Q 15 5 10 10 Z"}},
        {"shadows",
         {Shadow{std::nullopt, 3, 1, 2}, Shadow{ThemeColor::fixed({1, 0, 0, 1}), -4, 1, 2},
          Shadow{ThemeColor::fixed({1, 0, 0, 1}), std::nan(""), 1, 2}},
         {{24, 0, 0, 0, 0, 0, 0, 0, 0}, {24, 1, 2, 0, 0, 0, 0, 0, kRed}, {24, 1, 2, 0, 0, 0, 0, 0, kRed}},
         {}},
        {"state records",
         {Blend{BlendMode::Multiply}, Save{}, Transform{1, 2, 3, 4, 5, 6}, Restore{}},
         {{25, 1, 0, 0, 0, 0, 0, 0, 0},
          {8, 0, 0, 0, 0, 0, 0, 0, 0},
          {10, 1, 2, 3, 4, 5, 6, 0, 0},
          {9, 0, 0, 0, 0, 0, 0, 0, 0}},
         {}},
    };
}

// Compares whole streams, so an extra record, a changed order or a stray text fails as much as a
// wrong number.
TEST(EncodeDrawCommands, ExactRecordsAndTextsPerItemKind) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        DrawCommandStream stream = encode_draw_commands(c.items, kLight);
        EXPECT_EQ(records_of(stream), c.records);
        EXPECT_EQ(stream.texts, c.texts);
    }
}

// Path and polygon records, and path and polygon clips: the records whose
// geometry the binary form moves out of the texts.
bool carries_geometry(const Record& r) {
    // A clip (17) names its shape in slot 6, where 3 is a path and 4 a list of points; a rectangle
    // clip has 0 there and carries no geometry.
    const int op = static_cast<int>(r[0]);
    return op == 11 || op == 12 || op == 15 || op == 16 || (op == 17 && (r[6] == 3 || r[6] == 4));
}

// Predicts the binary stream from the text stream: the same records in the same order, except that
// geometry carriers have slots 1 to 3 rewritten and lose their text.
TEST(EncodeDrawCommands, BinaryGeometryChangesOnlyTheRecordsThatCarryGeometry) {
    // Each case's geometry in binary form, by case name; other cases have none.
    const std::map<std::string, std::vector<double>> geometry = {
        {"points fill and stroke", {0, 0, 10, 0, 0, 0, 10, 0}},
        {"path fill carries even-odd", {0, 0, 0, 1, 10, 0, 2, 15, 5, 10, 10, 4}},
        {"clips of every shape", {0, 0, 10, 0, 0, 0, 0, 1, 10, 0, 2, 15, 5, 10, 10, 4}},
    };
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const DrawCommandStream text = encode_draw_commands(c.items, kLight, GeometryForm::Text);
        EXPECT_EQ(text, encode_draw_commands(c.items, kLight));
        EXPECT_TRUE(text.geometry.empty());
        const DrawCommandStream binary = encode_draw_commands(c.items, kLight, GeometryForm::Binary);
        const auto it = geometry.find(c.name);
        EXPECT_EQ(binary.geometry, it == geometry.end() ? std::vector<double>{} : it->second);
        const std::vector<Record> text_records = records_of(text);
        const std::vector<Record> binary_records = records_of(binary);
        // An ASSERT, since the loop below indexes both lists with the same k.
        ASSERT_EQ(binary_records.size(), text_records.size());
        std::vector<std::string> kept_texts;
        std::size_t text_index = 0;
        std::size_t taken = 0;
        for (std::size_t k = 0; k < text_records.size(); ++k) {
            Record expected = text_records[k];
            const int op = static_cast<int>(expected[0]);
            // The kinds that use one entry of `texts` each: text, gradient, stroke style, font and
            // geometry. A kind missing here would shift text_index for the records after it.
            const bool takes_text = op == 7 || op == 14 || op == 18 || op == 19 || carries_geometry(expected);
            if (carries_geometry(expected)) {
                expected[1] = 0;
                expected[2] = 1;
                // The count is copied from the stream, so the comparison below can't check it; the
                // sum in `taken` does, against the whole geometry size. The clip case takes 4 + 12
                // = 16.
                expected[3] = binary_records[k][3];
                taken += static_cast<std::size_t>(binary_records[k][3]);
            } else if (takes_text) {
                kept_texts.push_back(text.texts.at(text_index));
            }
            if (takes_text) ++text_index;
            EXPECT_EQ(binary_records[k], expected) << "record " << k;
        }
        EXPECT_EQ(taken, binary.geometry.size());
        EXPECT_EQ(binary.texts, kept_texts);
    }
}

// decimal_trimmed_value has to give, bit for bit, the double that comes from writing the value as
// text and parsing it.
TEST(DecimalTrimmedValue, IsWhatTheTextFormReadsBack) {
    const auto read_back = [](double value) {
        std::string text;
        format_decimal_trimmed(text, value);
        return vesk_process::parse_number(text).value_or(-12345.0);
    };
    // Compares bits so that 0.0 and -0.0 differ; NaNs match whatever their bits.
    const auto same = [](double a, double b) {
        return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    // Covers both zeros, halves of the sixth decimal, both sides of 9e9, very large and very small
    // values and the non-finite ones.
    std::vector<double> values = {0,       -0.0,         1.5,     -1.25,    0.0000005, -0.0000004, 0.1234565,
                                  -0.1234565, 1.0000005, 255.9999995, 9e9 - 0.0000001, 9e9, -9e9, 1e300, -2.5e16,
                                  std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()};
    // Map coordinates: tile units scaled by arbitrary factors, on and off
    // the half-way points of the sixth decimal.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-5000, 5000);
    for (int i = 0; i < 20000; ++i) values.push_back(spread(random));
    // Half-way points: 123456 gives 123456.5 / 1e6 = 0.1234565, between 0.123456 and 0.123457.
    for (int i = 0; i < 2000; ++i) values.push_back((static_cast<double>(random() % 100000000) + 0.5) / 1e6);
    for (double value : values) {
        const double binary = decimal_trimmed_value(value);
        EXPECT_TRUE(same(binary, read_back(value))) << value << " gives " << binary;
        // Also true for -0.0, which must come back without its sign.
        if (value == 0) {
            EXPECT_FALSE(std::signbit(binary)) << value;
        }
    }
}

TEST(EncodeDrawCommands, ThemeColoursResolveAgainstThePalette) {
    const std::vector<DrawItem> items = {
        Fill{Rect{}, ThemeColor::role(0)},
        Fill{Rect{}, ThemeColor::role(0, 0.5)},
        Fill{Rect{}, ThemeColor::adaptive({1, 0, 0, 1}, {0, 0, 1, 1})},
    };
    const auto light = records_of(encode_draw_commands(items, kLight));
    const auto dark = records_of(encode_draw_commands(items, kDark));
    EXPECT_EQ(light[0][8], 0xff0a66ffu);
    // Alpha 0.5 is 127.5 of 255, cut to 127, which is 0x7f.
    EXPECT_EQ(light[1][8], 0x7f0a66ffu);
    EXPECT_EQ(light[2][8], 0xffff0000u);
    EXPECT_EQ(dark[0][8], 0xff3f83ffu);
    // The dark palette takes the second colour of the adaptive pair, blue, where the light one
    // took red.
    EXPECT_EQ(dark[2][8], 0xff0000ffu);
}

TEST(PackArgb, ClampsTruncatesAndZeroesNaN) {
    // 4286578432 is 0xff7fff00: 0.5 truncates to 0x7f, 1.2 clamps to 0xff and -0.1 to 0.
    EXPECT_EQ(pack_argb({0.5, 1.2, -0.1, 1}), 4286578432u);
    EXPECT_EQ(pack_argb({std::nan(""), 0, 0, std::nan("")}), 0u);
    EXPECT_EQ(pack_argb({1, 1, 1, 1}), 0xffffffffu);
}

TEST(FormatDecimalTrimmed, Cases) {
    struct Row {
        double value;
        std::string text;
    };
    // The rules pinned here are six decimals at most with trailing zeros cut, no exponent even for
    // 1e300, and no minus on a result of 0.
    const Row rows[] = {
        {1.5, "1.5"},
        {0.05, "0.05"},
        {2, "2"},
        {-1.25, "-1.25"},
        {1234.5678904, "1234.56789"},
        {-0.0000004, "0"},
        {1e10, "10000000000"},
        {0.0000005, "0.000001"},
        {-0.5, "-0.5"},
        {9e9, "9000000000"},
        {1e300, "1" + std::string(300, '0')},
        {-2.5e16, "-25000000000000000"},
        {1.25e16, "12500000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Row& row : rows) {
        // Starts with a character already there, to show that the function appends and does not
        // clear.
        std::string out = "x";
        format_decimal_trimmed(out, row.value);
        EXPECT_EQ(out, "x" + row.text) << row.value;
    }
}

TEST(SvgTexts, PathDataAndPoints) {
    EXPECT_EQ(svg_path_data(square_path().elements), "M 0 0 L 10 0 Q 15 5 10 10 Z");
    const std::vector<PathElement> cubic = {CubicTo{1, 2, 3, 4, 5.5, 6}};
    EXPECT_EQ(svg_path_data(cubic), "C 1 2 3 4 5.5 6");
    const std::vector<Point> points = {{0, 0}, {10, 0.5}};
    EXPECT_EQ(svg_points_text(points), "0,0 10,0.5");
    EXPECT_EQ(svg_points_text({}), "");
}

TEST(GeometryFingerprint, KnownValues) {
    EXPECT_EQ(geometry_fingerprint(Points{}), 5678093460545939.0);
    EXPECT_EQ(geometry_fingerprint(Points{{{0, 0}, {10, 0}}}), 451017496716887.0);
    EXPECT_EQ(geometry_fingerprint(Rect{1, 2, 3, 4}), 0.0);
    Path odd = square_path();
    Path even = odd;
    // The fill rule is part of the fingerprint: the same elements under another rule must differ.
    even.even_odd = 0;
    EXPECT_NE(geometry_fingerprint(odd), geometry_fingerprint(even));
    // This is 2 to the power 53: below it a double holds every whole number exactly, so the
    // fingerprint keeps its value in a record slot.
    EXPECT_LT(geometry_fingerprint(odd), 9007199254740992.0);
}

TEST(ResolveGradientStops, FixesEveryColourInOrder) {
    const std::vector<GradientStop> stops = {
        {0, ThemeColor::role(0, 0.5)},
        {0.5, ThemeColor::adaptive({1, 0, 0, 1}, {0, 1, 0, 1})},
        {1, ThemeColor::fixed({0, 0, 1, 1})},
    };
    const auto resolved = resolve_gradient_stops(stops, kDark);
    ASSERT_EQ(resolved.size(), 3u);
    const Color role0 = kDark.roles[0];
    EXPECT_EQ(resolved[0].offset, 0);
    // Red, green and blue come from the palette's role, alpha from the stop.
    EXPECT_EQ(resolved[0].color, ThemeColor::fixed({role0.r, role0.g, role0.b, 0.5}));
    EXPECT_EQ(resolved[1].color, ThemeColor::fixed({0, 1, 0, 1}));
    EXPECT_EQ(resolved[2].color, ThemeColor::fixed({0, 0, 1, 1}));
    EXPECT_TRUE(resolve_gradient_stops({}, kDark).empty());
}

}  // namespace
}  // namespace vesk_spec
