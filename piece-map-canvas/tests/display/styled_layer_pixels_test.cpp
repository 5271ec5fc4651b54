// Styled layers drawn through the backend's player onto an image surface:
// the pixels a style's edge values give (opacities past 1 or NaN, widths of
// 0, NaN and below, dash lists cairo refuses, miter limits past cairo's
// range, circles of no size and strokes wider than their circles), cairo's
// state after each drawing, interpolated colours, and dashed lines reaching
// far past the view.

#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render_support.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace vesk_piece_map_canvas {
namespace {

using namespace render_testing;

// Width and height of the test surface, and the row length by which its pixels are indexed.
// Feature coordinates in this test read directly as pixels of it, so a point at 256, 256 is the
// middle.
constexpr int kSize = 512;
// Expected values are whole ARGB32 words, alpha in the top byte and then red, green and blue, with
// the colours already multiplied by alpha. Nothing drawn is therefore 0, not transparent white or
// black.
constexpr std::uint32_t kNone = 0x00000000;
constexpr std::uint32_t kRed = 0xffff0000;
constexpr std::uint32_t kBlue = 0xff0000ff;
constexpr std::uint32_t kGreen = 0xff00ff00;

// A copy of the surface that outlives it. The index in at() is not checked, so x and y have to lie
// in 0 to 511.
struct Pixels {
    std::vector<std::uint32_t> argb;
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * kSize + x]; }
};

// Takes over both the surface and the context and destroys them, so a caller must not use either
// afterwards. The status is read first because it goes with the context.
Pixels pixels_of(cairo_surface_t* surface, cairo_t* cr) {
    Pixels out;
    out.status = cairo_status(cr);
    cairo_destroy(cr);
    // Cairo may still hold drawing back; the flush has to come before the pixels are read
    // directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    out.argb.resize(static_cast<std::size_t>(kSize) * kSize);
    for (int y = 0; y < kSize; ++y) {
        // The stride counts bytes and may exceed the row's own length, so it is applied to the
        // byte pointer before the cast. The copy is packed, with row y starting at y * 512.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::copy(row, row + kSize, out.argb.begin() + static_cast<std::ptrdiff_t>(y) * kSize);
    }
    // The data pointer belongs to the surface, so this must follow the copy.
    cairo_surface_destroy(surface);
    return out;
}

// The layers (JSON text of the array, over the tile layer "a") drawn over
// `features`, then a green square at 0, 0 - 4, 4 that shows whether the
// context still draws.
Pixels draw_styled(const std::string& layers, std::vector<TileFeature> features) {
    std::vector<DrawCommand> list;
    // Follows the route of a frame: the style and one tile become draw commands, the commands
    // become a stream, and the player below runs that stream on a cairo context.
    draw_layers(context_of(style(layers), {group_at(tile({layer("a", std::move(features))}))}), list);
    const auto stream = picture_stream(list);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    vesk_toolkit_gtk::play_draw_commands(cr, stream, 1.0, nullptr);
    // Drawn on the same context after the player. A context in an error state ignores further
    // drawing, and a clip or transform left behind could hide or move the square, so a green pixel
    // at 1, 1 shows that neither happened.
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 0, 4, 4);
    cairo_fill(cr);
    return pixels_of(surface, cr);
}

// Wraps one layer in a style's layer array. The paint and layout are pasted in as they stand, so
// both must be complete JSON objects.
std::string layer_of(const char* type, const std::string& paint, const std::string& layout = "{}") {
    return std::string(R"([{"id": "x", "type": ")") + type + R"(", "source": "s", "source-layer": "a", "paint": )" +
           paint + R"(, "layout": )" + layout + "}]";
}

TileFeature line_of(std::vector<TilePoint> points) { return feature(GeomType::LineString, {std::move(points)}); }

class StyledLayerPixels : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. gtk_init ends the program if no display can
    // be opened, so these tests need one.
    static void SetUpTestSuite() { gtk_init(); }
};

TEST_F(StyledLayerPixels, EdgeValuesDrawAsTheirStylesSay) {
    // One pixel and its exact value. As there is no tolerance, samples have to lie clear of
    // antialiased edges.
    struct Sample {
        int x, y;
        std::uint32_t argb;
    };
    struct Case {
        const char* name;
        std::string layers;
        std::vector<TileFeature> features;
        std::vector<Sample> samples;
    };
    // Covers 100 to 400 px both ways, so 250, 250 is well inside and 50, 50 well outside.
    const std::vector<TileFeature> square_feature{square(100, 100, 300)};
    // Runs along the boundary between rows 255 and 256. At width 4 it covers rows 254 to 257
    // fully, which is why both 255 and 256 can be sampled.
    const std::vector<TileFeature> across{line_of({{0, 256}, {512, 256}})};
    const std::vector<TileFeature> centre{point(256, 256)};
    // Two legs meeting at 450, 256. Their middles are near 250, 178 and 250, 334, while 250, 256
    // lies between the legs and stays clear.
    const std::vector<TileFeature> bend{line_of({{50, 100}, {450, 256}, {50, 412}})};
    // Some values worked through: dashes [-1, 1, 1, 1] at width 4 become 0 on, 4 off, 4 on, 4 off,
    // so x = 6 is red and x = 2 and 10 are clear. A circle of radius 5 with a stroke of 30 reaches
    // 5 + 15 = 20 px, so row 274 is blue and row 278 clear. Channels drop their fraction: 0.96059
    // * 255 = 244.95 gives f4, and half alpha gives 7f.
    const Case cases[] = {
        {"fill opacity above 1 is opaque",
         layer_of("fill", R"({"fill-color": "red", "fill-opacity": 2})"), square_feature, {{250, 250, kRed}, {50, 50, kNone}}},
        {"fill opacity NaN draws nothing",
         layer_of("fill", R"({"fill-color": "red", "fill-opacity": ["/", 0, 0]})"), square_feature, {{250, 250, kNone}}},
        {"fill of a missing pattern draws nothing",
         layer_of("fill", R"({"fill-color": "red", "fill-pattern": "none-such"})"), square_feature, {{250, 250, kNone}}},
        {"rgba beyond its ranges is clamped",
         layer_of("fill", R"x({"fill-color": "rgba(300, -5, 0, 2)"})x"), square_feature, {{250, 250, kRed}}},
        {"a fill of no area draws nothing",
         layer_of("fill", R"({"fill-color": "red"})"), {feature(GeomType::Polygon, {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}})},
         {{5, 5, kNone}}},
        {"line width NaN draws nothing",
         layer_of("line", R"({"line-color": "red", "line-width": ["/", 0, 0]})"), across, {{100, 256, kNone}}},
        {"line width below 0 draws nothing",
         layer_of("line", R"({"line-color": "red", "line-width": -3})"), across, {{100, 256, kNone}}},
        {"dashes all 0 stroke solid",
         layer_of("line", R"({"line-color": "red", "line-width": 4, "line-dasharray": [0, 0]})"), across,
         {{100, 255, kRed}, {103, 256, kRed}, {106, 255, kRed}}},
        {"a negative dash counts as 0",
         layer_of("line", R"({"line-color": "red", "line-width": 4, "line-dasharray": [-1, 1, 1, 1]})"), across,
         {{2, 256, kNone}, {6, 256, kRed}, {10, 256, kNone}}},
        {"a miter limit of 1e6 strokes as a smaller one",
         layer_of("line", R"({"line-color": "red", "line-width": 10, "line-miter-limit": 1e6})"), bend,
         {{250, 178, kRed}, {250, 334, kRed}, {250, 256, kNone}}},
        {"a miter limit of 1e20 strokes as a smaller one",
         layer_of("line", R"({"line-color": "red", "line-width": 10, "line-miter-limit": 1e20})"), bend,
         {{250, 178, kRed}, {250, 334, kRed}, {250, 256, kNone}}},
        {"a line of one repeated point draws nothing",
         layer_of("line", R"({"line-color": "red", "line-width": 20})", R"({"line-cap": "round"})"),
         {line_of({{256, 256}, {256, 256}})}, {{256, 256, kNone}}},
        {"a circle of radius 0 with a stroke is a disc of the stroke's width",
         layer_of("circle", R"({"circle-color": "red", "circle-radius": 0, "circle-stroke-width": 10,
                               "circle-stroke-color": "blue"})"),
         centre, {{256, 256, kBlue}, {258, 253, kBlue}, {256, 263, kNone}}},
        {"a circle of negative radius draws nothing",
         layer_of("circle", R"({"circle-color": "red", "circle-radius": -5})"), centre, {{256, 256, kNone}}},
        {"a circle's stroke is drawn over its edge",
         layer_of("circle", R"({"circle-color": "red", "circle-radius": 20, "circle-stroke-width": 10,
                               "circle-stroke-color": "blue"})"),
         centre, {{256, 256, kRed}, {256, 236, kBlue}, {256, 226, kNone}}},
        {"a circle's stroke three times its radius covers its middle",
         layer_of("circle", R"({"circle-color": "red", "circle-radius": 5, "circle-stroke-width": 30,
                               "circle-stroke-color": "blue"})"),
         centre, {{256, 256, kBlue}, {264, 256, kBlue}, {256, 246, kBlue}, {256, 274, kBlue}, {256, 278, kNone}}},
        {"a transparent circle's stroke wider than its radius leaves no hole",
         layer_of("circle", R"({"circle-opacity": 0, "circle-radius": 3, "circle-stroke-width": 8,
                               "circle-stroke-color": "blue"})"),
         centre, {{256, 256, kBlue}, {257, 256, kBlue}, {256, 261, kBlue}, {256, 264, kNone}}},
        {"an empty tile layer draws nothing", layer_of("fill", R"({"fill-color": "red"})"), {}, {{250, 250, kNone}}},
        // The tiles are drawn at zoom 1: half way between stops at 0 and 2, or
        // 2 of 3 from -1 to 2.
        {"a colour with alpha is drawn unpremultiplied: 127 of 255 red at 127 of 255 alpha",
         layer_of("fill", R"x({"fill-color": "rgba(255, 0, 0, 0.5)"})x"), square_feature, {{250, 250, 0x7f7f0000}}},
        {"an hcl blend of red and blue is drawn as its worked value (0.96059, 0, 0.52588)",
         layer_of("fill", R"({"fill-color": ["interpolate-hcl", ["linear"], ["zoom"], 0, "red", 2, "blue"]})"),
         square_feature, {{250, 250, 0xfff40086}}},
        {"an exponential colour curve whose powers overflow is 1e300^-1 of the way to blue",
         layer_of("fill", R"({"fill-color": ["interpolate", ["exponential", 1e300], ["zoom"], -1, "red", 2, "blue"]})"),
         square_feature, {{250, 250, kRed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels pixels = draw_styled(c.layers, c.features);
        // Checked apart from the samples, because a case that expects nothing drawn would also
        // pass on a context that had failed.
        EXPECT_EQ(pixels.status, CAIRO_STATUS_SUCCESS) << cairo_status_to_string(pixels.status);
        EXPECT_EQ(pixels.at(1, 1), kGreen);
        for (const Sample& s : c.samples) {
            EXPECT_EQ(pixels.at(s.x, s.y), s.argb) << std::hex << "at " << std::dec << s.x << ", " << s.y;
        }
    }
}

// The same features stroked by cairo straight from their whole paths, in
// a range cairo can place.
Pixels draw_with_cairo(const std::vector<std::vector<TilePoint>>& parts, bool closed, double width,
                       const std::vector<double>& dashes) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    // The parts go into one path and one stroke. Cairo starts the dash pattern afresh at each
    // move_to, so a second part does not carry on the first one's pattern. A part needs at least
    // one point.
    for (const auto& part : parts) {
        cairo_move_to(cr, part[0].x, part[0].y);
        for (std::size_t i = 1; i < part.size(); ++i) cairo_line_to(cr, part[i].x, part[i].y);
        // Returns to the start with a line rather than cairo_close_path, so the start corner gets
        // two line ends instead of a join. The draw list ends its rings with a LineTo as well.
        if (closed) cairo_line_to(cr, part[0].x, part[0].y);
    }
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_set_line_width(cr, width);
    // The same limit as the layers below set. Cap and join keep cairo's defaults, butt and miter.
    cairo_set_miter_limit(cr, 2);
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    cairo_stroke(cr);
    // The same green square as draw_styled leaves, since the two surfaces are compared over their
    // whole area.
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 0, 4, 4);
    cairo_fill(cr);
    return pixels_of(surface, cr);
}

TEST_F(StyledLayerPixels, DashedLinesPastTheViewKeepTheirPattern) {
    struct Case {
        const char* name;
        GeomType type;
        std::vector<std::vector<TilePoint>> parts;
        // In multiples of the line width, whereas `dashes` holds the same list multiplied out: [2,
        // 1] at width 3 is 6, 3.
        const char* dasharray;
        double width;
        std::vector<double> dashes;  // in pixels
    };
    // The ends lie hundreds of thousands of pixels outside the view. In the list of odd length, 6,
    // 2, 2, cairo swaps on and off at the second pass, so it repeats after 20 px and not after 10.
    const Case cases[] = {
        {"a line from far left", GeomType::LineString, {{{-400003, 200}, {400000, 300}}}, "[2, 1]", 3, {6, 3}},
        {"a list of odd length", GeomType::LineString, {{{-300001, 250}, {300000, 260}}}, "[3, 1, 1]", 2, {6, 2, 2}},
        {"a bend in view between far ends", GeomType::LineString, {{{-200000, 100}, {250, 300}, {300000, 200000}}},
         "[1, 1]", 5, {5, 5}},
        {"two parts", GeomType::LineString, {{{-250000, 50}, {250000, 60}}, {{300, -250000}, {310, 250000}}}, "[2, 3]",
         2, {4, 6}},
        {"a polygon's outline", GeomType::Polygon,
         {{{-200000, 100}, {200000, 150}, {200000, 400}, {-200000, 350}}}, "[4, 2]", 3, {12, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels drawn = draw_styled(
            layer_of("line", std::string(R"({"line-color": "red", "line-miter-limit": 2, "line-width": )") +
                                 std::to_string(c.width) + R"(, "line-dasharray": )" + c.dasharray + "}"),
            {feature(c.type, c.parts)});
        // A polygon's reference path is closed by hand; a line's is left as it is.
        const Pixels whole = draw_with_cairo(c.parts, c.type == GeomType::Polygon, c.width, c.dashes);
        EXPECT_EQ(drawn.status, CAIRO_STATUS_SUCCESS);
        // The pieces' edges may cover an edge pixel a little otherwise than
        // the whole path's; a dash out of place differs by whole pixels.
        int worst = 0;
        // Counts the reference's pixels that are not fully clear, so that two empty surfaces
        // cannot pass as equal. The green square accounts for just 16 of the 500 needed.
        std::size_t lit = 0;
        for (std::size_t i = 0; i < whole.argb.size(); ++i) {
            if (whole.argb[i] >> 24 != 0) ++lit;
            for (int shift = 0; shift < 32; shift += 8) {
                // The channels are turned into int before subtracting, as an unsigned difference
                // would wrap around. The largest difference over the surface is kept.
                worst = std::max(worst, std::abs(int((drawn.argb[i] >> shift) & 0xFF) - int((whole.argb[i] >> shift) & 0xFF)));
            }
        }
        EXPECT_GT(lit, 500u);
        // Eight steps of 255 leave room for edge coverage, while a misplaced dash would give
        // differences near 255.
        EXPECT_LE(worst, 8);
    }

    // Reaching 1e7 px, past what cairo can place, the dashes in view still
    // fall where they would: 4 px on from every multiple of 8 from the start.
    const Pixels far = draw_styled(
        layer_of("line", R"({"line-color": "red", "line-width": 4, "line-dasharray": [1, 1]})"),
        {line_of({{-10000000, 256}, {10000000, 256}})});
    EXPECT_EQ(far.status, CAIRO_STATUS_SUCCESS);
    // At width 4 the dashes are 4 on and 4 off, a period of 8. The start, -10000000, is a multiple
    // of 8, so in view the dashes begin at multiples of 8: x + 1 falls in a dash and x + 5 in the
    // gap after it.
    for (int x : {8, 128, 256, 496}) {
        EXPECT_EQ(far.at(x + 1, 256), kRed) << x;
        EXPECT_EQ(far.at(x + 5, 256), kNone) << x;
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
