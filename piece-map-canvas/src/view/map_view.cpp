/*
 * Builds the shared state behind one map, loads its style and moves its camera. Two effects drive
 * it: one resets the state and starts a style load whenever the label language changes, the other
 * turns a newly posted request into a target camera for the animation. Camera writes either wait
 * in pending_camera for a frame callback or go out at once, and both ways end in the map's
 * signals. The values last written are kept, so that a motion can tell its own writes from the
 * application's. Borrows of inner end before signals are written or callbacks registered, since
 * such calls can come back to the view.
 */
#include "vesk/piece_map_canvas/view/map_view.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "vesk/core/present/ui_tasks.h"
#include "vesk/piece_map_canvas/camera/camera_animation.h"
#include "vesk/piece_map_canvas/view/map_loading.h"
#include "vesk/process/log.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"

namespace vesk_piece_map_canvas {

using vesk_piece_map::CameraRequest;
using vesk_piece_map::CenterOn;
using vesk_piece_map::FitBounds;
using vesk_piece_map::MapStatus;

vesk_part_http::ClientConfig map_client_config() {
    vesk_part_http::ClientConfig config;
    config.max_body_size = kMapMaxBodySize;
    config.total_timeout = kMapRequestDeadline;
    return config;
}

namespace {

vesk_part_http::HttpClient make_view_client() { return vesk_part_http::HttpClient::build(map_client_config()); }

// Equal, taking a NaN the application wrote as equal to itself: the motion
// that started from it has not been overtaken.
bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The reads are untracked, so a caller inside an effect does not subscribe to the camera. The
// values stay as stored, not clamped, because they are compared with later raw reads.
CameraSignals read_camera_signals(const vesk_piece_map::MapState& map) {
    return {map.center.get_untracked(), map.zoom.get_untracked(), map.bearing.get_untracked()};
}

// The commit callback: writes the newest pending camera once.
bool commit_pending_camera(const MapView& view) {
    std::optional<Camera> camera;
    {
        auto inner = view->inner.borrow_mut();
        // The slot is emptied before the signals are written: a subscriber that calls set_camera
        // in turn then finds nothing scheduled and registers a fresh callback.
        inner->slot(FrameSlot::CameraCommit).reset();
        camera = std::exchange(inner->pending_camera, std::nullopt);
    }
    if (!camera) return true;
    // Recorded before the writes: whatever their subscribers write in turn
    // is the application's.
    view->inner.borrow_mut()->written_camera = {{camera->lon, camera->lat}, camera->zoom, camera->bearing};
    const vesk_piece_map::MapState& map = view->options.map;
    map.center.set({camera->lon, camera->lat});
    map.zoom.set(camera->zoom);
    const double bearing = map.bearing.get_untracked();
    // A pan at bearing 30 writes center and zoom and leaves the bearing signal alone. A NaN on
    // either side counts as a change.
    if (bearing != camera->bearing || std::isnan(bearing) || std::isnan(camera->bearing)) {
        map.bearing.set(camera->bearing);
    }
    return true;
}

}  // namespace

void apply_camera_request(const MapView& view, const CameraRequest& request) {
    {
        // A newer request replaces a held fit, whichever kind it is.
        auto inner = view->inner.borrow_mut();
        // A box can be fitted only to a known size, so the whole request waits until
        // apply_unsized_fit finds the view sized. A CenterOn goes ahead without one.
        if (std::holds_alternative<FitBounds>(request.move) && !inner->sized) {
            inner->unsized_fit = request;
            return;
        }
        inner->unsized_fit.reset();
    }
    // current_camera borrows inner itself, so the borrow above must have ended. If a commit is
    // still waiting, the move starts from that pending camera.
    const Camera from = current_camera(*view);
    Camera target;
    if (const auto* box = std::get_if<FitBounds>(&request.move)) {
        target = fit_bounds_camera(box->west, box->south, box->east, box->north, from.width, from.height,
                                   box->padding);
    } else {
        const auto& center = std::get<CenterOn>(request.move);
        // A request without a bearing keeps the present one: from 30 degrees the target stays at
        // 30, while an explicit 0 replaces it.
        target = camera_at(center.lon, center.lat, center.zoom, center.bearing.value_or(from.bearing), from.width,
                           from.height);
    }
    animate_camera_to(view, target, request.duration);
}

// paint_map calls this in each sized frame, once the size is recorded. Taking the request out of
// its slot makes a held fit apply once.
void apply_unsized_fit(const MapView& view) {
    std::optional<CameraRequest> held;
    {
        auto inner = view->inner.borrow_mut();
        if (!inner->sized) return;
        held = std::exchange(inner->unsized_fit, std::nullopt);
    }
    // This runs while painting, where signal reads are tracked; untrack keeps the reads made here
    // from becoming reasons to repaint.
    if (held) vesk_reactive::untrack([&] { apply_camera_request(view, *held); });
}

// The reactive owner current at this call decides how long the view lives, as its cleanup disposes
// the view.
MapView create_map_view_state(std::string style_url, MapViewOptions options, vesk_core::NodeId frame_node) {
    vesk_part_http::HttpClient client = make_view_client();
    // Read here because options is moved into the state below.
    const std::optional<CameraRequest> held = options.map.camera_request.get_untracked();
    vesk_reactive::Signal<std::vector<AttributionPart>> entries(std::vector<AttributionPart>{});
    vesk_reactive::Trigger repaint;
    auto view = std::make_shared<MapViewState>(std::move(options), std::move(client), entries, repaint, frame_node);
    view->clock = &vesk_core::clock_seconds;
    // A request posted before the view existed is not applied.
    view->inner.borrow_mut()->applied_request_seq = held ? held->seq : 0;

    vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [view] { dispose_map_view(*view); });

    vesk_reactive::Effect::create([view, url = std::move(style_url)] {
        std::optional<std::string> language = view->options.label_language.get();
        vesk_reactive::untrack([&] {
            // The reset advances the generation that the new task is then given. In the other
            // order the new load would count as outdated at once.
            reset_view(*view);
            spawn_map_task(load_style_task(view, view->generation, url, std::move(language)));
        });
    });

    vesk_reactive::Effect::create([view] {
        const std::optional<CameraRequest> request = view->options.map.camera_request.get();
        if (!request) return;
        {
            auto inner = view->inner.borrow_mut();
            // The effect also runs at creation and then meets the request noted there. With 4
            // noted, seq 4 is dropped and seq 5 is applied.
            if (request->seq == inner->applied_request_seq) return;
            inner->applied_request_seq = request->seq;
        }
        vesk_reactive::untrack([&] { apply_camera_request(view, *request); });
    });
    return view;
}

// The pending camera wins over the signals, which lag behind it until the commit. Two moves of 5
// pixels within one frame therefore add up to 10 when each starts from here.
Camera current_camera(const MapViewState& view) {
    {
        auto inner = view.inner.borrow();
        if (inner->pending_camera) return *inner->pending_camera;
    }
    const vesk_piece_map::MapState& map = view.options.map;
    const vesk_piece_map::LonLat center = map.center.get_untracked();
    const double zoom = map.zoom.get_untracked();
    const double bearing = map.bearing.get_untracked();
    auto inner = view.inner.borrow();
    // The application may write the signals beyond their limits; gestures,
    // taps and flights must start from the camera the map shows.
    return camera_at(center.lon, center.lat, zoom, bearing, inner->viewport_width, inner->viewport_height);
}

// Calls made before the next commit share one callback: of three cameras set in a row, only the
// third reaches the signals.
void set_camera(const MapView& view, Camera camera) {
    bool scheduled = false;
    {
        auto inner = view->inner.borrow_mut();
        inner->pending_camera = camera;
        scheduled = inner->slot(FrameSlot::CameraCommit).has_value();
    }
    if (scheduled) return;
    register_frame_callback(view, FrameSlot::CameraCommit,
                            [view](const vesk_core::FrameInfo&) { return commit_pending_camera(view); });
}

void commit_camera(const MapView& view, Camera camera) {
    // commit_pending_camera empties the slot without removing the callback, so a waiting one must
    // be cancelled first or its id would be lost while it is still registered.
    cancel_frame_callback(*view, FrameSlot::CameraCommit);
    view->inner.borrow_mut()->pending_camera = camera;
    commit_pending_camera(view);
}

// Sets the baseline for camera_written_elsewhere; without it a motion would be compared with
// values left by an earlier one.
void note_motion_start(const MapViewState& view) {
    const CameraSignals now = read_camera_signals(view.options.map);
    view.inner.borrow_mut()->written_camera = now;
}

// The comparison is exact, so the smallest foreign change counts, while a write of the same values
// goes unnoticed. A camera still pending plays no part.
bool camera_written_elsewhere(const MapViewState& view) {
    const CameraSignals now = read_camera_signals(view.options.map);
    const CameraSignals written = view.inner.borrow()->written_camera;
    return !(same_value(now.center.lon, written.center.lon) && same_value(now.center.lat, written.center.lat) &&
             same_value(now.zoom, written.zoom) && same_value(now.bearing, written.bearing));
}

void note_center_written(const MapViewState& view, vesk_piece_map::LonLat center) {
    // Zoom and bearing keep their old baseline, so a change the application made to either is
    // still noticed.
    view.inner.borrow_mut()->written_camera.center = center;
}

void set_viewport(const MapViewState& view, double width, double height) {
    auto inner = view.inner.borrow_mut();
    inner->viewport_width = width;
    inner->viewport_height = height;
    // A size of 0 by 300 makes the view unsized again, and a fit requested then is held until a
    // sized frame.
    inner->sized = width > 0 && height > 0;
}

void reset_view(MapViewState& view) {
    // Work started under the old generation now fails view_is_current. The camera and gestures are
    // left alone, so a language change does not move the map.
    view.generation += 1;
    {
        auto inner = view.inner.borrow_mut();
        inner->style.reset();
        inner->style_key = 0;
        inner->sprite.reset();
        inner->sources.clear();
        inner->tiles.clear();
        inner->rasters.clear();
        inner->raster_jobs.clear();
        inner->labels.reset();
        inner->label_pass_groups = 0;
    }
    const vesk_piece_map::MapState& map = view.options.map;
    map.status.set(MapStatus::loading());
    map.attribution.set(std::string());
    view.options.tapped_features.set({});
    view.attribution_entries.set({});
    view.options.pending_tiles.set(0);
    view.options.failed_tiles.set(0);
    view.repaint.notify();
}

void report_load_failure(const MapViewState& view, std::string_view what, const LoadError& error) {
    const std::string text = error.to_text();
    VESK_WARN(kViewLogTarget, "vesk-piece-map: {}: {}", vesk_process::log_excerpt(what), vesk_process::log_excerpt(text));
    // The log gets excerpts, the status the full text. With no style loaded, paint_map draws the
    // failed map for this status.
    view.options.map.status.set(MapStatus::failed(fmt::format("{}: {}", what, text)));
    view.repaint.notify();
}

// Both tests are needed: disposal clears alive without advancing the generation, and a reset does
// the reverse. A load begun in generation 3 is stale once a reset makes it 4.
bool view_is_current(const MapViewState& view, std::uint64_t generation) {
    return view.alive && view.generation == generation;
}

// A slot holds one callback, so an earlier one is removed before the new id takes its place.
void register_frame_callback(const MapView& view, FrameSlot slot, vesk_core::FrameCallback callback) {
    cancel_frame_callback(*view, slot);
    const std::uint64_t id = vesk_core::add_node_frame_callback(view->frame_node, std::move(callback));
    view->inner.borrow_mut()->slot(slot) = id;
    vesk_core::request_frame(view->frame_node);
}

void cancel_frame_callback(const MapViewState& view, FrameSlot slot) {
    // The borrow ends with this statement, before the removal below calls out. An empty slot makes
    // the call do nothing.
    std::optional<std::uint64_t> id = std::exchange(view.inner.borrow_mut()->slot(slot), std::nullopt);
    if (id) vesk_core::remove_frame_callback(*id);
}

// Forgets the id without removing the callback, unlike cancel_frame_callback.
void clear_frame_slot(const MapViewState& view, FrameSlot slot) { view.inner.borrow_mut()->slot(slot).reset(); }

bool has_frame_callback(const MapViewState& view, FrameSlot slot) {
    return view.inner.borrow_mut()->slot(slot).has_value();
}

void dispose_map_view(MapViewState& view) {
    view.alive = false;
    // A slot added to FrameSlot belongs in this list too, or its callback could outlive the view.
    for (FrameSlot slot : {FrameSlot::PanFling, FrameSlot::ZoomFling, FrameSlot::CameraFlight, FrameSlot::TapTimer,
                           FrameSlot::CameraCommit, FrameSlot::RasterKick, FrameSlot::Repaint}) {
        cancel_frame_callback(view, slot);
    }
    // Everything the view made goes with it: the rasters and the label
    // bitmap hold native images, the tiles their decoded data. A task still
    // in flight keeps the state alive but finds it gone and stops.
    std::unordered_map<TileId, RasterEntry, TileIdHash> rasters;
    std::optional<LabelImage> labels;
    std::unordered_map<TileKey, TileSlot, TileKeyHash> tiles;
    {
        auto inner = view.inner.borrow_mut();
        inner->gestures = GestureState{};
        inner->pending_camera.reset();
        rasters = std::move(inner->rasters);
        // A moved-from map is valid but its contents are unspecified, so it is cleared explicitly.
        inner->rasters.clear();
        labels = std::exchange(inner->labels, std::nullopt);
        tiles = std::move(inner->tiles);
        inner->tiles.clear();
        inner->raster_jobs.clear();
        inner->tile_groups.clear();
        inner->sources.clear();
        inner->style.reset();
        inner->style_key = 0;
        inner->sprite.reset();
    }
    // Released outside the borrow: giving an image back may call into the
    // backend, which may reach the view again.
}

}  // namespace vesk_piece_map_canvas
