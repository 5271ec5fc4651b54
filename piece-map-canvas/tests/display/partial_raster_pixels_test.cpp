// Tile rasters drawn a part at a time: a raster of the cells a frame
// showed, extended as later frames show more, has the pixels of the same
// tile rasterized whole, over what it covers. Drawn by the backend's
// raster export (cairo) from the bundled world's style and tiles.

#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/async/local_executor.h"
#include "vesk/part_http/simulation/simulation.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/vector_source.h"
#include "vesk/toolkit_gtk/shell/draw_export.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace vesk_piece_map_canvas {
namespace {

// Ids far above those a view hands out.
constexpr std::uint64_t kWholeId = 1ull << 41;
constexpr std::uint64_t kPartId = kWholeId + 1;

struct World {
    std::shared_ptr<const Style> style;
    std::shared_ptr<const DecodedTile> tile;
};

World load_tile(TileId id) {
    World world;
    std::ifstream in(bundled_map_folder(VESK_SOURCE_DIR) / "style.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = parse_style(nlohmann::json::parse(text.str()));
    if (!parsed) return world;
    world.style = std::make_shared<const Style>(std::move(parsed).value());
    auto simulation = vesk_part_http::Simulation::create(std::make_shared<vesk_part_http::TimerSimClock>());
    simulation->add_route(bundled_map_route(bundled_map_folder(VESK_SOURCE_DIR)));
    vesk_part_http::ClientConfig config;
    config.backend = std::make_shared<vesk_part_http::SimulatedBackend>(simulation);
    auto client = vesk_part_http::HttpClient::build(std::move(config));
    vesk_async::LocalExecutor executor;
    auto opened = executor.block_on(open_source(client, world.style->sources.at("world")));
    if (!opened) return world;
    auto fetched = executor.block_on((*opened)->fetch_tile(id));
    if (!fetched || !*fetched) return world;
    auto decoded = tile_decode_job({std::move(**fetched), "world", world.style, id});
    if (decoded) world.tile = *decoded;
    return world;
}

// Rasterizes `job` at 2x under `image_id`; false when the export failed.
bool rasterize(const World& world, const RasterJob& job, std::uint64_t image_id) {
    const Picture picture = record_raster_job(world.style, job, nullptr);
    const auto stream = picture_stream(picture.commands);
    return std::holds_alternative<vesk_core::ImageInfo>(
        vesk_toolkit_gtk::render_raster(image_id, &stream, picture.width, picture.height, 2.0));
}

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

Pixels pixels_of(std::uint64_t image_id) {
    Pixels out;
    cairo_surface_t* surface = vesk_toolkit_gtk::image_surface_by_id(image_id);
    if (surface == nullptr) return out;
    cairo_surface_flush(surface);
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    out.argb.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) std::memcpy(&out.argb[std::size_t(y) * out.width], data + y * stride, out.width * 4);
    cairo_surface_destroy(surface);
    return out;
}

class PartialRasterPixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }
};

TEST_F(PartialRasterPixels, ExtendingARasterFrameByFrameGivesTheWholeTilesPixels) {
    // Europe at level 2: coasts, borders and place circles cross every cell.
    const TileId id{2, 2, 1};
    const World world = load_tile(id);
    ASSERT_TRUE(world.style && world.tile);
    const std::vector<ServingTile> sources{{"world", world.tile}};
    ASSERT_TRUE(rasterize(world, RasterJob{id, sources}, kWholeId));
    const Pixels whole = pixels_of(kWholeId);
    ASSERT_EQ(whole.width, 1024);

    // What successive frames show of the tile, in tile units (whole cells).
    struct Case {
        const char* name;
        std::vector<ScreenRect> shown;
    };
    const Case cases[] = {
        {"the middle only", {{128, 128, 256, 256}}},
        {"a pan east then south", {{128, 128, 256, 256}, {256, 128, 256, 256}, {256, 320, 256, 192}}},
        {"a pan west and north past the corner", {{192, 192, 320, 320}, {0, 0, 256, 256}}},
        {"a strip growing on both sides", {{192, 0, 64, 512}, {128, 0, 64, 512}, {256, 0, 256, 512}}},
        {"zooming out to the whole tile", {{192, 192, 128, 128}, {0, 0, 512, 512}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<vesk_core::ImageHandle> held;
        ScreenRect covered;
        std::uint64_t image_id = kPartId;
        for (const ScreenRect& shown : c.shown) {
            RasterJob job{id, sources, shown};
            if (held) {
                job.area = area_union(covered, shown);
                job.base = held;
                job.base_area = covered;
            }
            image_id += 1;
            ASSERT_TRUE(rasterize(world, job, image_id));
            const Pixels part = pixels_of(image_id);
            covered = job.area;
            held = vesk_core::ImageHandle(image_id, vesk_core::ImageInfo{std::uint32_t(part.width),
                                                                         std::uint32_t(part.height), 2.0, 0, true});
            ASSERT_EQ(part.width, covered.width * 2);
            ASSERT_EQ(part.height, covered.height * 2);
            // The pixels over the part: the same but for the coverage of an
            // edge pixel here and there (the part's coordinates are the
            // whole tile's less a whole number of units, which can round
            // the other way in the last place).
            int worst = 0;
            std::size_t off = 0;
            const int left = static_cast<int>(covered.x * 2);
            const int top = static_cast<int>(covered.y * 2);
            for (int y = 0; y < part.height; ++y) {
                for (int x = 0; x < part.width; ++x) {
                    const std::uint32_t a = part.argb[std::size_t(y) * part.width + x];
                    const std::uint32_t b = whole.argb[std::size_t(y + top) * whole.width + x + left];
                    int delta = 0;
                    for (int shift = 0; shift < 32; shift += 8)
                        delta = std::max(delta, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
                    worst = std::max(worst, delta);
                    if (delta != 0) ++off;
                }
            }
            EXPECT_LE(worst, 8) << off << " pixels differ in the part " << covered.x << ", " << covered.y << ", " << covered.width
                                << " x " << covered.height;
            EXPECT_LE(off, part.argb.size() / 1000);
        }
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
