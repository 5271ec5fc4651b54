#pragma once
// Small routines the window shell calls into: the readers of the two text
// operands of a drawing-command stream (gradient stops, dash lengths), the
// packed stops of conic backgrounds, the shadow blur's weights, the image
// table insertion of raster exports, the filter that tells user scrolling of
// a list from the backend's own, the force clamp of touch samples and the
// time picker's clock text.
//
// The readers never fail: a piece they cannot read is skipped, so a text
// without readable pieces gives an empty list.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/surface_decoration.h"

namespace vesk_toolkit_gtk {

// One stop of a gradient command's text: its offset and its colour, read
// by the player as 0xAARRGGBB.
struct ParsedGradientStop {
    double offset = 0;
    std::uint32_t color = 0;
    friend bool operator==(const ParsedGradientStop&, const ParsedGradientStop&) = default;
};

// Pieces "offset,colour" separated by single spaces. The offset is a number
// as people write it (a leading "+", "inf", "infinity", "nan" in any case);
// the colour is hexadecimal digits with an optional leading "+", whose
// value fits in 32 bits (leading zeros do not count).
std::vector<ParsedGradientStop> parse_gradient_stops(std::string_view text);
std::optional<ParsedGradientStop> parse_gradient_stop(std::string_view piece);

// Numbers separated by single spaces; pieces that are not numbers are
// skipped ("4,2" gives nothing).
std::vector<double> parse_dash_lengths(std::string_view text);

// One packed stop per stop, in order, resolved in the current palette.
std::vector<PackedColorStop> collect_packed_stops(const std::vector<vesk_core::GradientStop>& stops);

// exp(-(i·i) / (2σ²)) for every i from `first` to `last`; empty when first
// is above last. Not normalised: the blur divides by the sum.
std::vector<double> gaussian_kernel(std::int32_t first, std::int32_t last, double sigma);

// Registers an image under `id` in the backend's image table, taking over
// one reference to `texture` and (when given) to `pixbuf`. Answers whether
// an entry was replaced; the replaced entry is released.
bool insert_image_entry(std::uint64_t id, GdkTexture* texture, GdkPixbuf* pixbuf,
                        vesk_core::ImageInfo info);

// The sample with its force replaced by the pressure clamped to [0, 1]; a
// NaN pressure stays NaN.
vesk_core::TouchPoint touch_point_with_force(vesk_core::TouchPoint sample, double pressure);

struct ClockTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// Seconds taken modulo a day into 0..86,399 (−1 is 23:59:59).
ClockTime clock_time_from_seconds(std::int64_t seconds);
// "HH:MM", or "HH:MM:SS" when the second is not 0.
std::string format_clock_time(ClockTime time);

// What the "value-changed" handler of a list's vertical adjustment holds:
// the deadline until which a navigation key counts as the user's (monotonic
// microseconds, 0 at creation), the scrolled window (weakly), whether a
// button is held on the scroll bar or a touch runs, and the callback that
// reports user scrolling.
struct UserScrollFilterData {
    std::shared_ptr<std::int64_t> key_deadline = std::make_shared<std::int64_t>(0);
    GWeakRef scrolled_window;
    std::shared_ptr<bool> pressed = std::make_shared<bool>(false);
    std::function<void()> report;

    UserScrollFilterData(GtkWidget* window, std::function<void()> report_callback);
    ~UserScrollFilterData();
    UserScrollFilterData(const UserScrollFilterData&) = delete;
    UserScrollFilterData& operator=(const UserScrollFilterData&) = delete;
};

// Decides one value change: reported within the key deadline while no
// scroll animation of the window is registered, and whenever the press flag
// is set. A window that is gone counts as animated. `now` is the monotonic
// clock in microseconds.
void user_scroll_filter(const UserScrollFilterData& data, std::int64_t now);

// Connects the filter to "value-changed" of `adjustment`; the data lives as
// long as the connection.
void connect_user_scroll_filter(GtkAdjustment* adjustment,
                                std::shared_ptr<UserScrollFilterData> data);

}  // namespace vesk_toolkit_gtk
