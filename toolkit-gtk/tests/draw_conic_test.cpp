// Angular gradients: how stops become parts of the turn, which method a
// target gets, and what the two methods paint.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cairo_pixels.h"
#include "vesk/toolkit_gtk/shell/draw_conic.h"

namespace vesk_toolkit_gtk {
namespace {

using testing::context_on;
using testing::image_surface;
using testing::pixel;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;

TEST(ConicSegments, RedToBlueTakesTwoDegreePartsThatJoin) {
    const std::vector<ConicStop> stops{{0, kRed}, {1, kBlue}};
    const auto parts = conic_segments(stops, 0);
    ASSERT_EQ(parts.size(), 180u);
    // 255 × 179/180 = 253.58 rounds up; 255/180 = 1.42 rounds down.
    EXPECT_EQ(parts.front(), (ConicPart{0, 2, kRed, 0xFFFE0001}));
    EXPECT_EQ(parts.back().end_angle, 360);
    EXPECT_EQ(parts.back().end_color, kBlue);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        EXPECT_DOUBLE_EQ(parts[i].start_angle, parts[i - 1].end_angle);
        EXPECT_EQ(parts[i].start_color, parts[i - 1].end_color);
    }
}

TEST(ConicSegments, SolidPiecesAndFallingOffsets) {
    struct Case {
        const char* name;
        std::vector<ConicStop> stops;
        double start;
        // (part index, expected part)
        std::vector<std::pair<std::size_t, ConicPart>> checks;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"no stops", {}, 0, {}, 0},
        // One stop at a quarter: [0, 0.25] and [0.25, 1] in its colour,
        // 30-degree parts: 3 and 9.
        {"single stop at a quarter",
         {{0.25, kGreen}},
         0,
         {{0, {0, 30, kGreen, kGreen}}, {2, {60, 90, kGreen, kGreen}}, {3, {90, 120, kGreen, kGreen}},
          {11, {330, 360, kGreen, kGreen}}},
         12},
        // The green stop lies below red's offset: no piece of its own, but
        // the next piece starts from green.
        {"falling offset",
         {{0.5, kRed}, {0.25, kGreen}, {1, kBlue}},
         0,
         {{0, {0, 30, kRed, kRed}}, {5, {150, 180, kRed, kRed}}, {6, {180, 182, kGreen, 0xFF00FC03}},
          {95, {358, 360, 0xFF0003FC, kBlue}}},
         96},
        {"start angle shifts every part", {{0, kRed}}, 90, {{0, {90, 120, kRed, kRed}}, {11, {420, 450, kRed, kRed}}},
         12},
        {"offsets past the ends are clamped", {{-1, kRed}, {2, kBlue}}, 0, {{0, {0, 2, kRed, 0xFFFE0001}}}, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = conic_segments(c.stops, c.start);
        ASSERT_EQ(parts.size(), c.count);
        for (const auto& [index, expected] : c.checks) {
            EXPECT_DOUBLE_EQ(parts[index].start_angle, expected.start_angle) << index;
            EXPECT_DOUBLE_EQ(parts[index].end_angle, expected.end_angle) << index;
            EXPECT_EQ(parts[index].start_color, expected.start_color) << index;
            EXPECT_EQ(parts[index].end_color, expected.end_color) << index;
        }
    }
}

TEST(ConicMethodChoice, VectorTargetsAlwaysGetTheMesh) {
    for (cairo_surface_type_t type : {CAIRO_SURFACE_TYPE_PDF, CAIRO_SURFACE_TYPE_PS, CAIRO_SURFACE_TYPE_SVG}) {
        EXPECT_EQ(conic_method_for(type, true), ConicMethod::Mesh);
        EXPECT_EQ(conic_method_for(type, false), ConicMethod::Mesh);
    }
    EXPECT_EQ(conic_method_for(CAIRO_SURFACE_TYPE_IMAGE, true), ConicMethod::Mesh);
    EXPECT_EQ(conic_method_for(CAIRO_SURFACE_TYPE_IMAGE, false), ConicMethod::Wedges);
    // cairo 1.16's image backend rasterises meshes whole.
    EXPECT_TRUE(mesh_gradient_probe());
}

cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

TEST(ConicMethodChoice, PdfTargetReceivesAMeshPatternAndKeepsThePath) {
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(discard, nullptr, 100, 100);
    cairo_t* cr = cairo_create(pdf);
    const std::vector<ConicStop> stops{{0, kRed}, {1, kBlue}};
    cairo_rectangle(cr, 10, 10, 20, 20);
    paint_conic_gradient(cr, stops, 50, 50, 80, 0);
    EXPECT_EQ(cairo_pattern_get_type(cairo_get_source(cr)), CAIRO_PATTERN_TYPE_MESH);
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{10.0, 10.0, 30.0, 30.0}));
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
}

TEST(ConicPainting, WedgesKeepTheCallersPath) {
    auto surface = image_surface(40, 40);
    auto cr = context_on(surface);
    const std::vector<ConicStop> stops{{0, kRed}, {1, kBlue}};
    cairo_rectangle(cr.get(), 5, 6, 7, 8);
    paint_conic_gradient(cr.get(), ConicMethod::Wedges, stops, 20, 20, 30, 0);
    EXPECT_EQ(cairo_pattern_get_type(cairo_get_source(cr.get())), CAIRO_PATTERN_TYPE_SURFACE);
    double x1, y1, x2, y2;
    cairo_path_extents(cr.get(), &x1, &y1, &x2, &y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{5.0, 6.0, 12.0, 14.0}));
    EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
}

// A quarter turn of start angle puts the first stop at six o'clock: just
// clockwise of it (left of the bottom centre on screen) the gradient is
// still red, just before it (right of the bottom centre) already blue.
// Both methods paint the same colours.
TEST(ConicPainting, StartAngleNinetyBeginsAtSixOclockWithEitherMethod) {
    ConicFill fill;
    fill.stops = {{0, kRed}, {1, kBlue}};
    fill.start_angle = 90;
    auto mesh = image_surface(100, 100);
    fill_rect_with_conic_gradient(context_on(mesh).get(), 100, 100, fill);
    auto wedges = image_surface(100, 100);
    {
        auto cr = context_on(wedges);
        paint_conic_gradient(cr.get(), ConicMethod::Wedges, fill.stops, 50, 50, std::hypot(50, 50) + 2, 90);
        cairo_rectangle(cr.get(), 0, 0, 100, 100);
        cairo_fill(cr.get());
    }
    for (cairo_surface_t* s : {mesh.get(), wedges.get()}) {
        const auto after = pixel(s, 46, 95);
        EXPECT_EQ(after[0], 255);
        EXPECT_GT(after[1], 240);
        EXPECT_LT(after[3], 15);
        const auto before = pixel(s, 54, 95);
        EXPECT_GT(before[3], 240);
        EXPECT_LT(before[1], 15);
        // Twelve o'clock is half way: purple.
        const auto top = pixel(s, 50, 3);
        EXPECT_NEAR(top[1], 128, 6);
        EXPECT_NEAR(top[3], 128, 6);
    }
    // Away from the centre, where a wedge is wider than a pixel, the two
    // methods agree within 2 per channel.
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 100; x += 3) {
            if (std::hypot(x + 0.5 - 50, y + 0.5 - 50) < 20) continue;
            const auto a = pixel(mesh.get(), x, y);
            const auto b = pixel(wedges.get(), x, y);
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(a[c], b[c], 2) << x << "," << y << " channel " << c;
        }
}

// A start angle a turn or more away paints what its remainder paints, even
// where a double holds no fraction of a turn; one that is no finite number
// has no angle at all, and the shape shows nothing with either method (the
// wedges' arcs would make cairo abort).
TEST(ConicPainting, StartAnglesBeyondATurnOrNotFinite) {
    struct Case {
        const char* name;
        double start_angle;
        // The angle within a turn it paints as; nothing when not painted.
        std::optional<double> same_as;
    };
    const std::vector<Case> cases = {
        {"a quarter turn", 90, 90},
        {"a turn and a quarter", 450, 90},
        {"three quarters back", -270, 90},
        // The remainders of these doubles, worked out exactly: 1e20 is
        // 280 past a whole number of turns, 1e300 and -1e300 whole turns,
        // 2^1000 16 degrees past one.
        {"1e20", 1e20, 280},
        {"1e300", 1e300, 0},
        {"-1e300", -1e300, 0},
        {"2^1000", std::ldexp(1.0, 1000), 16},
        {"NaN", std::nan(""), std::nullopt},
        {"infinity", INFINITY, std::nullopt},
        {"minus infinity", -INFINITY, std::nullopt},
    };
    const std::vector<ConicStop> stops{{0, kRed}, {1, kBlue}};
    for (const ConicMethod method : {ConicMethod::Mesh, ConicMethod::Wedges}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (method == ConicMethod::Mesh ? " (mesh)" : " (wedges)"));
            EXPECT_EQ(conic_segments(stops, c.start_angle).empty(), !c.same_as);
            auto surface = image_surface(60, 60);
            auto cr = context_on(surface);
            cairo_rectangle(cr.get(), 0, 0, 60, 60);
            paint_conic_gradient(cr.get(), method, stops, 30, 30, 45, c.start_angle);
            cairo_fill(cr.get());
            EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
            if (c.same_as) {
                auto expected = image_surface(60, 60);
                auto ecr = context_on(expected);
                paint_conic_gradient(ecr.get(), method, stops, 30, 30, 45, *c.same_as);
                cairo_paint(ecr.get());
                EXPECT_EQ(testing::first_difference(surface.get(), expected.get(), 2), "");
            } else {
                EXPECT_EQ(pixel(surface.get(), 45, 30)[0], 0);
                EXPECT_EQ(pixel(surface.get(), 15, 30)[0], 0);
            }
        }
    }
}

// A background whose centre lies far outside its box needs a fan reaching
// just as far, and cairo can place no point beyond its fixed-point range:
// there a mesh patch crashes or never finishes and a wedge's arc is cut
// into segments without end. Such a fill is left out, the box untouched;
// a centre some widths away still paints.
TEST(ConicPainting, ABackgroundCentredBeyondWhatCairoCanPlaceIsLeftOut) {
    struct Case {
        double centre_x;
        bool painted;
    };
    for (const Case c : {Case{20, true}, Case{1e6, false}, Case{1e20, false}, Case{1e40, false}, Case{-1e300, false}}) {
        ConicFill fill;
        fill.stops = {{0, kRed}, {1, kBlue}};
        fill.centre_x = c.centre_x;
        auto surface = image_surface(100, 100);
        auto cr = context_on(surface);
        fill_rect_with_conic_gradient(cr.get(), 100, 100, fill);
        EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS) << c.centre_x;
        EXPECT_EQ(pixel(surface.get(), 50, 50)[0], c.painted ? 255 : 0) << c.centre_x;
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
