#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vesk/geometry/color.h"

namespace vesk_geometry {
namespace {

constexpr Color kDarkBackground{28.0 / 255.0, 28.0 / 255.0, 30.0 / 255.0, 1.0};

void expect_color_near(const Color& actual, const Color& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

TEST(ColorParse, AcceptsHexAndNumberForms) {
    struct Case {
        const char* text;
        Color expected;
    };
    const Case cases[] = {
        {"#FFF", Color::white()},
        {"fff", Color::white()},
        {"  #ffffff \t\n", Color::white()},
        {"\u00a0#ffffff\u3000", Color::white()},  // Unicode white space is trimmed too
        {"#336699", {0.2, 0.4, 0.6, 1}},
        {"100", {1.0 / 15, 0, 0, 1}},  // all hex digits: never read as numbers
        {"#f008", {1, 0, 0, 8.0 / 15}},
        {"#ff000080", {1, 0, 0, 128.0 / 255}},
        {"0.5 0.5 0.5", {0.5, 0.5, 0.5, 1}},
        {"2 -1 0.5 0.25", {1, 0, 0.5, 0.25}},
        {"+.5  5. 1e-1", {0.5, 1, 0.1, 1}},
        {"INF -Infinity 1E400", {1, 0, 1, 1}},
        {"0.5\u20030.5 0.5", {0.5, 0.5, 0.5, 1}},  // an em space separates words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Color> parsed = Color::parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        expect_color_near(*parsed, c.expected);
    }
}

TEST(ColorParse, KeepsNanFromTheNumberForm) {
    std::optional<Color> parsed = Color::parse("nan 0 0 NaN");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(std::isnan(parsed->r));
    EXPECT_TRUE(std::isnan(parsed->a));
}

TEST(ColorParse, NumbersBeyondTheDoubleRangeGoTheWayOfTheirMagnitude) {
    // Whether such a number overflows or underflows depends on where its
    // first significant digit stands, not on the sign of its exponent.
    const std::string zeros(400, '0');
    struct Case {
        std::string text;
        Color expected;
    };
    const Case cases[] = {
        {"0." + zeros + "1 1 1", {0, 1, 1, 1}},         // tiny, no exponent
        {"1" + zeros + "e-1 0 0", {1, 0, 0, 1}},        // huge, negative exponent
        {"0." + zeros + "5e+10 0 0", {0, 0, 0, 1}},     // tiny, positive exponent
        {"-1" + zeros + "e-1 0 0", {0, 0, 0, 1}},       // huge negative
        {"1e-400 1e400 0", {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12));
        std::optional<Color> parsed = Color::parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        expect_color_near(*parsed, c.expected);
    }
}

TEST(ColorParse, RefusesMalformedText) {
    for (const char* text : {"#12345", "1", "12", "#", "", "   ", "#1234567", "#123456789",
                             "#0.5 0.5 0.5", "0.5,0.5,0.5", "0.5 0.5", "0.1 0.2 0.3 0.4 0.5",
                             "0.5 0.5 x", ". 0 0", "1e 0 0", "1e+ 0 0", "nan(1) 0 0",
                             "0x1 0 0", "--1 0 0", "#ggg", "\xff\xfe 0 0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Color::parse(text).has_value());
    }
}

TEST(ColorToHex, PrintsRoundedClampedDigits) {
    struct Case {
        Color color;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{1, 1, 1, 0.5}, "#ffffff80"},
        {{1, 1, 1, 1}, "#ffffff"},
        {{1, 1, 1, 2}, "#ffffff"},
        {{-3, 7, 0.5, 1}, "#00ff80"},
        {{0.2, 0.4, 0.6, 1}, "#336699"},
        {{0, 0, 0, nan}, "#00000000"},
        {{nan, 0, 0, 1}, "#000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.color.to_hex(), c.text);
    }
    EXPECT_EQ(Color::parse("#336699")->to_hex(), "#336699");
}

TEST(ColorContrast, FollowsWcagRelativeLuminance) {
    EXPECT_DOUBLE_EQ(Color::contrast_ratio(Color::black(), Color::white()), 21.0);
    EXPECT_DOUBLE_EQ(Color::contrast_ratio(Color::white(), Color::black()), 21.0);
    const Color teal{0.1, 0.5, 0.45, 1};
    EXPECT_DOUBLE_EQ(Color::contrast_ratio(teal, teal), 1.0);
    EXPECT_DOUBLE_EQ(Color::contrast_ratio(teal, kDarkBackground),
                     Color::contrast_ratio(kDarkBackground, teal));
    // Components are clamped and alpha is ignored.
    EXPECT_DOUBLE_EQ(Color::contrast_ratio({2, 2, 2, 0}, {-1, -1, -1, 1}), 21.0);
    // #777777 on white is the well-known 4.48:1.
    EXPECT_NEAR(Color::contrast_ratio(*Color::parse("#777"), Color::white()), 4.48, 0.01);
}

TEST(ColorReadableOn, PicksTheBetterOfBlackAndWhite) {
    const double g119 = 119.0 / 255;
    const double g117 = 117.0 / 255;
    EXPECT_EQ(Color::readable_on({g119, g119, g119, 1}), Color::black());
    EXPECT_EQ(Color::readable_on({g117, g117, g117, 1}), Color::white());
    EXPECT_EQ(Color::readable_on({1, 1, 1, 0}), Color::black());
    EXPECT_EQ(Color::readable_on(kDarkBackground), Color::white());
}

TEST(ColorOklab, MatchesReferenceValues) {
    struct Case {
        Color color;
        Oklab lab;
    };
    // Reference values published with the OKLab definition for the sRGB
    // primaries and white.
    const Case cases[] = {
        {{1, 1, 1, 1}, {1.0, 0.0, 0.0}},
        {{1, 0, 0, 1}, {0.627955, 0.224863, 0.125846}},
        {{0, 1, 0, 1}, {0.866440, -0.233888, 0.179498}},
        {{0, 0, 1, 1}, {0.452014, -0.032457, -0.311528}},
        {{0, 0, 0, 1}, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color.to_hex());
        Oklab lab = c.color.to_oklab();
        EXPECT_NEAR(lab.l, c.lab.l, 1e-5);
        EXPECT_NEAR(lab.a, c.lab.a, 1e-5);
        EXPECT_NEAR(lab.b, c.lab.b, 1e-5);
        expect_color_near(Color::from_oklab(lab, 0.25), {c.color.r, c.color.g, c.color.b, 0.25},
                          1e-6);
    }
}

TEST(ColorOklab, FromOklabClampsOutOfGamutAndAlpha) {
    Color c = Color::from_oklab({0.5, 0.4, 0.0}, 3.0);  // far too saturated a red
    for (double v : {c.r, c.g, c.b, c.a}) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    EXPECT_EQ(c.a, 1.0);
    EXPECT_EQ(Color::from_oklab({0, 0, 0}, -1).a, 0.0);
}

TEST(ColorOklch, ReducesChromaToStayInGamut) {
    // In gamut: the round trip of red's own LCH gives red back.
    Oklab red = Color{1, 0, 0, 0.3}.to_oklab();
    double chroma = std::hypot(red.a, red.b);
    double hue = std::atan2(red.b, red.a) * 180 / M_PI;
    expect_color_near(Color::from_oklch(red.l, chroma, hue), {1, 0, 0, 1}, 1e-6);

    // Out of gamut: same lightness and hue, chroma reduced to the boundary.
    Color mapped = Color::from_oklch(0.7, 0.5, hue);
    EXPECT_EQ(mapped.a, 1.0);
    Oklab lab = mapped.to_oklab();
    EXPECT_NEAR(lab.l, 0.7, 1e-3);
    EXPECT_NEAR(std::atan2(lab.b, lab.a) * 180 / M_PI, hue, 0.5);
    EXPECT_LT(std::hypot(lab.a, lab.b), 0.5);
    EXPECT_GT(std::hypot(lab.a, lab.b), 0.1);

    // However far beyond the gamut the chroma lies, the colour is the one
    // at its boundary, with its hue, not a grey.
    const double inf = std::numeric_limits<double>::infinity();
    for (double far : {1e7, 1e300, inf}) {
        for (double h : {30.0, 140.0, 265.0}) {
            SCOPED_TRACE(testing::Message() << "chroma " << far << " hue " << h);
            expect_color_near(Color::from_oklch(0.6, far, h), Color::from_oklch(0.6, 0.5, h), 1e-6);
        }
    }

    // Lightness is clamped and negative chroma is grey.
    expect_color_near(Color::from_oklch(2.0, -1.0, 40), Color::white(), 1e-6);
    expect_color_near(Color::from_oklch(-1.0, 0.0, 0), Color::black(), 1e-9);
}

TEST(ColorOklch, ReadsAHueOfAnyValue) {
    // Whole turns name the same hue; a hue that names no direction (NaN for
    // an undefined hue, or an infinity) leaves the grey of the lightness,
    // whatever the chroma.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double lightness;
        double chroma;
        double hue;
        const char* hex;
    };
    const Case cases[] = {
        {0.5, 0.1, 0, "#904961"},    {0.5, 0.1, 720, "#904961"}, {0.5, 0.1, -360, "#904961"},
        {0.5, 0, 0, "#636363"},      {0.5, 0, nan, "#636363"},   {0.5, 0.1, nan, "#636363"},
        {0.5, 0.1, inf, "#636363"},  {0.5, 0.1, -inf, "#636363"}, {1.0, 0.3, nan, "#ffffff"},
        {0.8, 0.5, nan, "#bebebe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "L " << c.lightness << " C " << c.chroma << " h " << c.hue);
        Color color = Color::from_oklch(c.lightness, c.chroma, c.hue);
        for (double v : {color.r, color.g, color.b, color.a}) EXPECT_FALSE(std::isnan(v));
        EXPECT_EQ(color.to_hex(), c.hex);
    }
}

TEST(ColorWithMinContrast, MovesLightnessUntilReadable) {
    // Already readable: unchanged, alpha included.
    Color translucent_white{1, 1, 1, 0.4};
    EXPECT_EQ(translucent_white.with_min_contrast(kDarkBackground), translucent_white);

    // On a dark background the colour is lightened; its own alpha is kept.
    Color blue{10.0 / 255, 102.0 / 255, 1, 0.5};
    Color lifted = blue.with_min_contrast(kDarkBackground);
    EXPECT_EQ(lifted.to_hex(), "#3a80ff80");
    EXPECT_GE(Color::contrast_ratio(lifted, kDarkBackground), 4.5);

    // On a light background it is darkened.
    Color yellow{1, 1, 0, 1};
    Color darkened = yellow.with_min_contrast(Color::white());
    EXPECT_GE(Color::contrast_ratio(darkened, Color::white()), 4.5);
    EXPECT_LT(darkened.to_oklab().l, yellow.to_oklab().l);
}

TEST(ColorWithMinContrast, ReturnsInputWhenLightnessStartsOutOfRange) {
    // Regression: with no candidate tried the result used to be undefined.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Color blank{nan, nan, nan, 1};
    Color result = blank.with_min_contrast(kDarkBackground);
    EXPECT_TRUE(std::isnan(result.r));
    // Decoded components above 1 give an OKLab lightness above 1, which a
    // light background does not accept: the colour comes back as it was.
    Color bright{1.3, 1.3, 1.3, 1};
    Color unchanged = bright.with_min_contrast({0.9, 0.9, 0.9, 1});
    EXPECT_EQ(unchanged, bright);
}

TEST(AppTintParse, DerivesOrReadsTheDarkColour) {
    std::optional<AppTint> blue = AppTint::parse("#0a66ff");
    ASSERT_TRUE(blue);
    expect_color_near(blue->light, {10.0 / 255, 102.0 / 255, 1, 1});
    EXPECT_EQ(blue->dark.to_hex(), "#3a80ff");
    EXPECT_NEAR(Color::contrast_ratio(blue->dark, kDarkBackground), 4.61, 0.01);

    std::optional<AppTint> red = AppTint::parse(" #ff0000 ");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->dark.to_hex(), "#ff3326");

    std::optional<AppTint> translucent = AppTint::parse("#ff000080");
    ASSERT_TRUE(translucent);
    EXPECT_EQ(translucent->light, (Color{1, 0, 0, 1}));

    std::optional<AppTint> pair = AppTint::parse("#336699 / #ff000080");
    ASSERT_TRUE(pair);
    expect_color_near(pair->light, {0.2, 0.4, 0.6, 1});
    EXPECT_EQ(pair->dark, (Color{1, 0, 0, 1}));
}

TEST(AppTintParse, RefusesBadText) {
    for (const char* text : {"", "  ", "0a66ff", "#0a66ff/", "/#0a66ff", "#111/#222/#333",
                             "0.5 0.5 0.5", "#12345", "#0a66ff/0a66ff", "#"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(AppTint::parse(text).has_value());
    }
}

}  // namespace
}  // namespace vesk_geometry
