// Drop shadows: blur sizes and margins, where the mask lies, the blur
// against a slow direct version of its formula, and shadows as drawn.
#include <cairo.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cairo_pixels.h"
#include "draw_stream_support.h"
#include "log_capture.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"
#include "vesk/toolkit_gtk/shell/draw_shadow.h"
#include "vesk/process/log.h"
#include "vesk/toolkit_gtk/shell_routines.h"

namespace vesk_toolkit_gtk {
namespace {

using testing::context_on;
using testing::first_difference;
using testing::image_surface;
using testing::StreamBuilder;
using testing::Surface;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlack = 0xFF000000;

TEST(ShadowBlurSize, SigmaMarginAndLobes) {
    struct Case {
        double blur;
        double base_scale;
        double scale;
        double sigma;
        int margin;
    };
    const std::vector<Case> cases = {
        {0, 1, 1, 0, 0},     // the unblurred silhouette, one pixel around it
        {2, 1, 1, 1, 3},     // exact Gaussian of radius 3
        {8, 1, 1, 4, 12},    // d = 8: three passes
        {2, 2, 1, 2, 6},     // base scale 2: sigma 2, d = 4, 3 × 2
        {1, 1, 4, 2, 6},     // PDF's mask scale 4
        {-3, 1, 1, -1.5, 0}, // negative blur: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blur);
        cairo_matrix_t base;
        cairo_matrix_init_scale(&base, c.base_scale, c.base_scale);
        const double sigma = shadow_sigma(c.blur, base, c.scale);
        EXPECT_DOUBLE_EQ(sigma, c.sigma);
        EXPECT_EQ(shadow_margin(sigma), c.margin);
    }
    EXPECT_EQ(box_blur_span(4), 8);
    EXPECT_EQ(box_blur_lobes(8), (std::array{BoxLobes{4, 3}, BoxLobes{3, 4}, BoxLobes{4, 4}}));
    EXPECT_EQ(box_blur_lobes(7), (std::array{BoxLobes{3, 3}, BoxLobes{3, 3}, BoxLobes{3, 3}}));
}

TEST(ShadowMask, CoversTheInkPlusMarginCutToWhatReachesTheClip) {
    const PathBox unbounded{-INFINITY, -INFINITY, INFINITY, INFINITY};
    struct Case {
        const char* name;
        PathBox ink;
        PathBox clip;
        double ox, oy;
        int margin;
        std::optional<MaskRect> expected;
    };
    const std::vector<Case> cases = {
        {"a pixel around the unblurred silhouette", {10, 10, 20, 5}, unbounded, 0, 0, 0, MaskRect{9, 9, 22, 7}},
        {"blur margin 3 and a fractional box", {10.5, 10, 20, 5}, unbounded, 0, 0, 3, MaskRect{6, 6, 29, 13}},
        // A shape reaching far beyond a 100-pixel clip: the mask stops at
        // the clip plus the margin.
        {"cut to the clip", {-5000, 0, 10000, 50}, {0, 0, 100, 100}, 0, 0, 12, MaskRect{-26, -13, 152, 76}},
        // The offset moves the part that matters: the shadow of x ≥ 880
        // lands in the clip.
        {"offset shifts the cut", {0, 0, 1000, 10}, {0, 0, 100, 100}, -900, 0, 0, MaskRect{898, -1, 103, 12}},
        {"a silhouette whose shadow cannot reach the clip", {500, 500, 10, 10}, {0, 0, 100, 100}, 0, 0, 2, std::nullopt},
        {"empty ink", {0, 0, 0, 10}, unbounded, 0, 0, 0, std::nullopt},
        {"more than 2^26 pixels", {0, 0, 10000, 10000}, unbounded, 0, 0, 0, std::nullopt},
        {"a NaN clip leaves the ink alone", {1, 1, 2, 2}, {NAN, NAN, NAN, NAN}, 0, 0, 0, MaskRect{0, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shadow_mask_rect(c.ink, c.clip, c.ox, c.oy, c.margin), c.expected);
    }
}

// The blur as its formula reads, one output sample at a time.
std::vector<std::uint8_t> slow_blur(std::vector<std::uint8_t> bytes, std::size_t w, std::size_t h, std::size_t stride,
                                    double sigma) {
    const auto pass = [&](auto&& sample) {
        std::vector<std::uint8_t> out = bytes;
        for (std::size_t y = 0; y < h; ++y)  // rows
            for (std::size_t x = 0; x < w; ++x)
                out[y * stride + x] = sample([&](std::int64_t k) -> int {
                    return k < 0 || k >= static_cast<std::int64_t>(w) ? 0 : bytes[y * stride + static_cast<std::size_t>(k)];
                }, static_cast<std::int64_t>(x));
        bytes = out;
        for (std::size_t x = 0; x < w; ++x)  // columns
            for (std::size_t y = 0; y < h; ++y)
                out[y * stride + x] = sample([&](std::int64_t k) -> int {
                    return k < 0 || k >= static_cast<std::int64_t>(h) ? 0 : bytes[static_cast<std::size_t>(k) * stride + x];
                }, static_cast<std::int64_t>(y));
        bytes = out;
    };
    if (sigma < 2) {
        const int r = std::max(static_cast<int>(std::ceil(3 * sigma)), 1);
        std::vector<double> k;
        double sum = 0;
        for (int i = -r; i <= r; ++i) sum += std::exp(-(i * i) / (2 * sigma * sigma));
        std::vector<float> weights;
        for (int i = -r; i <= r; ++i) weights.push_back(static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)) / sum));
        pass([&](auto&& at, std::int64_t j) {
            float acc = 0;
            for (int i = -r; i <= r; ++i) acc += static_cast<float>(at(j + i)) * weights[static_cast<std::size_t>(i + r)];
            return static_cast<std::uint8_t>(std::clamp(std::round(acc), 0.0f, 255.0f));
        });
        return bytes;
    }
    const auto d = static_cast<std::int64_t>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    const std::int64_t half = d / 2;
    const std::vector<std::pair<std::int64_t, std::int64_t>> lobes =
        d % 2 == 1 ? std::vector<std::pair<std::int64_t, std::int64_t>>{{half, half}, {half, half}, {half, half}}
                   : std::vector<std::pair<std::int64_t, std::int64_t>>{{half, half - 1}, {half - 1, half}, {half, half}};
    for (auto [left, right] : lobes)
        pass([&](auto&& at, std::int64_t j) {
            std::int64_t sum = 0;
            for (std::int64_t k = j - left; k <= j + right; ++k) sum += at(k);
            const std::int64_t v = left + right + 1;
            return static_cast<std::uint8_t>(std::min<std::int64_t>((sum + v / 2) / v, 255));
        });
    return bytes;
}

TEST(AlphaBlur, EqualsTheDirectFormulaOnRandomBuffers) {
    std::mt19937 random(17);
    for (double sigma : {0.3, 1.0, 1.5, 1.99, 2.0, 3.3, 8.0, 40.0}) {
        for (int round = 0; round < 4; ++round) {
            const std::size_t w = 1 + random() % 70, h = 1 + random() % 50, stride = w + random() % 5;
            std::vector<std::uint8_t> bytes(stride * h);
            // Sparse bright pixels and solid runs, as silhouettes have.
            for (auto& b : bytes) b = random() % 4 == 0 ? static_cast<std::uint8_t>(random() % 256) : (random() % 2) * 255;
            const std::vector<std::uint8_t> expected = slow_blur(bytes, w, h, stride, sigma);
            box_blur_alpha(bytes.data(), bytes.size(), w, h, stride, sigma);
            // The padding past each row's width belongs to nobody: compare
            // the samples.
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    ASSERT_EQ(bytes[y * stride + x], expected[y * stride + x])
                        << "sigma " << sigma << " size " << w << "×" << h << " at " << x << "," << y;
        }
    }
}

TEST(AlphaBlur, LeavesTheBufferAloneWhenItCannotRun) {
    struct Case {
        const char* name;
        std::size_t length, width, height, stride;
        double sigma;
    };
    const std::vector<Case> cases = {
        {"sigma 0", 64, 8, 8, 8, 0},
        {"NaN sigma", 64, 8, 8, 8, NAN},
        {"no width", 64, 0, 8, 8, 1},
        {"no height", 64, 8, 0, 8, 1},
        {"a buffer one byte short", 63, 8, 8, 8, 1},
        {"a stride that overflows the length check", 64, 8, 3, SIZE_MAX / 2, 5},
        // 2σ² underflows: the kernel's centre would be 0 / 0.
        {"a sigma whose square underflows", 64, 8, 8, 8, 1e-200},
        {"infinite sigma", 64, 8, 8, 8, INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes(64, 0);
        bytes[27] = 255;
        const std::vector<std::uint8_t> before = bytes;
        box_blur_alpha(bytes.data(), c.length, c.width, c.height, c.stride, c.sigma);
        EXPECT_EQ(bytes, before);
    }
}

Surface played(const StreamBuilder& b, double scale = 1, int size = 64) {
    Surface surface = image_surface(size, size);
    auto cr = context_on(surface);
    play_draw_commands(cr.get(), b.stream(), scale);
    EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
    return surface;
}

Surface drawn(const std::function<void(cairo_t*)>& draw) {
    Surface surface = image_surface(64, 64);
    auto cr = context_on(surface);
    draw(cr.get());
    return surface;
}

void rect(cairo_t* cr, double r, double g, double b, double x, double y, double w, double h) {
    cairo_set_source_rgba(cr, r, g, b, 1);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Unblurred shadows are exact silhouettes, so their pictures can be drawn
// directly.
TEST(ShadowDrawing, SilhouettesMoveByTheOffsetOfTheBaseMatrix) {
    struct Case {
        const char* name;
        StreamBuilder stream;
        double scale;
        std::function<void(cairo_t*)> direct;
    };
    const std::vector<Case> cases = {
        {"radius 0 is the silhouette itself",
         StreamBuilder().add(24, {20, 8, 0, 0, 0, 0, 0, kBlack}).shape(0, {10, 10, 20, 20}, kRed), 1,
         [](cairo_t* cr) {
             rect(cr, 0, 0, 0, 30, 18, 20, 20);
             rect(cr, 1, 0, 0, 10, 10, 20, 20);
         }},
        {"the same at twice the mask resolution",
         StreamBuilder().add(24, {20, 8, 0, 0, 0, 0, 0, kBlack}).shape(0, {10, 10, 20, 20}, kRed), 2,
         [](cairo_t* cr) {
             rect(cr, 0, 0, 0, 30, 18, 20, 20);
             rect(cr, 1, 0, 0, 10, 10, 20, 20);
         }},
        // A quarter turn about (20, 20) turns the rectangle, but the
        // shadow still falls 20 to the right, not 20 down.
        {"a rotation turns the silhouette, not the offset",
         StreamBuilder().add(24, {20, 0, 0, 0, 0, 0, 0, kBlack}).add(10, {0, 1, -1, 0, 40, 0}).shape(0, {10, 10, 20, 10}, kRed), 1,
         [](cairo_t* cr) {
             rect(cr, 0, 0, 0, 40, 10, 10, 20);
             rect(cr, 1, 0, 0, 20, 10, 10, 20);
         }},
        {"one shadow per instance",
         StreamBuilder().add(24, {0, 30, 0, 0, 0, 0, 0, kBlack}).add(20, {2}).add(21, {0, 0, 30, 0}).shape(0, {5, 5, 10, 10}, kRed),
         1,
         [](cairo_t* cr) {
             rect(cr, 0, 0, 0, 5, 35, 10, 10);
             rect(cr, 1, 0, 0, 5, 5, 10, 10);
             rect(cr, 0, 0, 0, 35, 35, 10, 10);
             rect(cr, 1, 0, 0, 35, 5, 10, 10);
         }},
        {"a restore brings the earlier shadow back",
         StreamBuilder()
             .add(24, {0, 30, 0, 0, 0, 0, 0, kBlack})
             .add(8)
             .add(24, {})
             .shape(0, {5, 5, 10, 10}, kRed)
             .add(9)
             .shape(0, {35, 5, 10, 10}, kRed),
         1,
         [](cairo_t* cr) {
             rect(cr, 1, 0, 0, 5, 5, 10, 10);
             rect(cr, 0, 0, 0, 35, 35, 10, 10);
             rect(cr, 1, 0, 0, 35, 5, 10, 10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Surface a = played(c.stream, c.scale);
        const Surface b = drawn(c.direct);
        EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
    }
}

TEST(ShadowDrawing, BlurSpreadsTheShadowSymmetrically) {
    // Blur radius 8 (sigma 4, margin 12) under a 12-pixel disc centred at
    // (10, 10), moved by (30, 30): symmetric about (40, 40), fading
    // outwards, nothing beyond the margin.
    const Surface a = played(StreamBuilder().add(24, {30, 30, 8, 0, 0, 0, 0, kBlack}).shape(3, {4, 4, 12, 12}, kRed));
    const auto alpha = [&](int x, int y) { return testing::pixel(a.get(), x, y)[0]; };
    EXPECT_GT(alpha(40, 40), 150);
    for (int d : {3, 6, 9, 12, 15}) {
        EXPECT_NEAR(alpha(40 - d, 40), alpha(39 + d, 40), 1) << d;
        EXPECT_NEAR(alpha(40, 40 - d), alpha(40, 39 + d), 1) << d;
        EXPECT_GT(alpha(40 - d + 3, 40), alpha(40 - d, 40)) << d;
    }
    EXPECT_GT(alpha(40 - 12, 40), 0);
    EXPECT_EQ(alpha(40 - 20, 40), 0);
}


// The warnings of the shell's log target, taken since the last call.
class ShellWarnings {
public:
    static ShellWarnings& taken() {
        static ShellWarnings warnings;
        LogCapture::fresh();
        return warnings;
    }
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        constexpr std::string_view kPrefix = "vesk_toolkit_gtk::shell: ";
        for (std::string& line : LogCapture::installed().take())
            if (line.starts_with(kPrefix)) lines.push_back(line.substr(kPrefix.size()));
        return lines;
    }
};

bool mentions(const std::vector<std::string>& lines, std::string_view part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// A blur that is no number would otherwise become radius 0 (a sharp
// shadow the stream never asked for) or reach the blur as infinity.
TEST(ShadowDrawing, ABlurThatIsNoFiniteNumberDropsTheShadowAndSaysSo) {
    for (double blur : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(blur);
        ShellWarnings& warnings = ShellWarnings::taken();
        const Surface a = played(StreamBuilder()
                                     .add(24, {20, 8, blur, 0, 0, 0, 0, kBlack})
                                     .shape(0, {10, 10, 20, 20}, kRed)
                                     .shape(0, {40, 40, 4, 4}, kRed)
                                     .add(24, {20, 8, blur, 0, 0, 0, 0, kBlack})
                                     .shape(0, {10, 10, 20, 20}, kRed));
        const Surface expected = drawn([](cairo_t* cr) {
            rect(cr, 1, 0, 0, 10, 10, 20, 20);
            rect(cr, 1, 0, 0, 40, 40, 4, 4);
        });
        EXPECT_EQ(first_difference(a.get(), expected.get(), 0), "");
        const std::vector<std::string> lines = warnings.take();
        EXPECT_EQ(lines.size(), 1u);  // once per stream
        EXPECT_TRUE(mentions(lines, "is no finite number; the shadow is dropped"));
    }
}

// A short stream whose one shadow asks for a blur far wider than the
// surface: without a bound its mask approaches 2^26 pixels, seconds of
// blurring for two records.
TEST(ShadowWork, ABlurWiderThanTheSurfaceIsHeldToIt) {
    struct Case {
        const char* name;
        double blur;
        bool narrowed;
    };
    const std::vector<Case> cases = {
        {"a blur the surface holds", 4, false},
        {"a blur of 1400 on a 32-pixel surface", 1400, true},
        {"a blur whose margin would pass 2^30", 1e12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellWarnings& warnings = ShellWarnings::taken();
        const std::uint64_t before = shadow_mask_pixels_made();
        // Scale 2: the surface is 64 mask pixels wide.
        const Surface a = played(
            StreamBuilder().add(24, {2, 2, c.blur, 0, 0, 0, 0, kBlack}).shape(0, {4, 4, 10, 10}, kRed), 2, 32);
        const std::uint64_t made = shadow_mask_pixels_made() - before;
        EXPECT_GT(made, 0u);
        // The mask of a blur held to the surface is the surface and the
        // blur's reach on each side: a few times the surface at most.
        EXPECT_LE(made, 25u * 64 * 64);
        EXPECT_EQ(testing::pixel(a.get(), 8, 8)[1], 255);  // the record itself (red)
        EXPECT_EQ(mentions(warnings.take(), "reaches beyond its 64-pixel surface"), c.narrowed);
    }
    for (double sigma : {0.5, 3.0, 21.0, 1e4, 1e300}) {
        const double held = shadow_sigma_within(sigma, 64);
        EXPECT_LE(held, sigma);
        EXPECT_LE(shadow_margin(held), 64) << sigma;
    }
    EXPECT_EQ(shadow_sigma_within(1e4, INFINITY), 1e4);
    EXPECT_EQ(shadow_sigma_within(1e4, NAN), 1e4);
}

// The budget counts mask pixels: 10 × 10 with the one-pixel border is 144
// a shadow, so 1,000 pay for six; the seventh is dropped (its record still
// drawn), and so is every later one that does not fit.
TEST(ShadowWork, AStreamsShadowsStopAtItsBudget) {
    ShellWarnings& warnings = ShellWarnings::taken();
    Surface surface = image_surface(64, 64);
    auto cr = context_on(surface);
    cairo_matrix_t base;
    cairo_get_matrix(cr.get(), &base);
    const double operands[9] = {0, 10, 10, 10, 10, 0, 0, 0, static_cast<double>(kRed)};
    DrawRecord record;
    record.op = 0;
    record.s = operands;
    const ShadowState shadow{true, 20, 0, 0, kBlack};
    ShadowBudget budget;
    budget.mask_pixels_left = 1000;
    const std::uint64_t before = shadow_mask_pixels_made();
    for (int i = 0; i < 10; ++i) draw_with_shadow(cr.get(), record, shadow, base, 1, budget);
    EXPECT_EQ(shadow_mask_pixels_made() - before, 6u * 144);
    EXPECT_EQ(budget.mask_pixels_left, 1000u - 6 * 144);
    const std::vector<std::string> lines = warnings.take();
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(mentions(lines, "the shadows past that are dropped"));
    EXPECT_EQ(testing::pixel(surface.get(), 15, 15)[1], 255);  // the records (red)
    EXPECT_EQ(testing::pixel(surface.get(), 35, 15)[0], 255);  // the shadows that fit
    // A stream starts with the whole budget.
    EXPECT_EQ(ShadowBudget{}.mask_pixels_left, kShadowMaskPixelsPerStream);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
