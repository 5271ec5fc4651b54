// One frame of the map, in the order its commands appear: Save, Clip, the
// background layers, Save, [rotation], tile images, Restore, [label bitmap],
// shapes, pins, Restore, ["Loading"].

#include "vesk/piece_map_canvas/view/map_paint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/process/log.h"

namespace vesk_piece_map_canvas {

namespace {

// The status text stays English whatever the locale: it shows only for
// the moment before the style has loaded.
constexpr std::string_view kLoadingText = "Loading";

void draw_loading_text(std::vector<DrawCommand>& commands, double width, double height) {
    TextStyle style;
    style.size = 13;
    style.color = vesk_core::ThemeColor::fixed(Rgba{0.4, 0.4, 0.4, 1.0});
    style.h_align = 1;
    style.v_align = 1;
    push_text(commands, kLoadingText, style, width / 2, height / 2);
}

// The box of a map whose style could not be had: a folded map struck
// through, in the ink of the box's own grey, so that the box says the map
// failed in any language (the failure's words are the application's to show).
void draw_failed_map(std::vector<DrawCommand>& commands, double width, double height) {
    const double size = std::min(48.0, 0.4 * std::min(width, height));
    if (size < 8) return;
    const double left = width / 2 - size / 2;
    const double top = height / 2 - size / 2;
    const double third = size / 3;
    const double fold = size * 0.12;
    // Three panels folded in a zigzag: the outer edges high, the folds low.
    PathBuilder outline = PathBuilder()
                              .move_to(left, top + fold)
                              .line_to(left + third, top)
                              .line_to(left + 2 * third, top + fold)
                              .line_to(left + size, top)
                              .line_to(left + size, top + size - fold)
                              .line_to(left + 2 * third, top + size)
                              .line_to(left + third, top + size - fold)
                              .line_to(left, top + size)
                              .line_to(left, top + fold);
    PathBuilder folds = PathBuilder()
                            .move_to(left + third, top)
                            .line_to(left + third, top + size - fold)
                            .move_to(left + 2 * third, top + fold)
                            .line_to(left + 2 * third, top + size);
    const CanvasShape strike =
        PathBuilder().move_to(left - fold, top - fold).line_to(left + size + fold, top + size + fold).build();
    const Rgba ink{0.55, 0.55, 0.54, 1.0};
    const double line = std::max(1.5, size / 20);
    push_stroke(commands, std::move(outline).build(), ink, plain_stroke(line));
    push_stroke(commands, std::move(folds).build(), ink, plain_stroke(line));
    // The strike cuts the outline with a gap of the box's grey on each side.
    push_stroke(commands, strike, kNoStyleColor, plain_stroke(3 * line));
    push_stroke(commands, strike, ink, plain_stroke(line));
}

}  // namespace

Camera frame_camera(vesk_piece_map::LonLat center, double zoom, double bearing, double width, double height) {
    const vesk_piece_map::LonLat normal = vesk_piece_map::normalize_lon_lat(center.lon, center.lat);
    return Camera{normal.lon, normal.lat, width, height, vesk_piece_map::clamp_zoom(zoom), normalize_bearing(bearing)};
}

vesk_spec::Transform bearing_rotation(double bearing, double width, double height) {
    const double theta = -bearing * std::numbers::pi / 180.0;
    const double cx = width / 2;
    const double cy = height / 2;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    return vesk_spec::Transform{c, s, -s, c, cx - cx * c + cy * s, cy - cx * s - cy * c};
}

void paint_map(const MapView& view, std::vector<DrawCommand>& commands, double width, double height) {
    view->repaint.track();
    const MapViewOptions& options = view->options;
    const vesk_piece_map::MapState& map = options.map;
    if (width <= 0 || height <= 0) {
        set_viewport(*view, width, height);
        Stats stats = options.stats.get_untracked();
        if (stats.bitmaps != 0) {
            stats.bitmaps = 0;
            options.stats.set(stats);
        }
        return;
    }

    const vesk_piece_map::LonLat center = map.center.get();
    const double zoom_value = map.zoom.get();
    const double bearing_value = map.bearing.get();
    const std::vector<vesk_piece_map::Marker> markers = map.markers.get();
    const Camera camera = frame_camera(center, zoom_value, bearing_value, width, height);

    std::shared_ptr<const Style> style;
    {
        auto inner = view->inner.borrow_mut();
        inner->viewport_width = width;
        inner->viewport_height = height;
        inner->sized = true;
        inner->frame_number += 1;
        style = inner->style;
    }
    apply_unsized_fit(view);
    if (!style) {
        // No style yet, or none to be had: the application's shapes and pins
        // still show, over a grey box that says when the map failed.
        push_save(commands);
        push_clip(commands, vesk_spec::Rect{0, 0, width, height});
        push_fill(commands, vesk_spec::Rect{0, 0, width, height}, kNoStyleColor);
        if (map.status.get().is_failed()) draw_failed_map(commands, width, height);
        draw_shapes(map.shapes.get(), camera, commands);
        draw_pins(markers, camera, commands);
        push_restore(commands);
        return;
    }

    const FrameSelection frame = select_frame_tiles(view, camera);

    const double t0 = view->clock();
    bucket_time() = std::chrono::nanoseconds::zero();
    push_save(commands);
    push_clip(commands, vesk_spec::Rect{0, 0, width, height});
    RenderContext background;
    background.style = style;
    background.camera = camera;
    background.measurer = estimating_measurer();
    background.pass = RenderPass::BackgroundOnly;
    (void)draw_layers(background, commands);

    push_save(commands);
    if (bearing_value != 0) commands.emplace_back(bearing_rotation(camera.bearing, width, height));
    const std::uint64_t blits = draw_tile_rasters(view, frame.tiles, camera, bearing_value, commands);
    push_restore(commands);
    raster_kick(view);

    const bool fresh = draw_label_bitmap(view, camera, bearing_value, commands);
    draw_shapes(map.shapes.get(), camera, commands);
    draw_pins(markers, camera, commands);
    push_restore(commands);

    const double frame_ms = std::max(0.0, view->clock() - t0) * 1000.0;
    const double bucket_ms = std::chrono::duration<double, std::milli>(bucket_time()).count();
    bucket_time() = std::chrono::nanoseconds::zero();
    VESK_DEBUG(kViewLogTarget, "vesk-piece-map: frame {:.1f} ms ({:.1f} ms in buckets), {} ops, {} blits, {} tiles",
               frame_ms, bucket_ms, commands.size(), blits, frame.groups.size());

    decide_label_pass(view, fresh, camera, frame.groups, blits);

    Stats stats = options.stats.get_untracked();
    if (stats.bitmaps != blits) {
        stats.bitmaps = blits;
        options.stats.set(stats);
    }
    if (map.status.get_untracked().is_loading()) draw_loading_text(commands, width, height);
}

}  // namespace vesk_piece_map_canvas
