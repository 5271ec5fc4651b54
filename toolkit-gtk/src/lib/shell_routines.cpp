/*
 * Parses space-separated text into gradient stops and dash lengths, skipping pieces that do not
 * parse, and computes blur weights, touch force and times of day. Two routines insert into shared
 * tables, images by id and pickers by widget, and tell the caller what was replaced. The rest
 * reports user scrolling: each value change of a connected adjustment runs user_scroll_filter,
 * which weighs the key deadline and pressed flag in UserScrollFilterData against the registry of
 * scroll jobs.
 */
#include "vesk/toolkit_gtk/shell_routines.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "shell_records.h"
#include "toolkit_state.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/scroll_animation.h"

namespace vesk_toolkit_gtk {

namespace {

// Calls `f` with every piece between single spaces; two spaces in a row
// give an empty piece, the text after the last space is a piece too.
template <typename F>
void for_each_piece(std::string_view text, F&& f) {
    if (text.empty()) return;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, space - start));
        start = space + 1;
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits with an optional leading "+" into 32 bits; leading
// zeros do not count against the width.
std::optional<std::uint32_t> parse_hex_color(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hex_digit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // "1ffffffff" fails at its ninth digit, while "00000000ff" passes as 255.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Splits at the first comma, so a second one lands in the color and fails the piece.
// "0.5,ff0000ff" gives offset 0.5 and color 0xff0000ff; the offset's range is not checked here.
std::optional<ParsedGradientStop> parse_gradient_stop(std::string_view piece) {
    const std::size_t comma = piece.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<double> offset = vesk_process::parse_number(piece.substr(0, comma));
    if (!offset) return std::nullopt;
    const std::optional<std::uint32_t> color = parse_hex_color(piece.substr(comma + 1));
    if (!color) return std::nullopt;
    return ParsedGradientStop{*offset, *color};
}

std::vector<ParsedGradientStop> parse_gradient_stops(std::string_view text) {
    std::vector<ParsedGradientStop> stops;
    for_each_piece(text, [&](std::string_view piece) {
        if (auto stop = parse_gradient_stop(piece)) stops.push_back(*stop);
    });
    return stops;
}

std::vector<double> parse_dash_lengths(std::string_view text) {
    std::vector<double> lengths;
    for_each_piece(text, [&](std::string_view piece) {
        if (auto length = vesk_process::parse_number(piece)) lengths.push_back(*length);
    });
    return lengths;
}

std::vector<PackedColorStop> collect_packed_stops(const std::vector<vesk_core::GradientStop>& stops) {
    std::vector<PackedColorStop> packed;
    packed.reserve(stops.size());
    pack_color_stops(stops, packed);
    return packed;
}

// Weights for the offsets first to last, both included, and not normalized: -1 to 1 with sigma 1
// gives about 0.607, 1, 0.607. Sigma must not be zero, or offset 0 yields NaN.
std::vector<double> gaussian_kernel(std::int32_t first, std::int32_t last, double sigma) {
    std::vector<double> weights;
    if (first > last) return weights;
    weights.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(last) - first + 1));
    // The 64-bit counter can step past the largest 32-bit last, so the loop ends.
    for (std::int64_t i = first; i <= last; ++i) {
        const double x = static_cast<double>(i);
        weights.push_back(std::exp(-(x * x) / (sigma * 2.0 * sigma)));
    }
    return weights;
}

bool insert_image_entry(std::uint64_t id, GdkTexture* texture, GdkPixbuf* pixbuf,
                        vesk_core::ImageInfo info) {
    detail::ImageEntry replaced;
    bool had_entry = false;
    {
        auto images = detail::toolkit_state().images.borrow_mut();
        // A new id gets an empty entry first, so the move below works the same for new and
        // existing ids.
        auto [it, inserted] = images->try_emplace(id);
        had_entry = !inserted;
        replaced = std::move(it->second);
        it->second = detail::ImageEntry(texture, pixbuf, info);
    }
    // `replaced` releases its references here, outside the borrow.
    return had_entry;
}

std::shared_ptr<detail::PickerRecord> detail::insert_picker_record(GtkWidget* picker,
                                                                  std::shared_ptr<PickerRecord> record) {
    // Null when the picker had no record yet.
    return control_state().pickers.insert(picker, std::move(record)).value_or(nullptr);
}

vesk_core::TouchPoint touch_point_with_force(vesk_core::TouchPoint sample, double pressure) {
    // NaN stays NaN; numbers are limited, so 1.7 becomes 1.
    if (std::isnan(pressure))
        sample.force = pressure;
    else
        sample.force = std::clamp(pressure, 0.0, 1.0);
    return sample;
}

ClockTime clock_time_from_seconds(std::int64_t seconds) {
    constexpr std::int64_t kDay = 86'400;
    std::int64_t r = seconds % kDay;
    // The remainder takes the sign of the dividend: -1 stays -1 and becomes 86399 here, which is
    // 23:59:59.
    if (r < 0) r += kDay;
    return ClockTime{static_cast<std::uint8_t>(r / 3'600), static_cast<std::uint8_t>((r / 60) % 60),
                     static_cast<std::uint8_t>(r % 60)};
}

std::string format_clock_time(ClockTime time) {
    if (time.second != 0) return fmt::format("{:02}:{:02}:{:02}", time.hour, time.minute, time.second);
    return fmt::format("{:02}:{:02}", time.hour, time.minute);
}

UserScrollFilterData::UserScrollFilterData(GtkWidget* window, std::function<void()> report_callback)
    : report(std::move(report_callback)) {
    // The weak reference does not keep the window alive. GLib tracks it by address, so this object
    // must stay in place until the destructor clears it.
    g_weak_ref_init(&scrolled_window, window);
}

UserScrollFilterData::~UserScrollFilterData() { g_weak_ref_clear(&scrolled_window); }

void user_scroll_filter(const UserScrollFilterData& data, std::int64_t now) {
    // The deadline must be on the monotonic microsecond clock that the signal handler passes in.
    if (now < *data.key_deadline) {
        auto* window = static_cast<GtkWidget*>(g_weak_ref_get(const_cast<GWeakRef*>(&data.scrolled_window)));
        // A window already gone counts as animated, so only the pressed flag can still cause a
        // report.
        bool animated = true;
        if (window != nullptr) {
            animated = scroll_job_generation(window).has_value();
            // g_weak_ref_get returned a strong reference, which must be dropped.
            g_object_unref(window);
        }
        if (!animated) {
            if (data.report) data.report();
            // Returning here keeps a change from being reported twice when the pressed flag is
            // also set.
            return;
        }
    }
    // Reached after the deadline or during a scroll job; a press reports even while a job runs.
    if (*data.pressed && data.report) data.report();
}

void connect_user_scroll_filter(GtkAdjustment* adjustment, std::shared_ptr<UserScrollFilterData> data) {
    connect_signal<GtkAdjustment*>(adjustment, "value-changed", [data = std::move(data)](GtkAdjustment*) {
        user_scroll_filter(*data, g_get_monotonic_time());
    });
}

}  // namespace vesk_toolkit_gtk
