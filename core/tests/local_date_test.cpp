// Calendar dates: validation, "YYYY-MM-DD" parsing and the UTC conversion
// the local conversion falls back to.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "vesk/core/local_date.h"

namespace vesk_core {

// Found by argument lookup, so a failure shows the fields, not the bytes.
inline void PrintTo(const LocalDateTime& t, std::ostream* os) {
    *os << t.year << '-' << int(t.month) << '-' << int(t.day) << ' ' << int(t.hour) << ':' << int(t.minute) << ':'
        << int(t.second);
}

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
}

constexpr LocalDateTime kFirstSecond{std::numeric_limits<std::int32_t>::min(), 1, 1, 0, 0, 0};
constexpr LocalDateTime kLastSecond{std::numeric_limits<std::int32_t>::max(), 12, 31, 23, 59, 59};
constexpr std::int64_t kFirstOfTheYears = -67'768'100'567'971'200;  // -2147483648-01-01 00:00:00 UTC
constexpr std::int64_t kLastOfTheYears = 67'767'976'233'532'799;    // 2147483647-12-31 23:59:59 UTC

// Beyond the calendar's 32-bit years a time reads their first or last
// second, whole: never a year held at its limit with another year's day,
// which went back to 1 January as the time went on past the last day and
// named 29 February in 2147483647, which has none.
TEST(UtcDateTime, TimesBeyondThe32BitYearsReadTheirFirstOrLastSecond) {
    struct Case {
        const char* name;
        std::int64_t seconds;
        LocalDateTime expected;
    };
    const Case cases[] = {
        {"first second", kFirstOfTheYears, kFirstSecond},
        {"a second before it", kFirstOfTheYears - 1, kFirstSecond},
        {"earliest Unix time", std::numeric_limits<std::int64_t>::min(), kFirstSecond},
        {"mid-year of the last year", 67'767'976'217'721'600, {std::numeric_limits<std::int32_t>::max(), 7, 2, 0, 0, 0}},
        {"last second", kLastOfTheYears, kLastSecond},
        {"a second after it", kLastOfTheYears + 1, kLastSecond},
        {"29 February 2147483648", 67'767'976'238'673'600, kLastSecond},
        {"latest Unix time", std::numeric_limits<std::int64_t>::max(), kLastSecond},
    };
    for (const Case& c : cases) EXPECT_EQ(utc_datetime(c.seconds), c.expected) << c.name;
}

TEST(LocalDateTime, TimesPastTheLast32BitYearReadItsLastSecond) {
    // The C library's local time counts years past 2^31 - 1 (its year field
    // is years since 1900) and the UTC conversion takes the times it cannot;
    // both stop at the last second of the largest 32-bit year, in any zone.
    for (const std::int64_t seconds : {kLastOfTheYears + 1,
                                       std::int64_t{67'767'976'249'257'600} + 86'400,   // 2147483648-07-02
                                       std::int64_t{67'768'036'175'779'200} + 86'400,   // 2147485547-07-02
                                       std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(local_datetime(seconds), kLastSecond) << seconds;
    }
}

TEST(LocalDate, TodayIsAValidDate) {
    const Date today = local_date_now();
    EXPECT_TRUE(Date::from_ymd(today.year, today.month, today.day));
    EXPECT_GE(today.year, 2024);
}

}  // namespace
}  // namespace vesk_core
