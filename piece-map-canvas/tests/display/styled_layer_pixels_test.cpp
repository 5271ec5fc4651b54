// Styled layers drawn through the backend's player onto an image surface:
// the pixels a style's edge values give (opacities past 1 or NaN, widths of
// 0, NaN and below, dash lists cairo refuses, circles of no size) and
// cairo's state after each drawing.

#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "render_support.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace vesk_piece_map_canvas {
namespace {

using namespace render_testing;

constexpr int kSize = 512;
constexpr std::uint32_t kNone = 0x00000000;
constexpr std::uint32_t kRed = 0xffff0000;
constexpr std::uint32_t kBlue = 0xff0000ff;
constexpr std::uint32_t kGreen = 0xff00ff00;

struct Pixels {
    std::vector<std::uint32_t> argb;
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * kSize + x]; }
};

Pixels pixels_of(cairo_surface_t* surface, cairo_t* cr) {
    Pixels out;
    out.status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    out.argb.resize(static_cast<std::size_t>(kSize) * kSize);
    for (int y = 0; y < kSize; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::copy(row, row + kSize, out.argb.begin() + static_cast<std::ptrdiff_t>(y) * kSize);
    }
    cairo_surface_destroy(surface);
    return out;
}

// The layers (JSON text of the array, over the tile layer "a") drawn over
// `features`, then a green square at 0, 0 - 4, 4 that shows whether the
// context still draws.
Pixels draw_styled(const std::string& layers, std::vector<TileFeature> features) {
    std::vector<DrawCommand> list;
    draw_layers(context_of(style(layers), {group_at(tile({layer("a", std::move(features))}))}), list);
    const auto stream = picture_stream(list);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    vesk_toolkit_gtk::play_draw_commands(cr, stream, 1.0, nullptr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 0, 4, 4);
    cairo_fill(cr);
    return pixels_of(surface, cr);
}

std::string layer_of(const char* type, const std::string& paint, const std::string& layout = "{}") {
    return std::string(R"([{"id": "x", "type": ")") + type + R"(", "source": "s", "source-layer": "a", "paint": )" +
           paint + R"(, "layout": )" + layout + "}]";
}

TileFeature line_of(std::vector<TilePoint> points) { return feature(GeomType::LineString, {std::move(points)}); }

class StyledLayerPixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }
};

TEST_F(StyledLayerPixels, EdgeValuesDrawAsTheirStylesSay) {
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
    const std::vector<TileFeature> square_feature{square(100, 100, 300)};
    const std::vector<TileFeature> across{line_of({{0, 256}, {512, 256}})};
    const std::vector<TileFeature> centre{point(256, 256)};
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
        {"an empty tile layer draws nothing", layer_of("fill", R"({"fill-color": "red"})"), {}, {{250, 250, kNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels pixels = draw_styled(c.layers, c.features);
        EXPECT_EQ(pixels.status, CAIRO_STATUS_SUCCESS) << cairo_status_to_string(pixels.status);
        EXPECT_EQ(pixels.at(1, 1), kGreen);
        for (const Sample& s : c.samples) {
            EXPECT_EQ(pixels.at(s.x, s.y), s.argb) << std::hex << "at " << std::dec << s.x << ", " << s.y;
        }
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
