#pragma once
// The calendar-date input: one "vesk.piece.datepicker" node, drawn by that
// kind's renderer as a calendar in place (style 2) or a button with the
// date that opens one. Dates the user picks are kept within the optional
// [min, max] (min first, then max, so with min after max every early date
// ends as max), and a pick outside it is answered with the date kept, so
// the calendar never shows a day other than the value; dates the
// application writes are shown unclamped.
//
// The renderer reports a pick as a named event carrying the date's
// "YYYY-MM-DD" text, or an empty text and a count of days since 1970-01-01
// (truncated toward zero; a count whose year does not fit a 32-bit year is
// ignored). Text that is no valid date changes nothing.

#include <cstdint>
#include <optional>
#include <utility>

#include "vesk/core/local_date.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// Dates compare by year, then month, then day.
bool date_before(const vesk_core::Date& a, const vesk_core::Date& b);
vesk_core::Date clamp_date(vesk_core::Date date, const std::optional<vesk_core::Date>& min,
                           const std::optional<vesk_core::Date>& max);
// The proleptic Gregorian date `days` after 1970-01-01 (before it when
// negative); none when its year does not fit 32 bits.
std::optional<vesk_core::Date> date_from_days(std::int64_t days);
// A day count as the renderer sends it: truncated toward zero, NaN as 0,
// beyond the 64-bit range saturated.
std::optional<vesk_core::Date> date_from_day_number(double days);

class DatePicker : public Decoratable<DatePicker> {
public:
    explicit DatePicker(vesk_reactive::Signal<vesk_core::Date> value) : value_(value) {}

    DatePicker min(vesk_core::Date min) && {
        min_ = min;
        return std::move(*this);
    }
    DatePicker max(vesk_core::Date max) && {
        max_ = max;
        return std::move(*this);
    }
    DatePicker enabled(Source<bool> enabled) && {
        enabled_ = std::move(enabled);
        return std::move(*this);
    }
    // 2 shows the calendar in place; anything else a button that opens it.
    DatePicker style(std::uint8_t style) && {
        style_ = style;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    vesk_reactive::Signal<vesk_core::Date> value_;
    std::optional<vesk_core::Date> min_;
    std::optional<vesk_core::Date> max_;
    Source<bool> enabled_{true};
    std::uint8_t style_ = 0;
};

}  // namespace vesk_pieces
