// The label bitmap: drawn every frame, moved from the camera of its pass
// to the frame's; judged fresh or stale; placed again now, after one
// repaint, or not at all; and rasterized by the labels task.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "vesk/core/image/images.h"
#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/piece_map_canvas/view/map_loading.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/process/log.h"
#include "vesk/spec/draw_commands.h"

namespace vesk_piece_map_canvas {

namespace {

// Labels are rasterized at twice the canvas resolution.
constexpr double kLabelScale = 2.0;

bool fits_image_service(double width, double height, double scale) {
    const auto [pw, ph] = vesk_core::pixel_size(width, height, scale);
    return vesk_core::raster_fits(pw, ph);
}

// Twice the canvas, or the largest scale below that whose bitmap the image
// service renders: a canvas over 8192 px wide (a window across several
// screens) was refused at twice its size on every pass, so its map showed
// no names at all and logged the refusal every sixth frame for as long as
// it stayed that wide.
double label_scale(double width, double height) {
    if (fits_image_service(width, height, kLabelScale)) return kLabelScale;
    const double side = static_cast<double>(vesk_core::kMaxRasterSide);
    double scale = std::min({kLabelScale, side / width, side / height,
                             std::sqrt(static_cast<double>(vesk_core::kMaxRasterPixels) / (width * height))});
    // The pixel size rounds each side up, which can overshoot a bound by a
    // row and a column: give up a pixel of each side until it fits.
    while (scale > 0 && !fits_image_service(width, height, scale)) {
        const auto [pw, ph] = vesk_core::pixel_size(width, height, scale);
        const double smaller = std::min((pw - 1.0) / width, (ph - 1.0) / height);
        scale = smaller < scale ? smaller : std::nextafter(scale, 0.0);
    }
    return scale;
}

vesk_async::Task<void> layout_labels_task(std::vector<DrawCommand> picture, double placed, MapView view,
                                          double width, double height, std::uint64_t generation, double started,
                                          std::uint64_t frame, Stats stats, Camera camera,
                                          std::uint64_t label_generation) {
    auto stream = std::make_shared<const vesk_core::DrawCommandStream>(picture_stream(picture));
    picture.clear();
    auto result = co_await vesk_core::rasterize(std::move(stream), width, height, label_scale(width, height));
    view->inner.borrow_mut()->label_pass_running = false;
    if (!view_is_current(*view, generation)) {
        // The newer load's frames started no pass while this one ran: without
        // a frame asked for now, its labels stayed missing until something
        // else repainted the map.
        if (view->alive) view->repaint.notify();
        co_return;
    }
    {
        auto inner = view->inner.borrow_mut();
        if (!result) {
            VESK_WARN(kViewLogTarget, "vesk-piece-map: labels: {}", vesk_core::export_error_text(result.error()));
        } else {
            if (vesk_process::log_enabled(vesk_process::Level::Debug)) {
                const double total = std::max(0.0, view->clock() - started);
                VESK_DEBUG(kViewLogTarget,
                           "vesk-piece-map: labels at frame {}: placed in {:.1f} ms, painted in {:.1f} ms, {}", frame,
                           placed * 1000.0, std::max(0.0, total - placed) * 1000.0, debug_text(stats));
            }
            inner->labels = LabelImage{std::move(*result), camera, label_generation};
        }
    }
    view->repaint.notify();
}

}  // namespace

bool draw_label_bitmap(const MapView& view, const Camera& camera, double bearing_value,
                       std::vector<DrawCommand>& commands) {
    std::optional<LabelImage> labels;
    std::uint64_t generation = 0;
    {
        auto inner = view->inner.borrow();
        if (!inner->labels) return false;
        labels = inner->labels;
        generation = inner->label_generation;
    }
    const Camera& pass = labels->camera;
    // The pass's centre in the world copy nearest the frame's: once the view
    // has crossed the antimeridian since the pass, its centre lies a world
    // away in world units though it is a few pixels off on screen.
    WorldPoint placed = vesk_piece_map::lon_lat_to_world(pass.lon, pass.lat);
    placed.x += shift_to_nearest_copy(camera, placed.x);
    const ScreenPoint p = world_to_screen(camera, placed);
    bool fresh = false;
    // The zoom the frame shows, not the signal's: an application may write
    // the signal beyond the limits, and a pass placed at the limit would
    // then never count as fresh, so that passes and repaints went on at rest.
    if (std::fabs(pass.zoom - camera.zoom) > 0.01) {
        fresh = false;
    } else if (std::hypot(p.x - camera.width / 2, p.y - camera.height / 2) >
               0.25 * std::min(camera.width, camera.height)) {
        fresh = false;
    } else if (std::fabs(normalize_bearing(pass.bearing - bearing_value)) > 0.5) {
        fresh = false;
    } else {
        fresh = pass.width == camera.width && pass.height == camera.height && labels->label_generation == generation;
    }

    const double k = std::exp2(camera.zoom) / std::exp2(pass.zoom);
    const double delta = (pass.bearing - camera.bearing) * std::numbers::pi / 180.0;
    const double cos_d = std::cos(delta);
    const double sin_d = std::sin(delta);
    push_save(commands);
    push_transform(commands, k * cos_d, k * sin_d, -k * sin_d, k * cos_d,
                   p.x - k * (cos_d * pass.width / 2 - sin_d * pass.height / 2),
                   p.y - k * (sin_d * pass.width / 2 + cos_d * pass.height / 2));
    // The picture covers the pass's canvas: after a resize it keeps its own
    // size under the transform, not stretched to the new canvas.
    push_image_whole(commands, labels->bitmap.id(), vesk_spec::ImageRect{0, 0, pass.width, pass.height});
    push_restore(commands);
    return fresh;
}

void decide_label_pass(const MapView& view, bool fresh, const Camera& camera, const std::vector<TileGroup>& groups,
                       std::uint64_t blits) {
    bool run_now = false;
    {
        auto inner = view->inner.borrow();
        if (fresh || inner->label_pass_running) return;
        const std::uint64_t age =
            inner->frame_number >= inner->label_pass_frame ? inner->frame_number - inner->label_pass_frame : 0;
        run_now = groups.size() > inner->label_pass_groups || !inner->labels || age >= kLabelPassFrames;
    }
    if (!run_now) {
        if (has_frame_callback(*view, FrameSlot::Repaint)) return;
        register_frame_callback(view, FrameSlot::Repaint, [view](const vesk_core::FrameInfo&) {
            clear_frame_slot(*view, FrameSlot::Repaint);
            view->repaint.notify();
            return true;
        });
        return;
    }

    const double t1 = view->clock();
    RenderContext context;
    {
        auto inner = view->inner.borrow();
        context.style = inner->style;
        context.sprite = render_sprite(inner->sprite);
    }
    context.camera = camera;
    context.groups = groups;
    context.measurer = backend_measurer();
    context.pass = RenderPass::SymbolsOnly;
    std::vector<DrawCommand> picture;
    Stats stats = draw_layers(context, picture);
    const double placed = std::max(0.0, view->clock() - t1);

    std::uint64_t frame = 0;
    std::uint64_t label_generation = 0;
    {
        auto inner = view->inner.borrow_mut();
        inner->label_pass_running = true;
        inner->label_pass_frame = inner->frame_number;
        inner->label_pass_groups = groups.size();
        frame = inner->frame_number;
        label_generation = inner->label_generation;
    }
    stats.bitmaps = blits;
    const vesk_reactive::Signal<Stats>& signal = view->options.stats;
    if (signal.get_untracked() != stats) signal.set(stats);
    spawn_map_task(layout_labels_task(std::move(picture), placed, view, camera.width, camera.height,
                                      view->generation, t1, frame, stats, camera, label_generation));
}

}  // namespace vesk_piece_map_canvas
