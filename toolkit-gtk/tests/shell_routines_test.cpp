// The shell's small routines: the two text readers of drawing commands, the
// blur weights, the touch force clamp, the time picker's clock text and the
// reveal offset of list and view scrolling.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/scroll/scroll_targets.h"
#include "vesk/toolkit_gtk/scroll_animation.h"
#include "vesk/toolkit_gtk/shell_routines.h"

namespace vesk_toolkit_gtk {
namespace {

using Stops = std::vector<ParsedGradientStop>;

// The text is split at spaces into pieces of offset, comma and hexadecimal colour. A piece that
// cannot be read is dropped alone, and the stops around it survive in their order.
TEST(GradientStops, ReadsPiecesAndSkipsUnreadableOnes) {
    struct Case {
        const char* text;
        Stops stops;
    };
    // In the row with "0.5 ,4" the space splits the stop into "0.5" and ",4", and neither is
    // complete, so both vanish along with "x,3". A plus sign is accepted before offset and colour,
    // but a minus before the colour makes the piece unreadable.
    const Case cases[] = {
        {"0,ff 0.5,ff00 1,fff", {{0, 0xff}, {0.5, 0xff00}, {1, 0xfff}}},
        // Two spaces make an empty piece, which is skipped.
        {"0,ff  0.5,ff00 1,fff", {{0, 0xff}, {0.5, 0xff00}, {1, 0xfff}}},
        {"0.5,+ff", {{0.5, 0xff}}},
        {"0.5,-ff", {}},
        {"0.5,", {}},
        {",ff", {}},
        {"0.5", {}},
        {"0.5,+", {}},
        {"0.5,-", {}},
        {"0.5,ff,00", {}},
        {" 0.5,FfA0 ", {{0.5, 0xffa0}}},
        {"", {}},
        // Nine significant digits overflow; leading zeros do not count.
        {"0,1ffffffff", {}},
        {"0,00000000ff", {{0, 0xff}}},
        {"0,ffffffff", {{0, 0xffffffffu}}},
        {"+0.25,1 1e-1,2 x,3 0.5 ,4", {{0.25, 1}, {0.1, 2}}},
        {"0,zz 1,80ff0000", {{1, 0x80ff0000u}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_gradient_stops(c.text), c.stops) << c.text;
}

// The reader accepts infinity and NaN in any of these spellings and does not limit offsets to 0 to
// 1, so whoever uses the stops has to cope with such values.
TEST(GradientStops, OffsetsTakeInfinityAndNanUnchanged) {
    const Stops stops = parse_gradient_stops("inf,1 NaN,2 -Infinity,3");
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].offset, std::numeric_limits<double>::infinity());
    // NaN differs from itself, so this stop could not be compared with an expected value in the
    // table above.
    EXPECT_TRUE(std::isnan(stops[1].offset));
    EXPECT_EQ(stops[2].offset, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(stops[2].color, 3u);
}

TEST(DashLengths, ReadsNumbersBetweenSingleSpaces) {
    struct Case {
        const char* text;
        std::vector<double> lengths;
    };
    // "4,2" is a single piece that is no number and gives no length at all, whereas the "x" in the
    // last row costs only itself.
    const Case cases[] = {
        {"", {}},
        {"4 2", {4, 2}},
        {"4  2", {4, 2}},
        {"4,2", {}},
        {"+1.5 x 2e1 ", {1.5, 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_dash_lengths(c.text), c.lengths) << c.text;
}

// Each weight is exp(-x² / 2σ²) for the whole numbers x from first to last. The weights are not
// normalised: the centre is 1 and the sum exceeds 1, so a user of them has to divide by the sum to
// keep brightness. A first above last gives no weights.
TEST(GaussianKernel, WeightsFromFirstToLast) {
    const std::vector<double> weights = gaussian_kernel(-1, 1, 1.0);
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_DOUBLE_EQ(weights[0], std::exp(-0.5));
    EXPECT_DOUBLE_EQ(weights[1], 1.0);
    EXPECT_DOUBLE_EQ(weights[2], std::exp(-0.5));
    EXPECT_TRUE(gaussian_kernel(1, 0, 1.0).empty());
    // Three σ each side, as the blur asks for σ = 0.5: r = max(⌈1.5⌉, 1) = 2.
    const std::vector<double> narrow = gaussian_kernel(-2, 2, 0.5);
    ASSERT_EQ(narrow.size(), 5u);
    // For x = -2 and σ = 0.5 the exponent is -4 / 0.5 = -8.
    EXPECT_DOUBLE_EQ(narrow[0], std::exp(-8.0));
    EXPECT_DOUBLE_EQ(narrow[0], narrow[4]);
}

TEST(TouchForce, PressureClampedIntoUnitRange) {
    vesk_core::TouchPoint sample;
    sample.x = 3;
    sample.y = 4;
    sample.identifier = 7;
    sample.phase = 1;
    const struct {
        double pressure;
        double force;
    } cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.4, 0.4}};
    for (const auto& c : cases) {
        vesk_core::TouchPoint out = touch_point_with_force(sample, c.pressure);
        EXPECT_EQ(out.force, c.force) << c.pressure;
        // With the force put back, comparing the whole point shows that no other field was
        // changed.
        out.force = sample.force;
        EXPECT_EQ(out, sample);
    }
    // Clamping lets NaN through, so the result is within 0 to 1 only for pressures that are
    // numbers.
    EXPECT_TRUE(std::isnan(touch_point_with_force(sample, std::nan("")).force));
}

// Seconds wrap into one day in both directions: 86,400 is midnight again and -1 is 23:59:59, which
// a plain C++ remainder, being negative there, would not give. The text leaves out the seconds
// when they are 0.
TEST(ClockTime, SecondsOfTheDayAndTheirText) {
    const struct {
        std::int64_t seconds;
        ClockTime time;
        const char* text;
    } cases[] = {
        {3'661, {1, 1, 1}, "01:01:01"},
        {86'400, {0, 0, 0}, "00:00"},
        {-1, {23, 59, 59}, "23:59:59"},
        {9 * 3'600 + 5 * 60, {9, 5, 0}, "09:05"},
        {9 * 3'600 + 5 * 60 + 7, {9, 5, 7}, "09:05:07"},
        {std::numeric_limits<std::int64_t>::min(), clock_time_from_seconds(std::numeric_limits<std::int64_t>::min()), nullptr},
    };
    for (const auto& c : cases) {
        const ClockTime time = clock_time_from_seconds(c.seconds);
        EXPECT_EQ(time, c.time) << c.seconds;
        // For the smallest 64-bit value the table takes its expected time from the function
        // itself, so these bounds are what that row really checks.
        EXPECT_LE(time.hour, 23);
        EXPECT_LE(time.minute, 59);
        EXPECT_LE(time.second, 59);
        if (c.text) {
            EXPECT_EQ(format_clock_time(time), c.text);
        }
    }
}

// Anchor 0 moves only as far as needed, 1 aligns the start, 2 the centre and 3 the end.
TEST(RevealTarget, AnchorsAndClamping) {
    // Value 100, page 200, maximum 1000, pinned header 20.
    const struct {
        std::uint8_t anchor;
        double top;
        double height;
        double offset;
    } cases[] = {
        {1, 500, 40, 480},
        {2, 500, 40, 420},
        {3, 500, 40, 340},
        {0, 50, 40, 30},     // above the view: start, below the header
        {0, 150, 40, 100},   // in view: unchanged
        {0, 500, 40, 340},   // below: its end at the page's end
        {0, 110, 400, 90},   // top under the header: start
        {0, 130, 400, 110},  // taller than the page: its end, but not past its top
        {1, 5, 40, 0},       // clamped at 0
        {3, 1200, 40, 1000}, // clamped at the maximum
    };
    // The start lies below the pinned header, 500 - 20 = 480, while the end and the centre ignore
    // the header: 500 + 40 - 200 = 340 and 520 - 100 = 420. For the row at 130 with height 400,
    // aligning the end would give 330 and push its top out of view, so the offset stops at 130 -
    // 20 = 110.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(reveal_target(c.anchor, 100, 200, 1000, c.top, c.height, 20).target, c.offset)
            << int(c.anchor) << " " << c.top;
    // With a negative maximum the lower limit of 0 wins.
    EXPECT_EQ(reveal_target(1, 100, 200, -5, 500, 40, 0).target, 0);
    EXPECT_EQ(reveal_target(1, 100, 200, 1000, std::nan(""), 40, 0).target, 0);
}

// The caller receives the reference to the new texture. The pixbuf can be released here because
// the texture keeps the pixel data it needs. Filling comes first, since gdk_pixbuf_new leaves the
// pixels uninitialised.
GdkTexture* solid_texture(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, true, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return texture;
}

// insert_image_entry is a free function, yet the toolkit finds the image by its id, so both reach
// the same entries. It returns whether an earlier image was replaced.
TEST(ImageEntry, ExportReplacesAnEarlierImageUnderItsId) {
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    const vesk_core::ImageInfo first{4, 4, 1.0, 0, true};
    const vesk_core::ImageInfo second{8, 6, 2.0, 0, true};
    EXPECT_FALSE(insert_image_entry(77, solid_texture(4, 4), nullptr, first));
    EXPECT_EQ(toolkit->image_info(77), first);
    EXPECT_TRUE(insert_image_entry(77, solid_texture(8, 6), nullptr, second));
    EXPECT_EQ(toolkit->image_info(77), second);
    // One release is enough after two inserts, because the second replaced the first and did not
    // stack on it.
    toolkit->release_image(77);
    EXPECT_EQ(toolkit->image_info(77), std::nullopt);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
