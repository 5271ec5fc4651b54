// Calendar dates: validation, "YYYY-MM-DD" parsing and the UTC conversion
// the local conversion falls back to.
#include <gtest/gtest.h>

#include <limits>

#include "vesk/core/local_date.h"

namespace vesk_core {
namespace {

TEST(ParseDate, ExactlyTenBytesNamingAValidDate) {
    struct Case {
        const char* text;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"2024-02-29", Date{2024, 2, 29}}, {"2000-02-29", Date{2000, 2, 29}}, {"0000-01-01", Date{0, 1, 1}},
        {"2023-02-29", std::nullopt},      {"1900-02-29", std::nullopt},      {"2024-13-01", std::nullopt},
        {"2024-04-31", std::nullopt},      {"2024-00-10", std::nullopt},      {"2024-01-00", std::nullopt},
        {"2024-2-29", std::nullopt},       {"2024/02/29", std::nullopt},      {"2024-02-29 ", std::nullopt},
        {" 2024-02-29", std::nullopt},     {"+024-02-29", std::nullopt},      {"2024-0a-29", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_date(c.text), c.expected) << c.text;
}

TEST(DateFromYmd, MonthLengths) {
    EXPECT_TRUE(Date::from_ymd(2023, 12, 31));
    EXPECT_FALSE(Date::from_ymd(2023, 11, 31));
    EXPECT_TRUE(Date::from_ymd(-4, 2, 29));  // proleptic: year −4 is a leap year
    EXPECT_FALSE(Date::from_ymd(2100, 2, 29));
    EXPECT_FALSE(Date::from_ymd(2024, 0, 1));
}

TEST(UtcDateTime, DaysToCivilDate) {
    struct Case {
        std::int64_t seconds;
        LocalDateTime expected;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59}},
        {951'782'400, {2000, 2, 29, 0, 0, 0}},
        {1'709'251'199, {2024, 2, 29, 23, 59, 59}},
        {-62'135'596'800, {1, 1, 1, 0, 0, 0}},
        {253'402'300'799, {9999, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) EXPECT_EQ(utc_datetime(c.seconds), c.expected) << c.seconds;
    // Far beyond the calendar's 32-bit years: clamped, never undefined.
    EXPECT_EQ(utc_datetime(std::numeric_limits<std::int64_t>::max()).year, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(utc_datetime(std::numeric_limits<std::int64_t>::min()).year, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(local_datetime(std::numeric_limits<std::int64_t>::max()).second, 7);
}

TEST(LocalDateTime, YearsBeyondThe32BitRangeClampAsInUtc) {
    // The C library's local time counts years past 2^31 - 1 (its year field
    // is years since 1900); the calendar's year stops at the largest 32-bit
    // one, as the UTC conversion's does. Mid-year, so no time zone moves
    // the month.
    for (const std::int64_t seconds : {std::int64_t{67'767'976'249'257'600} + 86'400,   // 2147483648-07-02
                                       std::int64_t{67'768'036'175'779'200} + 86'400}) {  // 2147485547-07-02
        const LocalDateTime local = local_datetime(seconds);
        EXPECT_EQ(local.year, std::numeric_limits<std::int32_t>::max()) << seconds;
        EXPECT_EQ(local.month, 7) << seconds;
        EXPECT_EQ(local.year, utc_datetime(seconds).year) << seconds;
    }
}

TEST(LocalDate, TodayIsAValidDate) {
    const Date today = local_date_now();
    EXPECT_TRUE(Date::from_ymd(today.year, today.month, today.day));
    EXPECT_GE(today.year, 2024);
}

}  // namespace
}  // namespace vesk_core
