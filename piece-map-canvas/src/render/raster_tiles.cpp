/*
 * Records a map tile's layers, symbols left out, as draw commands, has them rasterized and stores
 * the result in the view. shown_tile_area finds which part of a tile the canvas shows, in tile
 * units snapped to cells, and area_rect maps such a part back onto the canvas. record_raster_job
 * records the area a job asks for and reuses an older raster lying inside it. render_rasters_task
 * carries one job through: record, encode, await the rasterizer, free its place, and then touch
 * the stored rasters only if the view still belongs to the same generation.
 */
#include "vesk/piece_map_canvas/render/raster_tiles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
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

// A rough measure of drawing cost: a path counts its elements, a point list its points, and a
// shape of another kind counts as one.
std::uint64_t shape_segments(const CanvasShape& shape) {
    if (const auto* path = std::get_if<vesk_spec::Path>(&shape)) return path->elements.size();
    if (const auto* points = std::get_if<vesk_spec::Points>(&shape)) return points->points.size();
    return 1;
}

}  // namespace

// The names come out in the map's key order, so the same icons give the same list each time.
std::shared_ptr<const ImageNames> sprite_image_names(const std::map<std::string, SpriteIcon>& icons) {
    std::vector<std::string> names;
    names.reserve(icons.size());
    for (const auto& [name, icon] : icons) names.push_back(name);
    return std::make_shared<const ImageNames>(std::move(names));
}

// A null sheet gives no sprite at all. A sheet may have icons but no image: names then still
// resolve through `find`, while the image id stays unset.
std::optional<RenderSprite> render_sprite(const std::shared_ptr<const SpriteSheet>& sheet) {
    if (!sheet) return std::nullopt;
    RenderSprite sprite;
    sprite.names = sheet->names ? sheet->names : sprite_image_names(sheet->icons);
    // The lookup holds its own reference to the sheet, so the icons stay valid for as long as a
    // copy of this function exists, even after the caller has let the sheet go.
    sprite.find = [sheet](std::string_view name) -> std::optional<SpriteEntry> {
        auto it = sheet->icons.find(std::string(name));
        if (it == sheet->icons.end()) return std::nullopt;
        const SpriteIcon& icon = it->second;
        return SpriteEntry{icon.x, icon.y, icon.width, icon.height, icon.pixel_ratio};
    };
    if (sheet->image) sprite.image = sheet->image->id();
    return sprite;
}

// The camera sits at the tile's centre and the picture is only as large as `area`. A tile is 512
// pixels wide at its own zoom and doubles with each level above it: a z 2 tile at zoom 3 has a
// size of 2 * 512 = 1024.
Picture record_tile(const std::shared_ptr<const Style>& style, TileId tile, const std::vector<ServingTile>& inputs,
                    const std::shared_ptr<const SpriteSheet>& sprite, double zoom, const ScreenRect& area) {
    // The tile's width in world units, where the whole world is 512 across: at z 2 it is 512 / 4 =
    // 128, so tile x 1 has its centre at 1.5 * 128 = 192.
    const double span = 512.0 / std::exp2(tile.z);
    const vesk_piece_map::LonLat raw = vesk_piece_map::world_to_lon_lat((tile.x + 0.5) * span, (tile.y + 0.5) * span);
    const vesk_piece_map::LonLat centre = vesk_piece_map::normalize_lon_lat(raw.lon, raw.lat);
    const double size = std::exp2(zoom - tile.z) * 512.0;
    // The area in the picture's pixels; the whole square leaves every
    // coordinate as it was.
    const double unit = size / kTileUnits;
    const double left = area.x * unit;
    const double top = area.y * unit;
    const double width = area.width * unit;
    const double height = area.height * unit;
    const double clamped = vesk_piece_map::clamp_zoom(zoom);
    RenderContext context;
    context.style = style;
    context.camera = Camera{centre.lon, centre.lat, width, height, clamped, 0};
    const WorldPoint world = vesk_piece_map::lon_lat_to_world(centre.lon, centre.lat);
    const double scale = std::exp2(clamped);
    // An input may be an ancestor of the tile, scaled up so that the right part falls in the
    // square. For tile x 3 at z 2, drawn at zoom 2 from x 1 at z 1, the origin is 4 * (256 - 448)
    // + 256 = -512 and the scale 256 * 4 = 1024, so pixels 0 to 512 show the ancestor's right
    // half.
    for (const auto& [name, decoded] : inputs) {
        const TileId own = decoded->tile();
        const double own_span = 512.0 / std::exp2(own.z);
        TileGroup group;
        group.source = name;
        // The clip is the full tile square moved by the area's corner, so an ancestor wider than
        // the tile does not spill past the tile's edges.
        group.clips = {ScreenRect{-left, -top, size, size}};
        group.tile = decoded;
        group.origin_x = scale * (own_span * own.x - world.x) + size / 2 - left;
        group.origin_y = scale * (own_span * own.y - world.y) + size / 2 - top;
        group.scale_x = own_span * scale;
        group.scale_y = own_span * scale;
        context.groups.push_back(std::move(group));
    }
    context.measurer = estimating_measurer();
    context.sprite = render_sprite(sprite);
    context.pass = RenderPass::NoSymbols;
    Picture picture;
    picture.width = width;
    picture.height = height;
    (void)draw_layers(context, picture.commands);
    return picture;
}

// `rect` is where the tile lies before the bearing is applied, in canvas units, while the result
// is in tile units. A rect with no size, or with NaN for one, counts as wholly shown, which also
// avoids dividing by zero below.
ScreenRect shown_tile_area(const vesk_spec::ImageRect& rect, double width, double height, double bearing) {
    if (!(rect.width > 0) || !(rect.height > 0)) return kWholeTile;
    // The canvas turned back about its centre: its bounding box in map space.
    const double theta = bearing * std::numbers::pi / 180.0;
    const double c = std::fabs(std::cos(theta));
    const double s = bearing == 0 ? 0.0 : std::fabs(std::sin(theta));
    // Half the extent of the turned canvas: 800 by 600 at a bearing of 90 gives half_w 300 and
    // half_h 400, the sides swapped.
    const double half_w = c * width / 2 + s * height / 2;
    const double half_h = s * width / 2 + c * height / 2;
    const double ux = kTileUnits / rect.width;
    const double uy = kTileUnits / rect.height;
    // Lower edges round down and upper edges round up, so snapping never cuts off a shown part: an
    // edge at 2.3 cells becomes 2 as a lower edge and 3 as an upper one. The clamp keeps both
    // within the tile.
    const auto cell = [](double v, bool up) {
        const double snapped = (up ? std::ceil(v / kRasterCell) : std::floor(v / kRasterCell)) * kRasterCell;
        return std::clamp(snapped, 0.0, kTileUnits);
    };
    const double x0 = cell((width / 2 - half_w - rect.x) * ux, false);
    const double x1 = cell((width / 2 + half_w - rect.x) * ux, true);
    const double y0 = cell((height / 2 - half_h - rect.y) * uy, false);
    const double y1 = cell((height / 2 + half_h - rect.y) * uy, true);
    // NaN fails both tests as well.
    if (!(x1 > x0) || !(y1 > y0)) return kWholeTile;
    return ScreenRect{x0, y0, x1 - x0, y1 - y0};
}

// Shared edges count as inside, so an area contains itself. The comparison has no tolerance, which
// suits edges snapped to whole cells.
bool area_contains(const ScreenRect& outer, const ScreenRect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The smallest rectangle around both areas. It can cover ground that neither does: two areas at
// opposite corners of a tile give the whole tile.
ScreenRect area_union(const ScreenRect& a, const ScreenRect& b) {
    const double x0 = std::min(a.x, b.x);
    const double y0 = std::min(a.y, b.y);
    const double x1 = std::max(a.x + a.width, b.x + b.width);
    const double y1 = std::max(a.y + a.height, b.y + b.height);
    return ScreenRect{x0, y0, x1 - x0, y1 - y0};
}

// Undoes the scaling of shown_tile_area, from tile units back to canvas units. The whole tile
// returns `rect` untouched, so no rounding enters.
vesk_spec::ImageRect area_rect(const vesk_spec::ImageRect& rect, const ScreenRect& area) {
    if (area == kWholeTile) return rect;
    const double ux = rect.width / kTileUnits;
    const double uy = rect.height / kTileUnits;
    return vesk_spec::ImageRect{rect.x + area.x * ux, rect.y + area.y * uy, area.width * ux, area.height * uy};
}

// Errs towards true: a pattern that is not constant counts as drawing an image, even if it names
// none for the features at hand. Only fill layers are looked at.
bool rasters_draw_sprite_image(const Style& style) {
    for (const StyleLayer& layer : style.layers) {
        const auto* fill = layer.kind.as<LayerType::Fill>();
        if (fill == nullptr) continue;
        // An expression may name an image for some feature; a constant names
        // one when it is an image or a text that is not empty.
        const std::optional<ExprValue>& pattern = fill->properties->fill_pattern.constant();
        if (!pattern || pattern->is_image() || (pattern->is_string() && !pattern->as_string().empty())) return true;
    }
    return false;
}

Picture record_raster_job(const std::shared_ptr<const Style>& style, const RasterJob& job,
                          const std::shared_ptr<const SpriteSheet>& sprite) {
    Picture picture = record_tile(style, job.tile, job.sources, sprite, job.tile.z, job.area);
    // The old raster is reused only when it lies wholly inside the new area; otherwise the full
    // recording stands as it is.
    if (!job.base || !area_contains(job.area, job.base_area)) return picture;
    const ScreenRect& a = job.area;
    const ScreenRect& b = job.base_area;
    std::vector<DrawCommand> commands;
    commands.reserve(picture.commands.size() + 4);
    // The old raster goes down first and outside the clip, at its offset from the new area's
    // corner: an old part at x 128 in an area starting at x 64 lands at x 64.
    push_image_whole(commands, job.base->id(), vesk_spec::ImageRect{b.x - a.x, b.y - a.y, b.width, b.height});
    // The bands of the area around the old part, at whole cells, so the
    // clip falls on whole pixels and the new pixels equal the whole tile's.
    const double ax1 = a.x + a.width, ay1 = a.y + a.height;
    const double bx1 = b.x + b.width, by1 = b.y + b.height;
    // Top and bottom bands run the full width and the side bands only the old part's height, so no
    // two overlap. Growing {0, 0, 128, 256} to {0, 0, 256, 256} leaves just the right band, {128,
    // 0, 128, 256}; the other three have no width or height.
    const ScreenRect bands[] = {
        {a.x, a.y, a.width, b.y - a.y},
        {a.x, by1, a.width, ay1 - by1},
        {a.x, b.y, b.x - a.x, b.height},
        {bx1, b.y, ax1 - bx1, b.height},
    };
    PathBuilder path;
    for (const ScreenRect& band : bands) {
        if (band.width <= 0 || band.height <= 0) continue;
        const double x0 = band.x - a.x, y0 = band.y - a.y;
        const double x1 = x0 + band.width, y1 = y0 + band.height;
        path = std::move(path).move_to(x0, y0).line_to(x1, y0).line_to(x1, y1).line_to(x0, y1).line_to(x0, y0);
    }
    push_save(commands);
    // The clip keeps the new commands off the old raster; without it a translucent fill would be
    // blended there a second time.
    push_clip(commands, std::move(path).build());
    for (DrawCommand& command : picture.commands) commands.push_back(std::move(command));
    push_restore(commands);
    picture.commands = std::move(commands);
    return picture;
}

vesk_core::DrawCommandStream picture_stream(const std::vector<DrawCommand>& commands) {
    return vesk_spec::encode_draw_commands(commands, vesk_core::theme_palette(), vesk_spec::GeometryForm::Binary);
}

// Each command counts in `ops`; only fills and strokes add segments, and an image adds to its own
// count alone.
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

// The parameters are taken by value because they must live in the coroutine across the await, when
// the caller's own copies may be gone.
vesk_async::Task<void> render_rasters_task(RasterJob job, std::shared_ptr<const Style> style,
                                           std::shared_ptr<const SpriteSheet> sprite, MapView view, double scale,
                                           std::uint64_t generation) {
    const double t0 = view->clock();
    Picture picture = record_raster_job(style, job, sprite);
    // The clock may step back between two readings, so elapsed times are held at zero or above.
    const double record_s = std::max(0.0, view->clock() - t0);
    const PictureCounts counts =
        vesk_process::log_enabled(vesk_process::Level::Debug) ? count_picture(picture.commands) : PictureCounts{};
    // The stream is encoded before the commands are cleared, so the wait for the rasterizer does
    // not hold both forms of the picture.
    auto stream = std::make_shared<const vesk_core::DrawCommandStream>(picture_stream(picture.commands));
    picture.commands.clear();
    auto result = co_await vesk_core::rasterize(std::move(stream), picture.width, picture.height, scale);

    {
        // The place is given back before the generation check, so an outdated or failed render
        // frees it too. The borrow ends with this block and is not held into the steps that
        // follow.
        auto inner = view->inner.borrow_mut();
        if (inner->raster_tasks > 0) inner->raster_tasks -= 1;
    }
    if (!view_is_current(*view, generation)) {
        // The newer load's frames queued their jobs while this render held
        // the one place and started none: without a frame asked for now,
        // its tiles stayed blank until something else repainted the map.
        if (view->alive) view->repaint.notify();
        co_return;
    }
    {
        auto inner = view->inner.borrow_mut();
        if (result) {
            // What is left after recording, so encoding and any wait for the rasterizer count as
            // painting.
            const double paint_ms = std::max(0.0, view->clock() - t0 - record_s) * 1000.0;
            VESK_DEBUG(kViewLogTarget,
                       "vesk-piece-map: raster {}: recorded in {:.1f} ms, painted in {:.1f} ms at {}x ({} ops, {} "
                       "fills, {} strokes, {} segments, {} images)",
                       debug_text(job.tile), record_s * 1000.0, paint_ms, scale, counts.ops, counts.fills,
                       counts.strokes, counts.segments, counts.images);
            // The entry may have been removed while the render ran; the finished raster is then
            // dropped rather than put back.
            if (auto it = inner->rasters.find(job.tile); it != inner->rasters.end()) {
                it->second.raster = std::move(*result);
                it->second.rendering = false;
                it->second.covered = job.area;
                // Marks a raster painted without the sheet's image although a fill may have wanted
                // it, so it can be told apart from a complete one.
                it->second.without_sprite_image = !(sprite && sprite->image) && rasters_draw_sprite_image(*style);
            }
            // Paint times are judged by the mean of a full batch, so one slow tile does not
            // decide: 10, 20 and 60 ms count as 30. Dropping to 1x discards the stored rasters,
            // and since samples are gathered only above 1x, the measuring then stops.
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
            // Removing the entry keeps a failed tile from staying marked as rendering.
            inner->rasters.erase(job.tile);
        }
    }
    raster_job_pump(view);
    view->repaint.notify();
}

}  // namespace vesk_piece_map_canvas
