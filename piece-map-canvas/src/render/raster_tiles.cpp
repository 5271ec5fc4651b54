#include "vesk/piece_map_canvas/render/raster_tiles.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "vesk/core/image/images.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/process/log.h"
#include "vesk/spec/draw_commands.h"

namespace vesk_piece_map_canvas {

namespace {

std::uint64_t shape_segments(const CanvasShape& shape) {
    if (const auto* path = std::get_if<vesk_spec::Path>(&shape)) return path->elements.size();
    if (const auto* points = std::get_if<vesk_spec::Points>(&shape)) return points->points.size();
    return 1;
}

}  // namespace

std::optional<RenderSprite> render_sprite(const std::shared_ptr<const SpriteSheet>& sheet) {
    if (!sheet) return std::nullopt;
    RenderSprite sprite;
    sprite.names.reserve(sheet->icons.size());
    for (const auto& [name, icon] : sheet->icons) sprite.names.push_back(name);
    sprite.find = [sheet](std::string_view name) -> std::optional<SpriteEntry> {
        auto it = sheet->icons.find(std::string(name));
        if (it == sheet->icons.end()) return std::nullopt;
        const SpriteIcon& icon = it->second;
        return SpriteEntry{icon.x, icon.y, icon.width, icon.height, icon.pixel_ratio};
    };
    if (sheet->image) sprite.image = sheet->image->id();
    return sprite;
}

Picture record_tile(const std::shared_ptr<const Style>& style, TileId tile, const std::vector<ServingTile>& inputs,
                    const std::shared_ptr<const SpriteSheet>& sprite, double zoom) {
    const double span = 512.0 / std::exp2(tile.z);
    const vesk_piece_map::LonLat raw = vesk_piece_map::world_to_lon_lat((tile.x + 0.5) * span, (tile.y + 0.5) * span);
    const vesk_piece_map::LonLat centre = vesk_piece_map::normalize_lon_lat(raw.lon, raw.lat);
    const double size = std::exp2(zoom - tile.z) * 512.0;
    const double clamped = vesk_piece_map::clamp_zoom(zoom);
    RenderContext context;
    context.style = style;
    context.camera = Camera{centre.lon, centre.lat, size, size, clamped, 0};
    const WorldPoint world = vesk_piece_map::lon_lat_to_world(centre.lon, centre.lat);
    const double scale = std::exp2(clamped);
    for (const auto& [name, decoded] : inputs) {
        const TileId own = decoded->tile();
        const double own_span = 512.0 / std::exp2(own.z);
        TileGroup group;
        group.source = name;
        group.clips = {ScreenRect{0, 0, size, size}};
        group.tile = decoded;
        group.origin_x = scale * (own_span * own.x - world.x) + size / 2;
        group.origin_y = scale * (own_span * own.y - world.y) + size / 2;
        group.scale_x = own_span * scale;
        group.scale_y = own_span * scale;
        context.groups.push_back(std::move(group));
    }
    context.measurer = estimating_measurer();
    context.sprite = render_sprite(sprite);
    context.pass = RenderPass::NoSymbols;
    Picture picture;
    picture.width = size;
    picture.height = size;
    (void)draw_layers(context, picture.commands);
    return picture;
}

vesk_core::DrawCommandStream picture_stream(const std::vector<DrawCommand>& commands) {
    return vesk_spec::encode_draw_commands(commands, vesk_core::theme_palette(), vesk_spec::GeometryForm::Binary);
}

PictureCounts count_picture(const std::vector<DrawCommand>& commands) {
    PictureCounts counts;
    counts.ops = commands.size();
    for (const DrawCommand& command : commands) {
        if (const auto* fill = std::get_if<vesk_spec::Fill>(&command)) {
            counts.fills += 1;
            counts.segments += shape_segments(fill->shape);
        } else if (const auto* stroke = std::get_if<vesk_spec::Stroke>(&command)) {
            counts.strokes += 1;
            counts.segments += shape_segments(stroke->shape);
        } else if (std::holds_alternative<vesk_spec::Image>(command)) {
            counts.images += 1;
        }
    }
    return counts;
}

vesk_async::Task<void> render_rasters_task(RasterJob job, std::shared_ptr<const Style> style,
                                           std::shared_ptr<const SpriteSheet> sprite, MapView view, double scale,
                                           std::uint64_t generation) {
    const double t0 = view->clock();
    Picture picture = record_tile(style, job.tile, job.sources, sprite, job.tile.z);
    const double record_s = std::max(0.0, view->clock() - t0);
    const PictureCounts counts =
        vesk_process::log_enabled(vesk_process::Level::Debug) ? count_picture(picture.commands) : PictureCounts{};
    auto stream = std::make_shared<const vesk_core::DrawCommandStream>(picture_stream(picture.commands));
    picture.commands.clear();
    auto result = co_await vesk_core::rasterize(std::move(stream), picture.width, picture.height, scale);

    {
        auto inner = view->inner.borrow_mut();
        if (inner->raster_tasks > 0) inner->raster_tasks -= 1;
        if (!view_is_current(*view, generation)) co_return;
        if (result) {
            const double paint_ms = std::max(0.0, view->clock() - t0 - record_s) * 1000.0;
            VESK_DEBUG(kViewLogTarget,
                       "vesk-piece-map: raster {}: recorded in {:.1f} ms, painted in {:.1f} ms at {}x ({} ops, {} "
                       "fills, {} strokes, {} segments, {} images)",
                       debug_text(job.tile), record_s * 1000.0, paint_ms, scale, counts.ops, counts.fills,
                       counts.strokes, counts.segments, counts.images);
            if (auto it = inner->rasters.find(job.tile); it != inner->rasters.end()) {
                it->second.raster = std::move(*result);
                it->second.rendering = false;
            }
            if (inner->raster_scale > 1.0) {
                inner->raster_samples.push_back(paint_ms);
                if (inner->raster_samples.size() >= kRasterSampleBatch) {
                    const double mean =
                        std::accumulate(inner->raster_samples.begin(), inner->raster_samples.end(), 0.0) /
                        static_cast<double>(inner->raster_samples.size());
                    if (mean > kRasterDowngradeMs) {
                        VESK_INFO(kViewLogTarget,
                                  "vesk-piece-map: rasters average {:.0f} ms to paint at 2x; switching to 1x", mean);
                        inner->raster_scale = 1.0;
                        inner->rasters.clear();
                    }
                    inner->raster_samples.clear();
                }
            }
        } else {
            VESK_WARN(kViewLogTarget, "vesk-piece-map: raster {}: {}", debug_text(job.tile),
                      vesk_core::export_error_text(result.error()));
            inner->rasters.erase(job.tile);
        }
    }
    raster_job_pump(view);
    view->repaint.notify();
}

}  // namespace vesk_piece_map_canvas
