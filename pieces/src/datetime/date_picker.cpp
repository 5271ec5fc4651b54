#include "vesk/pieces/datetime/date_picker.h"

#include <any>
#include <cmath>
#include <limits>
#include <memory>

#include "inputs/detail/shown_value.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/leaves/toggle.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {

using vesk_core::Date;

bool date_before(const Date& a, const Date& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

Date clamp_date(Date date, const std::optional<Date>& min, const std::optional<Date>& max) {
    if (min && date_before(date, *min)) date = *min;
    if (max && date_before(*max, date)) date = *max;
    return date;
}

std::optional<Date> date_from_days(std::int64_t days) {
    // Far beyond every 32-bit year (about 784 billion days either way), and
    // far enough inside the 64-bit range that the shifts below cannot
    // overflow.
    constexpr std::int64_t kBeyondEveryYear = 800'000'000'000;
    if (days > kBeyondEveryYear || days < -kBeyondEveryYear) return std::nullopt;
    // Civil from days: eras of 400 years (146,097 days) counted from
    // 0000-03-01, so that the leap day ends each year.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t day_of_era = z - era * 146'097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return Date{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

std::optional<Date> date_from_day_number(double days) {
    return date_from_days(vesk_process::saturating_cast<std::int64_t>(std::trunc(days)));
}

NodeId DatePicker::build(NodeId parent) && {
    const Date clamped = clamp_date(value_.get_untracked(), min_, max_);
    if (!(clamped == value_.get_untracked())) value_.set(clamped);
    const bool enabled = enabled_.get();
    const NodeId node = vesk_core::add_native_node(
        parent, "vesk.piece.datepicker", std::any(vesk_core::DateProps{min_, max_, clamped, enabled, style_}), {});
    if (const auto* computed = enabled_.callable()) {
        bind_enabled(*computed, node,
                     [](bool on) { return vesk_core::DateUpdate{vesk_core::DateUpdate::Enabled{on}}; });
    }
    // The mirror does not clamp: what the application writes is shown.
    const auto shown = std::make_shared<detail::ShownValue<Date>>(detail::ShownValue<Date>{clamped, clamped});
    detail::mirror_value<Date>(value_, shown, [node](const Date& date) {
        vesk_core::tree_update_node(node, std::any(vesk_core::DateUpdate{vesk_core::DateUpdate::Value{date}}), false);
    });
    // The backend writes the date in the interface's language, so a switch
    // changes the text's width: the date goes again, measured anew.
    vesk_reactive::watch_effect(
        [] { return vesk_localization::locale_signal().get(); },
        [node, value = value_](const std::string&) {
            // A node that is gone (its owner outlived it) takes nothing.
            const bool shown = vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.kind(node); }) ==
                               "vesk.piece.datepicker";
            if (!shown) return;
            vesk_core::tree_update_node(
                node, std::any(vesk_core::DateUpdate{vesk_core::DateUpdate::Value{value.get_untracked()}}), true);
        });
    vesk_core::register_event_handler(node, [node, value = value_, min = min_, max = max_,
                                             shown](const vesk_core::NodeEvent& event) {
        namespace ev = vesk_core::event;
        std::optional<Date> picked;
        if (const auto* named = event.get_if<ev::Custom>()) {
            picked = named->text.empty() ? date_from_day_number(named->as_float()) : vesk_core::parse_date(named->text);
        } else if (const auto* text = event.get_if<ev::TextChanged>()) {
            picked = vesk_core::parse_date(text->text);
        }
        if (!picked) return;
        const Date kept = clamp_date(*picked, min, max);
        // What the calendar shows once this handler is done (see below).
        shown->shown = kept;
        value.set(kept);
        // The calendar shows the day the user chose. A day outside the range
        // is replaced by the date kept, and the backend is told so here: the
        // mirror sends only a change of the value, and a second early pick
        // leaves the value at min, so the calendar would go on showing a day
        // that is not the one kept.
        if (!(kept == *picked))
            vesk_core::tree_update_node(node, std::any(vesk_core::DateUpdate{vesk_core::DateUpdate::Value{kept}}), false);
    });
    return node;
}

}  // namespace vesk_pieces
