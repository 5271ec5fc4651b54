#include "controls/control_support.h"
#include "controls/locale_text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "lib/size_request.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/shell_routines.h"

namespace vesk_toolkit_gtk {

namespace detail {

vesk_spec::MeasuredSize natural_control_size(GtkWidget* widget, std::optional<double> width_override) {
    // Without the size request of the last placement: GTK answers at least
    // that, so a control once placed larger (its text at a larger text
    // scale) never came back to its own size.
    const auto [natural_width, natural_height] = without_size_request(widget, [widget] {
        int width = 0;
        int height = 0;
        gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
        gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &height, nullptr, nullptr);
        return std::pair{width, height};
    });
    return {width_override.value_or(static_cast<double>(natural_width)), static_cast<double>(natural_height)};
}

}  // namespace detail

vesk_spec::MeasuredSize raise_to_minimum(vesk_spec::MeasuredSize natural, vesk_spec::MeasuredSize minimum) {
    // A NaN proposal yields the minimum rather than travelling on.
    return {std::max(minimum.width, natural.width), std::max(minimum.height, natural.height)};
}

std::string control_number_text(double value) { return vesk_process::format_plain(value); }

std::string time_text_of(double hours, double minutes, double seconds) {
    // Spin buttons keep their values in range; saturating at 32 bits keeps
    // the sum inside 64 bits whatever they hold.
    const auto whole = [](double v) { return static_cast<std::int64_t>(vesk_process::saturating_cast<std::int32_t>(v)); };
    const std::int64_t total = whole(hours) * 3'600 + whole(minutes) * 60 + whole(seconds);
    return format_clock_time(clock_time_from_seconds(total));
}

std::string color_text_of(float red, float green, float blue, float alpha) {
    return fmt::format("{} {} {} {}", control_number_text(static_cast<double>(red)),
                       control_number_text(static_cast<double>(green)), control_number_text(static_cast<double>(blue)),
                       control_number_text(static_cast<double>(alpha)));
}

std::string date_text_of(const vesk_core::Date& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string date_label_of(const vesk_core::Date& date, std::string_view locale) {
    if (!vesk_core::Date::from_ymd(date.year, date.month, date.day)) return date_text_of(date);
    return detail::locale_date_text(date, locale);
}

}  // namespace vesk_toolkit_gtk
