#pragma once
// Calendar dates in the proleptic Gregorian calendar: the current local
// date, Unix times as local calendar fields, and "YYYY-MM-DD" texts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_core {

struct Date {
    std::int32_t year = 1970;
    std::uint8_t month = 1;  // 1..12
    std::uint8_t day = 1;    // 1..the month's length

    // The date when the month is 1..12 and the day lies within it.
    static std::optional<Date> from_ymd(std::int32_t year, std::uint8_t month, std::uint8_t day);
    friend bool operator==(const Date&, const Date&) = default;
};

struct LocalDateTime {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;  // a leap second reads 59
    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Today in the local time zone.
Date local_date_now();
// The local calendar fields of a Unix time; when the C library cannot
// convert it, the UTC fields. A time past the last 32-bit year reads
// 2147483647-12-31 23:59:59.
LocalDateTime local_datetime(std::int64_t unix_seconds);
// The UTC calendar fields, computed without the C library. A time beyond
// the 32-bit years reads their first second (-2147483648-01-01 00:00:00)
// or their last (2147483647-12-31 23:59:59).
LocalDateTime utc_datetime(std::int64_t unix_seconds);
// Exactly ten bytes "YYYY-MM-DD" naming a valid date; anything else is none.
std::optional<Date> parse_date(std::string_view text);

}  // namespace vesk_core
