/*
 * Pins the edge cases of the number helpers and of Result: clamping casts, two ways to write a
 * double, strict parsing, and reads of the wrong side. Tables pair inputs with expected results,
 * and written text is parsed again to show that no precision is lost.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "vesk/process/numeric.h"
#include "vesk/process/result.h"

namespace vesk_process {
namespace {

TEST(SaturatingCast, ClampsNonFiniteAndOutOfRangeValues) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_cast<std::int32_t>(std::nan("")), 0);
    EXPECT_EQ(saturating_cast<std::int32_t>(inf), INT32_MAX);
    EXPECT_EQ(saturating_cast<std::int32_t>(-inf), INT32_MIN);
    EXPECT_EQ(saturating_cast<std::int32_t>(3e10), INT32_MAX);
    // INT64_MAX is about 9.22e18, so 9.3e18 is just out of range and clamps.
    EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-1.0), 0);
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9), 255);
    // The fraction is dropped toward zero; rounding down would give -3.
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.7), -2);
}

TEST(FormatShortest, RoundTripsAndIgnoresTheCLocale) {
    struct Case { double value; const char* text; };
    for (const Case& c : {Case{0.1, "0.1"}, Case{1.0, "1"}, Case{-0.0, "-0"},
                          Case{1e300, "1e+300"}, Case{123456.5, "123456.5"}}) {
        EXPECT_EQ(format_shortest(c.value), c.text);
        // -0.0 and 0.0 compare equal, so the sign of zero is held by the text check above.
        EXPECT_EQ(parse_double(c.text), c.value);
    }
    EXPECT_EQ(format_shortest(std::nan("")), "NaN");
    EXPECT_EQ(format_shortest(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(ParseNumbers, RejectsTrailingAndEmptyText) {
    EXPECT_FALSE(parse_double(""));
    EXPECT_FALSE(parse_double("1.5x"));
    EXPECT_FALSE(parse_double(" 1"));
    EXPECT_EQ(parse_integer<int>("42"), 42);
    EXPECT_FALSE(parse_integer<int>("42 "));
    // One past the maximum of 255 gives no value instead of wrapping to 0.
    EXPECT_FALSE(parse_integer<std::uint8_t>("256"));
    EXPECT_EQ(parse_integer<int>("ff", 16), 255);
}

TEST(PlainNumbers, ShortestWithoutExponentAndReadBack) {
    const struct {
        double value;
        // Null where the digits are too many to spell out; such a row still checks that there is
        // no exponent and that the text reads back.
        const char* text;
    } cases[] = {
        {1040, "1040"}, {20.5, "20.5"}, {-8, "-8"}, {0.1, "0.1"}, {0.001, "0.001"},
        {1e21, "1000000000000000000000"}, {-0.0, "-0"}, {5e-324, nullptr}, {1.7976931348623157e308, nullptr},
    };
    for (const auto& c : cases) {
        const std::string text = format_plain(c.value);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_EQ(parse_number(text), c.value) << text;
    }
    EXPECT_EQ(format_plain(std::nan("")), "nan");
    EXPECT_EQ(format_plain(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(PlainNumbers, ReadsTheWrittenGrammar) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        // Empty means the text is refused. Numbers beyond the range of a double are not: 1e999
        // reads as infinity and 1e-999 as 0.
        std::optional<double> value;
    } cases[] = {
        {"+5", 5}, {"-5", -5}, {"2.5e3", 2500}, {".5", 0.5}, {"5.", 5}, {"INF", inf}, {"-Infinity", -inf},
        {"1e999", inf}, {"-1e999", -inf}, {"1e-999", 0}, {"0.000e999", 0}, {"",std::nullopt}, {"+", std::nullopt},
        {"+-5", std::nullopt}, {"--5", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt},
        {"0x10", std::nullopt}, {"nan(1)", std::nullopt}, {"infinit", std::nullopt}, {"1e", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
    // NaN is unequal to itself, so these words can't go in the table above and are checked with
    // isnan.
    for (const char* word : {"nan", "NaN", "-NAN", "+nan"}) {
        const auto v = parse_number(word);
        ASSERT_TRUE(v) << word;
        EXPECT_TRUE(std::isnan(*v)) << word;
    }
}

TEST(ResultType, CarriesValueOrErrorAndRefusesTheWrongRead) {
    Result<int, std::string> good = 7;
    Result<int, std::string> bad = Err(std::string("broken"));
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 7);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "broken");
    EXPECT_EQ(bad.value_or(3), 3);
    // Only the throw matters, so the value is discarded. Reading the side that isn't held throws
    // in both directions.
    EXPECT_THROW((void)bad.value(), FatalError);
    EXPECT_THROW((void)good.error(), FatalError);
}

}  // namespace
}  // namespace vesk_process
