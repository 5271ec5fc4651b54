#pragma once
// Calendar arithmetic of the trip: the default departure, the return of a
// round trip, and the ISO text the catalogues' DATETIME formats.

#include <cstdint>
#include <optional>
#include <string>

#include "vesk/core/local_date.h"

namespace vesk_app {

// Days after the start date at which the departure starts out.
inline constexpr std::int64_t kDepartureLeadDays = 30;

// `date` moved by `days` calendar dates (negative goes back), across month
// and year ends and leap days. Years beyond the 32-bit range are clamped to
// its ends.
vesk_core::Date add_days(vesk_core::Date date, std::int64_t days);

// The departure a new state starts with: `today` plus 30 calendar dates.
vesk_core::Date default_departure(vesk_core::Date today);

// The return of a round trip: the departure plus the stay rounded to whole
// nights, halves away from zero. A stay that is no finite number counts as
// no nights.
vesk_core::Date return_date(vesk_core::Date departure, double stay_nights);

// "YYYY-MM-DD", each part zero-padded.
std::string iso_date_text(vesk_core::Date date);

}  // namespace vesk_app

namespace vesk_app {

// Today's local date as the application reads it: the wall clock, unless
// this thread has a fixed date (tests start the application on a chosen
// day).
vesk_core::Date today();
void set_today_for_thread(std::optional<vesk_core::Date> date);

}  // namespace vesk_app
