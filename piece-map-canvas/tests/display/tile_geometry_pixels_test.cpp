// Tiles written as producers write them, decoded and drawn through the
// backend's player: holes, rings of either winding, several outer rings,
// rings left open or closed twice, extents other than 4096, and geometry
// reaching far past the tile.

#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "map_data_support.h"
#include "render_support.h"
#include "vesk/piece_map_canvas/mvt/vector_tile.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::Bytes;
using map_data_testing::command;
using map_data_testing::Proto;
using map_data_testing::zigzag;
using namespace render_testing;

// Both the size of the surface and the size the tile is drawn at, so a tile unit measures 512 /
// extent pixels.
constexpr int kSize = 512;
constexpr std::uint32_t kNone = 0x00000000;
constexpr std::uint32_t kRed = 0xffff0000;

using Ring = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A ring in absolute tile units; `closes` ClosePath commands follow it.
struct RingSpec {
    // Must hold at least one point, as words_of reads the first without checking.
    Ring points;
    // 0 leaves the ring open, which lines need too; 2 writes the command twice in a row.
    int closes = 1;
};

// The geometry words of `rings`, each a MoveTo of its first point, one
// LineTo of the rest, and its ClosePaths.
std::vector<std::uint32_t> words_of(const std::vector<RingSpec>& rings) {
    std::vector<std::uint32_t> out;
    // The cursor carries over from ring to ring, because vector tile coordinates are relative to
    // the last point written and ClosePath does not move it. Resetting it for each ring would
    // displace the second ring and those after it.
    std::int64_t x = 0, y = 0;
    // Writes the step from the cursor to `p` and moves the cursor there. After 400, 400 the point
    // 3600, 400 is written as 3200, 0. The step has to fit 32 bits: from -2^29 to 2^29 it is 2^30,
    // which does.
    auto delta = [&](const std::pair<std::int64_t, std::int64_t>& p) {
        out.push_back(zigzag(static_cast<std::int32_t>(p.first - x)));
        out.push_back(zigzag(static_cast<std::int32_t>(p.second - y)));
        x = p.first;
        y = p.second;
    };
    for (const RingSpec& ring : rings) {
        // The first argument is the command (1 MoveTo, 2 LineTo, 7 ClosePath) and the second its
        // repeat count.
        out.push_back(command(1, 1));
        delta(ring.points[0]);
        // A ring of one point gets no LineTo at all, rather than one with a count of 0.
        if (ring.points.size() > 1) {
            out.push_back(command(2, static_cast<std::uint32_t>(ring.points.size() - 1)));
            for (std::size_t i = 1; i < ring.points.size(); ++i) delta(ring.points[i]);
        }
        // Separate commands of count 1, so a ring closed twice really holds two ClosePath words.
        for (int i = 0; i < ring.closes; ++i) out.push_back(command(7, 1));
    }
    return out;
}

// One tile of layer "a" (version 2) with one feature of `type`.
Bytes tile_bytes(GeomType type, const std::vector<RingSpec>& rings, std::uint32_t extent) {
    Proto feature;
    // The geometry is written as a packed list, in the absolute-to-relative form words_of gives.
    feature.uint(3, static_cast<std::uint32_t>(type)).packed(4, words_of(rings));
    Proto layer;
    layer.text(1, "a").message(2, feature).uint(5, extent).uint(15, 2);
    // Messages are built from the inside out, since a message's length precedes its bytes:
    // feature, then layer, then tile.
    return Proto().message(3, layer).data();
}

struct Pixels {
    std::vector<std::uint32_t> argb;
    std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * kSize + x]; }
};

// The tile decoded and drawn by `layers` at 512 px over a 512 px view.
Pixels draw(const std::string& layers, const Bytes& bytes) {
    // A tile that fails to decode is recorded as a failure, and the drawing goes on with no
    // layers. The error is not dereferenced as a value, and samples that expect red then fail as
    // well.
    auto decoded = decode_vector_tile(bytes);
    EXPECT_TRUE(decoded) << decoded.error().to_text();
    std::vector<TileLayer> tile_layers;
    if (decoded) tile_layers = std::move(*decoded);
    std::vector<DrawCommand> list;
    draw_layers(context_of(style(layers), {group_at(tile(std::move(tile_layers)))}), list);
    const auto stream = picture_stream(list);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    vesk_toolkit_gtk::play_draw_commands(cr, stream, 1.0, nullptr);
    // Read while the context still exists; it is destroyed on the next line.
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Pixels out;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSize; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        // Rows are appended without the padding that the stride may include, giving the packed
        // layout at() indexes.
        out.argb.insert(out.argb.end(), row, row + kSize);
    }
    cairo_surface_destroy(surface);
    return out;
}

const std::string kFill =
    R"([{"id": "x", "type": "fill", "source": "s", "source-layer": "a", "paint": {"fill-color": "red"}}])";
// A width of 6 covers 3 px to either side of the geometry.
const std::string kLine = R"([{"id": "x", "type": "line", "source": "s", "source-layer": "a",
                               "paint": {"line-color": "red", "line-width": 6}}])";

// A square ring from (x0, y0) to (x1, y1), clockwise on screen or not.
Ring square_ring(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, bool clockwise = true) {
    // The y axis points down, so going right along the top and then down the right side is
    // clockwise on screen. The first point is not repeated; closing is left to RingSpec.
    Ring ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (!clockwise) ring = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    return ring;
}

struct Sample {
    int x, y;
    std::uint32_t argb;
};

struct Case {
    const char* name;
    GeomType type;
    std::vector<RingSpec> rings;
    // Tile units along one side of the tile; the ring points are written in these units, the
    // samples in pixels.
    std::uint32_t extent;
    std::vector<Sample> samples;
};

// Takes one case through the whole route, from encoding through decoding and drawing to the
// samples. The trace lasts until the function returns, so failures within it name the case.
void check(const std::string& layers, const Case& c) {
    SCOPED_TRACE(c.name);
    const Pixels pixels = draw(layers, tile_bytes(c.type, c.rings, c.extent));
    for (const Sample& s : c.samples) {
        EXPECT_EQ(pixels.at(s.x, s.y), s.argb) << std::hex << "at " << std::dec << s.x << ", " << s.y;
    }
}

class TileGeometryPixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }
};

TEST_F(TileGeometryPixels, PolygonsFillWhatTheirRingsEnclose) {
    // Extent 4096 on 512 px: 8 units a pixel. An outer ring 50..450 px with
    // a hole 200..300 px.
    const Ring outer = square_ring(400, 400, 3600, 3600);
    // Wound against the outer ring. The winding is what tells a hole from the start of another
    // polygon.
    const Ring hole = square_ring(1600, 1600, 2400, 2400, false);
    // Both rings are turned round together, so they still oppose each other although neither has
    // its usual direction.
    const Ring outer_reversed = square_ring(400, 400, 3600, 3600, false);
    const Ring hole_reversed = square_ring(1600, 1600, 2400, 2400);
    // In order: in the band between outer ring and hole, inside the hole, and outside before and
    // after the ring. The other extents reuse these samples since their rings scale to the same
    // pixels: 25 of 256 and 800 of 8192 are both 50 px.
    const std::vector<Sample> holed{{100, 100, kRed}, {250, 250, kNone}, {20, 20, kNone}, {460, 460, kNone}};
    // In the island case the outer ring spans 50 to 350 px, its hole 100 to 300, the island 175 to
    // 225 and the second polygon 400 to 475. Hence 125 is clear, 200 and 425 are red, and 375 lies
    // between the polygons. The short rings enclose no area, their three points all lying on one
    // row.
    const Case cases[] = {
        {"a hole wound against its outer ring", GeomType::Polygon, {{outer}, {hole}}, 4096, holed},
        {"both windings reversed", GeomType::Polygon, {{outer_reversed}, {hole_reversed}}, 4096, holed},
        {"rings left open", GeomType::Polygon, {{outer, 0}, {hole, 0}}, 4096, holed},
        {"rings closed twice and by their last point", GeomType::Polygon,
         {{Ring{{400, 400}, {3600, 400}, {3600, 3600}, {400, 3600}, {400, 400}}, 2}, {hole, 2}}, 4096, holed},
        {"an island in the hole and a second polygon", GeomType::Polygon,
         {{square_ring(400, 400, 2800, 2800)},
          {square_ring(800, 800, 2400, 2400, false)},
          {square_ring(1400, 1400, 1800, 1800)},
          {square_ring(3200, 3200, 3800, 3800)}},
         4096,
         {{70, 70, kRed}, {125, 125, kNone}, {200, 200, kRed}, {425, 425, kRed}, {375, 375, kNone}}},
        {"rings of one, two and three points beside a square", GeomType::Polygon,
         {{Ring{{100, 100}}}, {Ring{{200, 200}, {3000, 200}}}, {Ring{{200, 3800}, {3800, 3800}, {2000, 3800}}},
          {square_ring(1600, 1600, 2400, 2400)}},
         4096, {{250, 250, kRed}, {100, 25, kNone}, {300, 475, kNone}}},
        {"extent 256", GeomType::Polygon, {{square_ring(25, 25, 225, 225)}, {square_ring(100, 100, 150, 150, false)}},
         256, holed},
        {"extent 512", GeomType::Polygon, {{square_ring(50, 50, 450, 450)}, {square_ring(200, 200, 300, 300, false)}},
         512, holed},
        {"extent 8192", GeomType::Polygon,
         {{square_ring(800, 800, 7200, 7200)}, {square_ring(3200, 3200, 4800, 4800, false)}}, 8192, holed},
        {"extent 1, the ring on the tile's edges", GeomType::Polygon, {{square_ring(0, 0, 1, 1)}}, 1,
         {{0, 0, kRed}, {256, 256, kRed}, {511, 511, kRed}}},
    };
    for (const Case& c : cases) check(kFill, c);
}

TEST_F(TileGeometryPixels, GeometryReachingFarPastTheTileDrawsInView) {
    // 2^29 units are 6.7e7 px, far past the 8e6 px that cairo can place:
    // what such geometry shows in view is drawn all the same.
    const std::int64_t far = std::int64_t{1} << 29;
    // In pixels the triangle has corners 0, 256 and 0, 512 and one about 6.7e7 to the right. Over
    // 512 px its lower edge hardly rises, so in view it fills practically the whole lower half.
    const Case fills[] = {
        {"a polygon over the tile", GeomType::Polygon, {{square_ring(-far, -far, far, far)}}, 4096,
         {{0, 0, kRed}, {256, 256, kRed}, {511, 511, kRed}}},
        {"with a hole in view", GeomType::Polygon,
         {{square_ring(-far, -far, far, far)}, {square_ring(1600, 1600, 2400, 2400, false)}}, 4096,
         {{100, 100, kRed}, {250, 250, kNone}, {400, 400, kRed}}},
        {"a triangle with one far corner", GeomType::Polygon,
         {{Ring{{0, 2048}, {far, 2048}, {0, 4096}}}}, 4096, {{256, 400, kRed}, {500, 300, kRed}, {256, 100, kNone}}},
        {"reaching far in both windings", GeomType::Polygon, {{square_ring(-far, -far, far, far, false)}}, 4096,
         {{256, 256, kRed}}},
    };
    for (const Case& c : fills) check(kFill, c);
    // The two lines have 0 closes. The outline's sides fall at 800 / 8 = 100 and 3200 / 8 = 400
    // px, while its top and bottom are far out of view, so the middle stays clear.
    const Case lines[] = {
        {"a line across", GeomType::LineString, {{Ring{{-far, 2048}, {far, 2048}}, 0}}, 4096,
         {{10, 256, kRed}, {256, 256, kRed}, {500, 256, kRed}, {256, 240, kNone}}},
        {"a line from far off to the middle", GeomType::LineString, {{Ring{{2048, -far}, {2048, 2048}}, 0}}, 4096,
         {{256, 10, kRed}, {256, 250, kRed}, {256, 300, kNone}}},
        {"a polygon's outline", GeomType::Polygon, {{square_ring(800, -far, 3200, far)}}, 4096,
         {{100, 256, kRed}, {400, 256, kRed}, {256, 256, kNone}}},
    };
    for (const Case& c : lines) check(kLine, c);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
