#include "vesk/core/local_date.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

namespace vesk_core {
namespace {

bool is_leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::uint8_t month_length(std::int64_t year, std::uint8_t month) {
    switch (month) {
        case 2: return is_leap(year) ? 29 : 28;
        case 4: case 6: case 9: case 11: return 30;
        default: return 31;
    }
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// What a time before or after the 32-bit years reads: their first or last
// second. The whole record saturates, not the year alone: a year held at
// its limit with the day of another year went back to 1 January as the
// time went on past the last day, and named 29 February in a year that has
// none.
constexpr LocalDateTime kFirstSecond{std::numeric_limits<std::int32_t>::min(), 1, 1, 0, 0, 0};
constexpr LocalDateTime kLastSecond{std::numeric_limits<std::int32_t>::max(), 12, 31, 23, 59, 59};

}  // namespace

std::optional<Date> Date::from_ymd(std::int32_t year, std::uint8_t month, std::uint8_t day) {
    if (month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > month_length(year, month)) return std::nullopt;
    return Date{year, month, day};
}

LocalDateTime utc_datetime(std::int64_t unix_seconds) {
    const std::int64_t days = floor_div(unix_seconds, 86'400);
    std::int64_t in_day = unix_seconds % 86'400;  // not via days × 86,400, which overflows at the ends
    if (in_day < 0) in_day += 86'400;
    LocalDateTime out;
    out.hour = static_cast<std::uint8_t>(in_day / 3600);
    out.minute = static_cast<std::uint8_t>((in_day / 60) % 60);
    out.second = static_cast<std::uint8_t>(in_day % 60);
    // Days to civil date, in eras of 400 years (146,097 days) counted from
    // 0000-03-01.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = floor_div(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year > std::numeric_limits<std::int32_t>::max()) return kLastSecond;
    if (year < std::numeric_limits<std::int32_t>::min()) return kFirstSecond;
    out.year = static_cast<std::int32_t>(year);
    out.month = static_cast<std::uint8_t>(month);
    out.day = static_cast<std::uint8_t>(day);
    return out;
}

LocalDateTime local_datetime(std::int64_t unix_seconds) {
    const auto time = static_cast<std::time_t>(unix_seconds);
    std::tm fields{};
    // localtime_r may keep the zone it read first for the life of the
    // process (the GNU C library does), so a program running when the user
    // changes time zone (/etc/localtime replaced, or TZ) would go on
    // answering the old zone's dates, today's among them. tzset reads the
    // zone again, and only when it has changed.
    ::tzset();
    if (static_cast<std::int64_t>(time) != unix_seconds || ::localtime_r(&time, &fields) == nullptr) {
        return utc_datetime(unix_seconds);
    }
    // Years since 1900 reach past the largest 32-bit year: such a time
    // saturates, as in the UTC conversion, instead of wrapping to a
    // negative year.
    const std::int64_t year = static_cast<std::int64_t>(fields.tm_year) + 1900;
    if (year > std::numeric_limits<std::int32_t>::max()) return kLastSecond;
    LocalDateTime out;
    out.year = static_cast<std::int32_t>(year);
    out.month = static_cast<std::uint8_t>(fields.tm_mon + 1);
    out.day = static_cast<std::uint8_t>(fields.tm_mday);
    out.hour = static_cast<std::uint8_t>(fields.tm_hour);
    out.minute = static_cast<std::uint8_t>(fields.tm_min);
    out.second = static_cast<std::uint8_t>(std::min(fields.tm_sec, 59));
    return out;
}

Date local_date_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t millis =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    const LocalDateTime now = local_datetime(millis / 1000);
    return Date{now.year, now.month, now.day};
}

std::optional<Date> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    if (!year || !month || !day) return std::nullopt;
    return Date::from_ymd(*year, static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day));
}

}  // namespace vesk_core
