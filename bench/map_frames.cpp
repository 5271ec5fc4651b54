// Map frames: recording and rasterizing a tile, the steady frame, and the
// map window on screen. The program runs itself under
// testing/with-display-bus (a private display and bus, cairo renderer).
//
// - BM_RecordRasterDense records the densest level-5 tile of the bundled
//   map (record_tile, the raster task's pass without symbols), encodes the
//   picture into the command stream as the raster task does
//   (picture_stream) and rasterizes it at 2x (a 1024 x 1024
//   bitmap) through the shell's player into the backend's image table, as
//   a raster task does. Its peer, BM_CairoDirectDense, draws the same
//   tile straight with cairo into a 1024 x 1024 surface in the same run,
//   with the style's paint: water, land filled and outlined, dashed
//   borders, place circles; the goal is at most 1.5 times its time.
//   BM_RecordTileDense is the recording and encoding alone.
// - BM_FrameVesk / BM_FrameCairo: a whole 1280 x 800 frame at zoom 0, 2
//   and 4 from nothing cached (every tile rasterized, the labels placed and
//   rasterized, the frame composed at 2x) against cairo and Pango drawing
//   the same features and labels straight into 2560 x 1600 (comment at the
//   benchmarks). Goal: at most 1.5 times the peer's time.
// - BM_SteadyFrame paints a 1280 x 800 frame of the bundled style whose
//   tiles, rasters and label bitmap are all current (a mock toolkit: the
//   frame's own cost). No peer exists; the budget is 0.2 ms.
// - map_window / bare_window: fresh children of the map's display-test
//   helper, timed from spawn to the first frame of a 1024 x 768 window
//   (the map piece over the bundled map, against a bare libadwaita window
//   holding an empty drawing area), with their resident memory then. Goal:
//   at most 1.3 times the bare window's time and 40 MiB more.
// - world_idle: in a fresh child, the time from the map window's first
//   frame until the world at zoom 1 is idle (Ready, no tile load, every
//   raster and the label bitmap current). Goal: 1 s.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <tuple>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include "child_line.h"
#include "display_bus.h"
#include "map_bench_tiles.h"
#include "median.h"
#include "ratio_reporter.h"
#include "vesk/async/local_executor.h"
#include "vesk/core/core_state.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/part_http/simulation/simulation.h"
#include "vesk/piece_map/map_state.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/piece_map_canvas/render/tile_groups.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/vector_source.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/spec/draw_commands.h"
#include "vesk/toolkit_gtk/shell/draw_export.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace {

using namespace vesk_piece_map_canvas;

using vesk_bench::bundled_style;
using vesk_bench::bundled_style_text;
using vesk_bench::dense;
using vesk_bench::DenseTile;
using vesk_bench::feature_count;

void BM_RecordTileDense(benchmark::State& state) {
    const DenseTile& d = dense();
    const std::vector<ServingTile> inputs{{"world", d.tile}};
    std::size_t ops = 0;
    for (auto _ : state) {
        Picture picture = record_tile(d.style, d.tile->tile(), inputs, nullptr, d.tile->tile().z);
        ops = picture.commands.size();
        auto stream = picture_stream(picture.commands);
        benchmark::DoNotOptimize(stream);
    }
    state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_RecordTileDense)->Unit(benchmark::kMicrosecond);

// An image id far above those a view hands out; each iteration replaces
// the previous bitmap under it.
constexpr std::uint64_t kBenchRaster = 1ull << 40;

void BM_RecordRasterDense(benchmark::State& state) {
    const DenseTile& d = dense();
    const std::vector<ServingTile> inputs{{"world", d.tile}};
    for (auto _ : state) {
        Picture picture = record_tile(d.style, d.tile->tile(), inputs, nullptr, d.tile->tile().z);
        const auto stream = picture_stream(picture.commands);
        const vesk_core::RasterOutcome outcome =
            vesk_toolkit_gtk::render_raster(kBenchRaster, &stream, picture.width, picture.height, 2.0);
        if (!std::holds_alternative<vesk_core::ImageInfo>(outcome)) {
            state.SkipWithError("the raster failed");
            return;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_RecordRasterDense)->Unit(benchmark::kMicrosecond);

// The bundled style's paint, as a program drawing the map with cairo alone
// would write it down: the water behind everything, land filled and
// outlined, dashed borders and the place circles (the labels are the label
// bitmap's, drawn by the frame peer below). check_peer_style() holds these
// to the style file, so the peer cannot drift from what the style draws.
struct PeerPaint {
    double r, g, b;
};
PeerPaint hex(const char* text) {
    unsigned value = 0;
    std::sscanf(text + 1, "%6x", &value);
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0};
}
const PeerPaint kWater = hex("#a9cbe0");
const PeerPaint kLand = hex("#f3efe4");
const PeerPaint kLandOutline = hex("#c9c2ad");
const PeerPaint kBorder = hex("#9a8f9e");
const PeerPaint kPlace = hex("#5b4a6b");
const PeerPaint kLabel = hex("#3b3040");
constexpr double kLabelHalo = 1.5;

// The style's border width: linear from 0.5 at zoom 0 to 1.6 at zoom 5.
double border_width(double zoom) { return 0.5 + (std::clamp(zoom, 0.0, 5.0) / 5.0) * 1.1; }
double place_radius(const TileFeature& feature) {
    const ExprValue* rank = feature.properties.get("rank");
    const double value = rank != nullptr && rank->is_number() ? rank->as_number() : 0;
    return value == 1 ? 4 : value == 2 ? 3 : 2.5;
}

bool check_peer_style() {
    const nlohmann::json style = nlohmann::json::parse(bundled_style_text());
    const std::string expected =
        R"([{"id":"water","paint":{"background-color":"#a9cbe0"}},{"id":"land","paint":{"fill-color":"#f3efe4",)"
        R"("fill-outline-color":"#c9c2ad"}},{"id":"borders","paint":{"line-color":"#9a8f9e","line-dasharray":[3,2],)"
        R"("line-width":["interpolate",["linear"],["zoom"],0,0.5,5,1.6]}},{"id":"places","paint":{"circle-color":)"
        R"("#5b4a6b","circle-radius":["match",["get","rank"],1,4,2,3,2.5],"circle-stroke-color":"#ffffff",)"
        R"("circle-stroke-width":1}},{"id":"place-labels","paint":{"text-color":"#3b3040","text-halo-color":)"
        R"("#ffffff","text-halo-width":1.5}}])";
    nlohmann::json seen = nlohmann::json::array();
    for (const auto& layer : style["layers"]) seen.push_back({{"id", layer["id"]}, {"paint", layer["paint"]}});
    return seen.dump() == expected;
}

// One decoded tile's land, borders and places in style order, the tile's
// top-left corner at (x, y), `size` units across.
void peer_draw_tile(cairo_t* cr, const DecodedTile& tile, double x, double y, double size, double zoom) {
    const auto layer_named = [&](std::string_view name) -> const TileLayer* {
        for (const TileLayer& layer : tile.layers())
            if (layer.name == name) return &layer;
        return nullptr;
    };
    const auto trace = [&](const TileFeature& feature, double scale, bool close) {
        cairo_new_path(cr);
        for (std::size_t part = 0; part < feature.part_count(); ++part) {
            const std::span<const TilePoint> points = feature.part(part);
            if (points.empty()) continue;
            cairo_move_to(cr, x + points[0].x * scale, y + points[0].y * scale);
            for (std::size_t i = 1; i < points.size(); ++i)
                cairo_line_to(cr, x + points[i].x * scale, y + points[i].y * scale);
            if (close) cairo_close_path(cr);
        }
    };
    if (const TileLayer* land = layer_named("land")) {
        const double scale = size / land->extent;
        cairo_set_line_width(cr, 1);
        for (const TileFeature& feature : land->features) {
            if (feature.type() != GeomType::Polygon) continue;
            trace(feature, scale, true);
            cairo_set_source_rgb(cr, kLand.r, kLand.g, kLand.b);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, kLandOutline.r, kLandOutline.g, kLandOutline.b);
            cairo_stroke(cr);
        }
    }
    if (const TileLayer* borders = layer_named("borders")) {
        const double scale = size / borders->extent;
        const double width = border_width(zoom);
        const double dashes[] = {3 * width, 2 * width};
        cairo_set_line_width(cr, width);
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_set_source_rgb(cr, kBorder.r, kBorder.g, kBorder.b);
        for (const TileFeature& feature : borders->features) {
            if (feature.type() == GeomType::Point) continue;
            trace(feature, scale, feature.type() == GeomType::Polygon);
            cairo_stroke(cr);
        }
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    if (const TileLayer* places = layer_named("places")) {
        const double scale = size / places->extent;
        cairo_set_line_width(cr, 1);
        for (const TileFeature& feature : places->features) {
            const double r = place_radius(feature);
            for (const TilePoint& p : feature.points) {
                cairo_new_path(cr);
                cairo_arc(cr, x + p.x * scale, y + p.y * scale, r, 0, 2 * M_PI);
                cairo_set_source_rgb(cr, kPlace.r, kPlace.g, kPlace.b);
                cairo_fill_preserve(cr);
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_stroke(cr);
            }
        }
    }
}

void BM_CairoDirectDense(benchmark::State& state) {
    if (!check_peer_style()) {
        state.SkipWithError("the bundled style no longer paints what the peer draws");
        return;
    }
    const DenseTile& d = dense();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 1024);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, kWater.r, kWater.g, kWater.b);
        cairo_paint(cr);
        peer_draw_tile(cr, *d.tile, 0, 0, 512, d.tile->tile().z);
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["features"] = static_cast<double>(feature_count(*d.tile));
}
BENCHMARK(BM_CairoDirectDense)->Unit(benchmark::kMicrosecond);

// A whole 1280 x 800 frame of the bundled world at zoom 0, 2 or 4, from
// nothing cached: every tile of the frame recorded and rasterized at 2x
// over the cells of it the frame shows,
// the labels placed (by the estimating measurer, so no toolkit is needed)
// and rasterized at 2x, then the frame composed from those images at 2x
// through the player, as the map view does over a cold cache. Its peer,
// BM_FrameCairo, draws the same frame straight into a 2560 x 1600 surface:
// every tile's features with the style's paint, then the labels the
// placement chose, each line laid out once with Pango and shown with the
// style's halo. The peer does no placement, so the ratio is if anything
// the project's disadvantage.
struct WorldFrame {
    Camera camera;
    std::vector<TileGroup> groups;
    std::vector<std::shared_ptr<const DecodedTile>> tiles;  // one per distinct tile
    struct Label {
        std::string text;
        double x, y, size;
    };
    std::vector<Label> labels;
};

// The labels the view draws over a frame: the symbol pass of its style over
// the frame's tile groups.
std::vector<DrawCommand> frame_labels(const DenseTile& d, const WorldFrame& frame) {
    RenderContext context;
    context.style = d.style;
    context.camera = frame.camera;
    context.groups = frame.groups;
    context.measurer = estimating_measurer();
    context.pass = RenderPass::SymbolsOnly;
    std::vector<DrawCommand> labels;
    (void)draw_layers(context, labels);
    return labels;
}

const WorldFrame& world_frame(int zoom) {
    static std::map<int, WorldFrame> frames;
    if (auto it = frames.find(zoom); it != frames.end()) return it->second;
    const DenseTile& d = dense();
    WorldFrame frame;
    frame.camera = frame_camera({10, 45}, zoom, 0, 1280, 800);
    std::map<std::tuple<int, int, int>, std::shared_ptr<const DecodedTile>> decoded;
    vesk_async::LocalExecutor executor;
    const auto lookup = [&](TileId id) -> std::shared_ptr<const DecodedTile> {
        const auto key = std::make_tuple(int(id.z), int(id.x), int(id.y));
        if (auto it = decoded.find(key); it != decoded.end()) return it->second;
        auto fetched = executor.block_on(d.source->fetch_tile(id));
        std::shared_ptr<const DecodedTile> tile;
        if (fetched && *fetched) {
            auto result = tile_decode_job({std::move(**fetched), "world", d.style, id});
            if (result) tile = *result;
        }
        decoded[key] = tile;
        if (tile) frame.tiles.push_back(tile);
        return tile;
    };
    frame.groups = select_tile_groups(frame.camera, "world", covering_tiles(frame.camera, zoom), lookup);
    std::vector<DrawCommand> picture = frame_labels(d, frame);
    // Each label's fill line sits where its transform puts it; the halo
    // copies around it are the peer's to draw.
    std::vector<std::pair<double, double>> origins{{0, 0}};
    for (const DrawCommand& command : picture) {
        if (std::holds_alternative<vesk_spec::Save>(command)) {
            origins.push_back(origins.back());
        } else if (std::holds_alternative<vesk_spec::Restore>(command)) {
            if (origins.size() > 1) origins.pop_back();
        } else if (const auto* t = std::get_if<vesk_spec::Transform>(&command)) {
            origins.back().first += t->x0;
            origins.back().second += t->y0;
        } else if (const auto* text = std::get_if<vesk_spec::Text>(&command)) {
            const bool halo = text->color.r == 1 && text->color.g == 1 && text->color.b == 1;
            if (!halo)
                frame.labels.push_back({text->text, origins.back().first + text->x, origins.back().second + text->y,
                                        text->size});
        }
    }
    return frames.emplace(zoom, std::move(frame)).first->second;
}

std::uint64_t tile_image_id(const DecodedTile& tile) {
    const TileId id = tile.tile();
    return kBenchRaster + 1 + (std::uint64_t(id.z) << 32 | std::uint64_t(id.x) << 16 | id.y);
}

void BM_FrameVesk(benchmark::State& state) {
    const DenseTile& d = dense();
    const WorldFrame& frame = world_frame(static_cast<int>(state.range(0)));
    const std::uint64_t label_image = kBenchRaster - 1;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2560, 1600);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    // As the view does from cold: each tile rasterized over the part of it
    // the frame shows (over all its copies round the world).
    std::map<std::uint64_t, ScreenRect> areas;
    for (const TileGroup& group : frame.groups) {
        const ScreenRect shown = shown_tile_area(ImageRect{group.origin_x, group.origin_y, group.scale_x, group.scale_y},
                                                 frame.camera.width, frame.camera.height, 0);
        auto [it, fresh] = areas.emplace(tile_image_id(*group.tile), shown);
        if (!fresh) it->second = area_union(it->second, shown);
    }
    // Each part's time, summed over the iterations, and the records of the
    // composed frame the player passed over (the ground under the tiles).
    using Clock = std::chrono::steady_clock;
    Clock::duration tiles_time{}, labels_time{}, compose_time{};
    std::size_t passed_over = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (const auto& tile : frame.tiles) {
            const std::vector<ServingTile> inputs{{"world", tile}};
            Picture picture =
                record_tile(d.style, tile->tile(), inputs, nullptr, tile->tile().z, areas.at(tile_image_id(*tile)));
            const auto stream = picture_stream(picture.commands);
            const vesk_core::RasterOutcome outcome = vesk_toolkit_gtk::render_raster(
                tile_image_id(*tile), &stream, picture.width, picture.height, 2.0);
            if (!std::holds_alternative<vesk_core::ImageInfo>(outcome)) {
                state.SkipWithError("a tile raster failed");
                return;
            }
        }
        const Clock::time_point t1 = Clock::now();
        const std::vector<DrawCommand> labels = frame_labels(d, frame);
        const auto label_stream = picture_stream(labels);
        if (!std::holds_alternative<vesk_core::ImageInfo>(
                vesk_toolkit_gtk::render_raster(label_image, &label_stream, 1280, 800, 2.0))) {
            state.SkipWithError("the label raster failed");
            return;
        }
        const Clock::time_point t2 = Clock::now();
        std::vector<DrawCommand> composed;
        push_fill(composed, vesk_spec::Rect{0, 0, 1280, 800}, Rgba{kWater.r, kWater.g, kWater.b, 1});
        for (const TileGroup& group : frame.groups) {
            const std::uint64_t id = tile_image_id(*group.tile);
            push_image_whole(composed, id,
                             area_rect(ImageRect{group.origin_x, group.origin_y, group.scale_x, group.scale_y},
                                       areas.at(id)));
        }
        push_image_whole(composed, label_image, ImageRect{0, 0, 1280, 800});
        const vesk_core::DrawCommandStream stream = vesk_spec::encode_draw_commands(composed);
        vesk_toolkit_gtk::play_draw_commands(cr, stream, 2);
        cairo_surface_flush(surface);
        const Clock::time_point t3 = Clock::now();
        tiles_time += t1 - t0;
        labels_time += t2 - t1;
        compose_time += t3 - t2;
        if (passed_over == 0) {
            const std::vector<char> over = vesk_toolkit_gtk::records_painted_over(cr, stream.commands);
            passed_over = static_cast<std::size_t>(std::count(over.begin(), over.end(), 1));
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const auto per_frame_ms = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / std::max<double>(1, state.iterations());
    };
    // The rasters' device pixels (each tile's part at 2x), against which
    // the peer's features over the frame's 2560 x 1600 compare per pixel.
    double raster_pixels = 0;
    for (const auto& tile : frame.tiles) {
        const Picture picture =
            record_tile(d.style, tile->tile(), {{"world", tile}}, nullptr, tile->tile().z, areas.at(tile_image_id(*tile)));
        const auto [pw, ph] = vesk_toolkit_gtk::raster_pixel_size(picture.width, picture.height, 2.0);
        raster_pixels += static_cast<double>(pw) * static_cast<double>(ph);
    }
    state.counters["tiles_ms"] = per_frame_ms(tiles_time);
    state.counters["tiles_mpx"] = raster_pixels / 1e6;
    state.counters["tiles_ns_px"] = per_frame_ms(tiles_time) * 1e6 / raster_pixels;
    state.counters["labels_ms"] = per_frame_ms(labels_time);
    state.counters["compose_ms"] = per_frame_ms(compose_time);
    state.counters["passed_over"] = static_cast<double>(passed_over);
    state.counters["tiles"] = static_cast<double>(frame.tiles.size());
    state.counters["labels"] = static_cast<double>(frame.labels.size());
}
BENCHMARK(BM_FrameVesk)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_FrameCairo(benchmark::State& state) {
    if (!check_peer_style()) {
        state.SkipWithError("the bundled style no longer paints what the peer draws");
        return;
    }
    const int zoom = static_cast<int>(state.range(0));
    const WorldFrame& frame = world_frame(zoom);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2560, 1600);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // The features' and the labels' time apart, summed over the iterations.
    using Clock = std::chrono::steady_clock;
    Clock::duration features_time{}, labels_time{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        cairo_set_source_rgb(cr, kWater.r, kWater.g, kWater.b);
        cairo_paint(cr);
        for (const TileGroup& group : frame.groups) {
            cairo_save(cr);
            cairo_new_path(cr);
            for (const ScreenRect& r : group.clips) cairo_rectangle(cr, r.x - 0.5, r.y - 0.5, r.width + 1, r.height + 1);
            cairo_clip(cr);
            peer_draw_tile(cr, *group.tile, group.origin_x, group.origin_y, group.scale_x, zoom);
            cairo_restore(cr);
        }
        cairo_surface_flush(surface);
        const Clock::time_point t1 = Clock::now();
        for (const WorldFrame::Label& label : frame.labels) {
            PangoLayout* layout = pango_cairo_create_layout(cr);
            pango_font_description_set_absolute_size(font, label.size * PANGO_SCALE);
            pango_layout_set_font_description(layout, font);
            pango_layout_set_text(layout, label.text.data(), static_cast<int>(label.text.size()));
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            const double x = label.x - logical.width / 2048.0;
            const double y = label.y - logical.height / 2048.0;
            cairo_set_source_rgb(cr, 1, 1, 1);
            for (const auto& [dx, dy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
                cairo_move_to(cr, x + dx * kLabelHalo, y + dy * kLabelHalo);
                pango_cairo_show_layout(cr, layout);
            }
            cairo_set_source_rgb(cr, kLabel.r, kLabel.g, kLabel.b);
            cairo_move_to(cr, x, y);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        }
        cairo_surface_flush(surface);
        const Clock::time_point t2 = Clock::now();
        features_time += t1 - t0;
        labels_time += t2 - t1;
    }
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const auto per_frame_ms = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / std::max<double>(1, state.iterations());
    };
    state.counters["features_ms"] = per_frame_ms(features_time);
    state.counters["features_ns_px"] = per_frame_ms(features_time) * 1e6 / (2560.0 * 1600.0);
    state.counters["labels_ms"] = per_frame_ms(labels_time);
    state.counters["labels"] = static_cast<double>(frame.labels.size());
}
BENCHMARK(BM_FrameCairo)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// A view over the mock toolkit whose frame finds every raster current.
struct SteadyView {
    SteadyView() {
        vesk_core::reset_core_state();
        auto mock = std::make_unique<vesk_core::MockToolkit>();
        mock->set_recording(vesk_core::MockRecording::Count);
        vesk_core::ViewRef root_view = mock->create_window_root();
        auto tree = std::make_unique<vesk_core::Tree>(std::move(mock), root_view, 1280, 800);
        vesk_core::NodeId root = tree->main_root();
        vesk_core::install_tree(std::move(tree));
        vesk_reactive::Runtime::install_turn_scheduler([] {});
        owner = vesk_reactive::Owner::create();
        vesk_reactive::set_current_owner(owner);
        vesk_core::set_frame_request_hook([](vesk_core::NodeId, vesk_core::TickHandler) {
            return vesk_core::CancelHandle([] {});
        });
        map.emplace(vesk_piece_map::MapState::create(10, 45, 1.5));
        view = create_map_view_state(R"({"version": 8, "sources": {}, "layers": []})", MapViewOptions::create(*map),
                                     root);
        vesk_reactive::Runtime::run_turn();
        const DenseTile& d = dense();
        const Camera camera = frame_camera({10, 45}, 1.5, 0, 1280, 800);
        std::uint64_t image = 1 << 20;
        {
            auto inner = view->inner.borrow_mut();
            inner->style = d.style;
            inner->sources["world"] = d.source;
            for (const CoveringTile& t : covering_tiles(camera, 1)) {
                const TileId id{1, t.x, t.y};
                auto tile = std::make_shared<const DecodedTile>(d.tile->layers(), id);
                inner->tiles[TileKey{"world", id}] = TileSlot::ready(tile);
                RasterEntry entry{{{"world", id}}, vesk_core::ImageHandle(image++, {1024, 1024, 2.0, 0, true}), 0,
                                  false};
                inner->rasters[id] = std::move(entry);
            }
            inner->labels = LabelImage{vesk_core::ImageHandle(image++, {2560, 1600, 2.0, 0, true}), camera, 0};
            inner->label_pass_groups = 1000;
        }
        map->status.set(vesk_piece_map::MapStatus::ready());
        vesk_reactive::Runtime::run_turn();
    }
    ~SteadyView() {
        vesk_reactive::Owner::dispose(owner);
        view.reset();
        vesk_core::reset_core_state();
    }

    vesk_reactive::OwnerKey owner;
    std::optional<vesk_piece_map::MapState> map;
    MapView view;
};

void BM_SteadyFrame(benchmark::State& state) {
    SteadyView steady;
    std::vector<DrawCommand> list;
    std::size_t ops = 0;
    for (auto _ : state) {
        list.clear();
        paint_map(steady.view, list, 1280, 800);
        ops = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

// Start-up of the map window, in fresh children.
constexpr int kRuns = 8;

struct Sample {
    double seconds = 0;
    double value = 0;
};
std::vector<Sample> g_map_window;
std::vector<Sample> g_bare_window;
std::vector<Sample> g_world_idle;

void run_child(benchmark::State& state, const char* mode, const char* word, std::vector<Sample>& samples) {
    for (auto _ : state) {
        const vesk_bench::ChildLine line = vesk_bench::spawn_until_line(VESK_MAP_CHILD, mode, word);
        if (line.seconds <= 0) {
            state.SkipWithError("the child never reported");
            return;
        }
        samples.push_back({line.seconds, line.value});
        state.SetIterationTime(line.seconds);
    }
}

void BM_MapWindowFirstFrame(benchmark::State& state) { run_child(state, "paint", "PAINTED", g_map_window); }
BENCHMARK(BM_MapWindowFirstFrame)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_BareWindowFirstFrame(benchmark::State& state) { run_child(state, "bare", "PAINTED", g_bare_window); }
BENCHMARK(BM_BareWindowFirstFrame)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_WorldIdleAfterFirstFrame(benchmark::State& state) { run_child(state, "idle", "IDLE", g_world_idle); }
BENCHMARK(BM_WorldIdleAfterFirstFrame)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_MAP_FRAMES_WRAPPED", "map_frames"))
        return failed;
    // The rasters go into the backend's image table as textures.
    gtk_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double recorded = reporter.time_of("BM_RecordTileDense");
    const double rastered = reporter.time_of("BM_RecordRasterDense");
    const double cairo = reporter.time_of("BM_CairoDirectDense");
    if (rastered > 0 && cairo > 0) {
        std::printf("dense z5 tile: record %.1f us, record and rasterize at 2x %.1f us, cairo straight at 1024 px "
                    "%.1f us, ratio %.2f (goal 1.5)\n",
                    recorded, rastered, cairo, rastered / cairo);
    }
    for (const char* zoom : {"0", "2", "4"}) {
        const double vesk = reporter.time_of(std::string("BM_FrameVesk/") + zoom);
        const double peer = reporter.time_of(std::string("BM_FrameCairo/") + zoom);
        if (vesk > 0 && peer > 0)
            std::printf("1280 x 800 frame at zoom %s from nothing cached: %.2f ms, cairo straight %.2f ms, ratio %.2f "
                        "(goal 1.5)\n",
                        zoom, vesk, peer, vesk / peer);
    }
    std::printf("steady frame, every raster cached: %.3f ms (budget 0.2 ms)\n",
                reporter.time_of("BM_SteadyFrame") / 1000.0);
    auto seconds = [](const Sample& s) { return s.seconds; };
    auto value = [](const Sample& s) { return s.value; };
    const double map_s = vesk_bench::median(g_map_window, seconds);
    const double bare_s = vesk_bench::median(g_bare_window, seconds);
    if (map_s > 0 && bare_s > 0) {
        const double map_mib = vesk_bench::median(g_map_window, value) / 1024.0;
        const double bare_mib = vesk_bench::median(g_bare_window, value) / 1024.0;
        std::printf("map window to its first frame: %.3f s, %.1f MiB; bare window %.3f s, %.1f MiB; ratio %.2f "
                    "(goal 1.3), %.1f MiB more (goal 40)\n",
                    map_s, map_mib, bare_s, bare_mib, map_s / bare_s, map_mib - bare_mib);
    }
    const double idle_ms = vesk_bench::median(g_world_idle, value);
    if (idle_ms > 0) std::printf("first frame to an idle world at zoom 1: %.0f ms (goal 1000 ms)\n", idle_ms);
    benchmark::Shutdown();
    return 0;
}
