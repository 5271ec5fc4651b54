/*
 * Does the trip's calendar arithmetic by turning dates into day counts and back, and supplies the
 * current date. add_days carries the work: default_departure and return_date both go through it,
 * so they share its clamping to 32-bit years. The current date can be replaced per thread.
 */
#include "vesk/app/trip_dates.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vesk/process/numeric.h"

namespace vesk_app {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), in 64 bits so that every 32-bit year fits.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years start in March here, which puts the leap day at the end: January and February belong
    // to the previous year.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. The adjustment makes division round down for negative
    // years, so year -1 falls in era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969, era 4, year of era 369 and day 306: 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
    return {y, m, d};
}

}  // namespace

vesk_core::Date add_days(vesk_core::Date date, std::int64_t days) {
    // At 366 days a year these bounds lie beyond every 32-bit year, so a clamped sum still reaches
    // the year checks below.
    constexpr std::int64_t kFirst = -719468 + std::int64_t{std::numeric_limits<std::int32_t>::min()} * 366;
    constexpr std::int64_t kLast = std::int64_t{std::numeric_limits<std::int32_t>::max()} * 366;
    std::int64_t serial = days_from_civil(date.year, date.month, date.day);
    // Clamp the sum first so that it cannot overflow, then the year.
    if (days > 0) serial = days > kLast - serial ? kLast : serial + days;
    if (days < 0) serial = days < kFirst - serial ? kFirst : serial + days;
    const Civil c = civil_from_days(serial);
    if (c.year > std::numeric_limits<std::int32_t>::max()) return {std::numeric_limits<std::int32_t>::max(), 12, 31};
    if (c.year < std::numeric_limits<std::int32_t>::min()) return {std::numeric_limits<std::int32_t>::min(), 1, 1};
    return {static_cast<std::int32_t>(c.year), static_cast<std::uint8_t>(c.month), static_cast<std::uint8_t>(c.day)};
}

vesk_core::Date default_departure(vesk_core::Date today) { return add_days(today, kDepartureLeadDays); }

vesk_core::Date return_date(vesk_core::Date departure, double stay_nights) {
    // Halves round away from zero, so 2.5 nights become 3. NaN and infinity count as 0, which
    // returns the departure date.
    const double nights = std::isfinite(stay_nights) ? std::round(stay_nights) : 0.0;
    return add_days(departure, vesk_process::saturating_cast<std::int64_t>(nights));
}

std::string iso_date_text(vesk_core::Date date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace vesk_app

namespace vesk_app {

namespace {
// Empty means that the real local date applies.
thread_local std::optional<vesk_core::Date> t_today;
}  // namespace

vesk_core::Date today() { return t_today ? *t_today : vesk_core::local_date_now(); }

void set_today_for_thread(std::optional<vesk_core::Date> date) { t_today = date; }

}  // namespace vesk_app
