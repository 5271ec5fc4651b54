#include "vesk/piece_map_canvas/view/gestures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "vesk/core/gesture/gesture_state.h"
#include "vesk/piece_map_canvas/camera/camera_animation.h"
#include "vesk/piece_map_canvas/render/feature_query.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"

namespace vesk_piece_map_canvas {

using vesk_core::NodeEvent;
using vesk_piece_map::Interactions;
using vesk_piece_map::kMaxZoom;
using vesk_piece_map::kMinZoom;
using vesk_piece_map::kWorldSize;
using vesk_piece_map::lon_lat_to_world;
using vesk_piece_map::world_to_lon_lat;
namespace event = vesk_core::event;

namespace {

constexpr std::uint8_t kBegan = 0;
constexpr std::uint8_t kChanged = 1;

Interactions interactions_of(const MapViewState& view) { return view.options.map.interactions.get_untracked(); }

double now_of(const MapViewState& view) { return view.clock ? view.clock() : vesk_core::clock_seconds(); }

double distance(ScreenPoint a, ScreenPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

double limit_zoom(double z) { return std::min(kMaxZoom, std::max(kMinZoom, z)); }

double sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

// The single-tap resolution of map_tap_handler with the camera the tap was
// made under.
void resolve_tap(const MapView& view, double x, double y, const Camera& camera);

void pan_by(const MapView& view, double dx, double dy) {
    set_camera(view, pan_camera_by(current_camera(*view), dx, dy));
}

vesk_core::Point release_velocity(const MapViewState& view, vesk_core::GestureKind kind) {
    return vesk_core::gesture_velocity(view.gesture_node, kind);
}

// Tap-then-drag zoom, tried first on every drag event whatever the flags;
// true when it took the event. A press soon after a tap and near it only
// arms the zoom: the backend begins a drag at every press, so the second
// click of a double click comes here too. Its tap waits (it is not
// resolved alone while the press is held), and it stays the first of a
// double tap until the press moves beyond what a click may wander; only
// then does the zoom start.
bool tap_drag_zoom(const MapView& view, const event::Drag& drag, const Interactions& flags) {
    if (drag.phase == kBegan) {
        const double now = now_of(*view);
        const ScreenPoint start{drag.x - drag.dx, drag.y - drag.dy};
        const bool tap_waiting = has_frame_callback(*view, FrameSlot::TapTimer);
        {
            auto inner = view->inner.borrow_mut();
            GestureState& g = inner->gestures;
            g.tap_drag = TapDragZoom{};
            g.last_tap.second_press = false;
            if (!(g.last_tap.valid && now - g.last_tap.time <= kTapDragWindow &&
                  distance(start, g.last_tap.position) <= kDoubleTapDistance && flags.zoom))
                return false;
            g.tap_drag.armed = true;
            g.tap_drag.anchor = g.last_tap.position;
            g.last_tap.second_press = tap_waiting;
        }
        cancel_frame_callback(*view, FrameSlot::TapTimer);
        return true;
    }
    TapDragZoom zoom;
    {
        auto inner = view->inner.borrow_mut();
        zoom = inner->gestures.tap_drag;
        if (!zoom.active && !zoom.armed) return false;
        if (drag.phase != kChanged) inner->gestures.tap_drag = TapDragZoom{};
    }
    if (!zoom.active) {
        if (drag.phase != kChanged || std::hypot(drag.dx, drag.dy) < kTapDragSlop) return true;
        cancel_camera_motion(*view);
        zoom = TapDragZoom{true, false, current_camera(*view).zoom, zoom.anchor};
        auto inner = view->inner.borrow_mut();
        inner->gestures.last_tap.valid = false;
        inner->gestures.last_tap.second_press = false;
        inner->gestures.tap_drag = zoom;
    }
    const double target = limit_zoom(zoom.base_zoom - drag.dy / kTapDragPixelsPerLevel);
    set_camera(view, zoom_camera_about(current_camera(*view), target, zoom.anchor));
    return true;
}

}  // namespace

void cancel_camera_motion(const MapViewState& view) {
    cancel_frame_callback(view, FrameSlot::PanFling);
    cancel_frame_callback(view, FrameSlot::ZoomFling);
    cancel_frame_callback(view, FrameSlot::CameraFlight);
}

void map_pan_handler(const MapView& view, const NodeEvent& ev) {
    const auto* drag = ev.get_if<event::Drag>();
    if (drag == nullptr) return;
    const Interactions flags = interactions_of(*view);
    if (tap_drag_zoom(view, *drag, flags)) return;
    if (!flags.pan) return;
    if (drag->phase == kBegan) {
        view->inner.borrow_mut()->gestures.last_drag = {drag->dx, drag->dy};
        cancel_camera_motion(*view);
        return;
    }
    ScreenPoint step;
    {
        auto inner = view->inner.borrow_mut();
        const ScreenPoint last = inner->gestures.last_drag;
        step = {drag->dx - last.x, drag->dy - last.y};
        inner->gestures.last_drag = {drag->dx, drag->dy};
    }
    if (step.x != 0 || step.y != 0) pan_by(view, step.x, step.y);
    if (drag->phase != kChanged) {
        const vesk_core::Point v = release_velocity(*view, vesk_core::GestureKind::Drag);
        start_pan_fling(view, v.x, v.y);
    }
}

void map_scroll_pan_handler(const MapView& view, const NodeEvent& ev) {
    const auto* pan = ev.get_if<event::Pan>();
    if (pan == nullptr || !interactions_of(*view).pan) return;
    if (pan->phase == kBegan) cancel_camera_motion(*view);
    pan_by(view, pan->dx, pan->dy);
    if (pan->phase != kBegan && pan->phase != kChanged) {
        const vesk_core::Point v = release_velocity(*view, vesk_core::GestureKind::Pan);
        start_pan_fling(view, v.x, v.y);
    }
}

void map_pinch_handler(const MapView& view, const NodeEvent& ev) {
    const auto* pinch = ev.get_if<event::Pinch>();
    if (pinch == nullptr || !interactions_of(*view).zoom) return;
    const double now = now_of(*view);
    const Camera camera = current_camera(*view);
    const ScreenPoint focal{pinch->x, pinch->y};
    const double levels = std::log2(std::max(pinch->scale, 1e-6));
    // A scale that is no number, or +inf (the fingers' distance over a start
    // distance of 0: both began at one point), tells nothing of how far they
    // moved; taken as a ratio it sent the map to zoom 0 or 22 at once. Such
    // a step changes nothing, and such a release keeps the zoom it finds.
    const bool measured = pinch->scale < std::numeric_limits<double>::infinity();
    if (pinch->phase == kChanged && !measured) return;
    double zoom = camera.zoom;
    bool lone_step = false;
    {
        auto inner = view->inner.borrow_mut();
        lone_step = pinch->phase == kChanged && !inner->gestures.pinch.active;
    }
    // A lone step (a notch of the zooming wheel) is a whole zoom of its own,
    // begun and ended at once: like a pinch's start it stops the map's
    // motion, or the next frame of a flight put the camera back where the
    // flight had it, and the notch was lost.
    if (pinch->phase == kBegan || lone_step) cancel_camera_motion(*view);
    {
        auto inner = view->inner.borrow_mut();
        PinchGesture& p = inner->gestures.pinch;
        p.focal = focal;
        if (pinch->phase == kBegan) {
            p.active = true;
            p.base_zoom = camera.zoom;
            p.tracker.clear();
            p.tracker.push(now, p.base_zoom, 0);
        } else if (pinch->phase == kChanged) {
            zoom = p.active ? p.base_zoom + levels : camera.zoom + levels;
            if (p.active) p.tracker.push(now, zoom, 0);
        } else {
            // Released: a pinch that never began keeps the current zoom.
            if (p.active && measured) zoom = p.base_zoom + levels;
            p.active = false;
        }
    }
    set_camera(view, zoom_camera_about(current_camera(*view), zoom, focal));
    if (pinch->phase != kBegan && pinch->phase != kChanged) start_zoom_fling(view, zoom, now);
}

void start_zoom_fling(const MapView& view, double zoom, double now) {
    double v = 0;
    ScreenPoint focal;
    {
        auto inner = view->inner.borrow_mut();
        PinchGesture& p = inner->gestures.pinch;
        p.tracker.push(now, zoom, 0);
        v = p.tracker.velocity(now).x;
        p.tracker.clear();
        focal = p.focal;
    }
    if (!(std::abs(v) >= kZoomFlingMinSpeed)) return;
    v = std::min(kZoomFlingMaxSpeed, std::max(-kZoomFlingMaxSpeed, v));
    note_motion_start(*view);
    register_frame_callback(view, FrameSlot::ZoomFling, [view, v, focal](const vesk_core::FrameInfo& frame) mutable {
        if (camera_written_elsewhere(*view)) {
            clear_frame_slot(*view, FrameSlot::ZoomFling);
            return true;
        }
        const double dt = frame.delta;
        if (!(dt > 0)) return false;
        v *= std::pow(0.992, 1000 * dt);
        if (std::abs(v) < 0.02) {
            clear_frame_slot(*view, FrameSlot::ZoomFling);
            return true;
        }
        const Camera camera = current_camera(*view);
        const double next = std::min(kMaxZoom, std::max(kMinZoom, camera.zoom + v * dt));
        if (next == camera.zoom) {
            clear_frame_slot(*view, FrameSlot::ZoomFling);
            return true;
        }
        commit_camera(view, zoom_camera_about(camera, next, focal));
        return false;
    });
}

void start_pan_fling(const MapView& view, double vx, double vy) {
    const double speed = std::hypot(vx, vy);
    if (!(speed >= kPanFlingMinSpeed)) return;
    const Camera camera = current_camera(*view);
    const WorldPoint p0 = lon_lat_to_world(camera.lon, camera.lat);
    const Camera moved = pan_camera_by(camera, vx * 0.001, vy * 0.001);
    const WorldPoint p1 = lon_lat_to_world(moved.lon, moved.lat);
    double dx = p1.x - p0.x;
    if (std::abs(dx) > kWorldSize / 2) dx -= kWorldSize * sign(dx);
    const double k = std::min(kPanFlingMaxSpeed / speed, 1.0);
    double wx = dx / 0.001 * k;
    double wy = (p1.y - p0.y) / 0.001 * k;
    const double s = std::exp2(camera.zoom);
    note_motion_start(*view);
    register_frame_callback(view, FrameSlot::PanFling,
                            [view, wx, wy, s](const vesk_core::FrameInfo& frame) mutable {
                                if (camera_written_elsewhere(*view)) {
                                    clear_frame_slot(*view, FrameSlot::PanFling);
                                    return true;
                                }
                                const double dt = frame.delta;
                                if (!(dt > 0)) return false;
                                const double decay = std::pow(0.998, 1000 * dt);
                                wx *= decay;
                                wy *= decay;
                                if (std::hypot(wx, wy) * s < 2) {
                                    clear_frame_slot(*view, FrameSlot::PanFling);
                                    return true;
                                }
                                const vesk_piece_map::MapState& map = view->options.map;
                                const vesk_piece_map::LonLat center = map.center.get_untracked();
                                const WorldPoint c = lon_lat_to_world(center.lon, center.lat);
                                const vesk_piece_map::LonLat next = world_to_lon_lat(c.x + wx * dt, c.y + wy * dt);
                                const vesk_piece_map::LonLat moved = vesk_piece_map::normalize_lon_lat(next.lon, next.lat);
                                note_center_written(*view, moved);
                                map.center.set(moved);
                                return false;
                            });
}

void map_rotate_handler(const MapView& view, const NodeEvent& ev) {
    const auto* rotate = ev.get_if<event::Rotate>();
    if (rotate == nullptr || !interactions_of(*view).rotate) return;
    const double e = rotate->angle * 180.0 / std::numbers::pi;
    const Camera camera = current_camera(*view);
    double bearing = camera.bearing;
    bool unlocked_now = false;
    {
        auto inner = view->inner.borrow_mut();
        RotationGesture& r = inner->gestures.rotation;
        if (rotate->phase == kBegan) {
            r = RotationGesture{true, false, camera.bearing};
            return;
        }
        if (rotate->phase == kChanged) {
            if (r.tracking && !r.unlocked) {
                if (std::abs(e) < kRotationUnlock) return;
                r.unlocked = true;
                unlocked_now = true;
            }
            bearing = r.tracking ? r.start_bearing - (e - kRotationUnlock * sign(e)) : camera.bearing - e;
        } else {
            if (r.tracking && r.unlocked) bearing = r.start_bearing - (e - kRotationUnlock * sign(e));
            r.tracking = false;
            r.unlocked = false;
        }
    }
    if (unlocked_now) {
        cancel_frame_callback(*view, FrameSlot::PanFling);
        cancel_frame_callback(*view, FrameSlot::CameraFlight);
    }
    const ScreenPoint focal{rotate->x, rotate->y};
    Camera next = rotate_camera_about(current_camera(*view), bearing, focal);
    // A map already facing north has nothing to turn back: the snap's flight
    // would only stop the flings that the same touch's pinch and drag ended
    // in, and every two-finger touch ends a rotation, turned or not.
    if (rotate->phase != kChanged && next.bearing != 0 && std::abs(normalize_bearing(next.bearing)) < kNorthSnap) {
        next.bearing = 0;
        animate_camera_to(view, next, 0.5);
        return;
    }
    set_camera(view, next);
}

void map_tap_gesture_handler(const MapView& view, const NodeEvent& ev) {
    const auto* tap = ev.get_if<event::Tap>();
    if (tap == nullptr) return;
    const ScreenPoint position{tap->x, tap->y};
    const double now = now_of(*view);
    bool double_tap = false;
    bool second_press = false;
    {
        auto inner = view->inner.borrow();
        second_press = inner->gestures.last_tap.second_press;
    }
    if (second_press || has_frame_callback(*view, FrameSlot::TapTimer)) {
        {
            auto inner = view->inner.borrow();
            const LastTap& last = inner->gestures.last_tap;
            double_tap = last.valid && distance(position, last.position) <= kDoubleTapDistance;
        }
        cancel_frame_callback(*view, FrameSlot::TapTimer);
    }
    view->inner.borrow_mut()->gestures.last_tap = LastTap{!double_tap, position, now};
    if (double_tap && interactions_of(*view).zoom) {
        const Camera camera = current_camera(*view);
        const double target = std::round(camera.zoom + 1);
        animate_camera_to(view, zoom_camera_about(camera, target, position), 0.3);
        return;
    }
    // The tap answers for the map as it was when the click was made: the
    // click's own release may fling the map on before the timer fires.
    register_frame_callback(view, FrameSlot::TapTimer,
                            [view, position, at_tap = current_camera(*view),
                             elapsed = 0.0](const vesk_core::FrameInfo& frame) mutable {
                                elapsed += frame.delta;
                                if (elapsed < kTapTimerDelay) return false;
                                clear_frame_slot(*view, FrameSlot::TapTimer);
                                resolve_tap(view, position.x, position.y, at_tap);
                                return true;
                            });
}

void map_tap_handler(const MapView& view, double x, double y) { resolve_tap(view, x, y, current_camera(*view)); }

namespace {

void resolve_tap(const MapView& view, double x, double y, const Camera& camera) {
    const WorldPoint world = screen_to_world(camera, {x, y});
    const vesk_piece_map::LonLat at = world_to_lon_lat(world.x, world.y);
    const vesk_piece_map::MapState& map = view->options.map;
    const std::vector<vesk_piece_map::Marker> markers = map.markers.get_untracked();
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
        // Every copy of the world shows the pin, and each copy answers a tap.
        const auto hit = [&](ScreenPoint a) {
            const ScreenPoint head{a.x, a.y - kPinHeadLift};
            const bool head_hit = distance({x, y}, head) <= kPinHeadRadius;
            const double q = std::min(1.0, std::max(0.0, (y - head.y) / kPinHeadLift));
            const bool stem_hit =
                std::abs(x - a.x) <= kPinStemBand && std::abs(y - (head.y + kPinHeadLift * q)) <= kPinStemBand;
            return head_hit || stem_hit;
        };
        const std::vector<ScreenPoint> copies =
            world_copies_on_screen(camera, lon_lat_to_world(it->spec.lon, it->spec.lat), kPinCullMargin);
        if (std::any_of(copies.begin(), copies.end(), hit)) {
            view->options.tapped_features.set({});
            map.event.set(vesk_piece_map::MapEvent{vesk_piece_map::MapEvent::Kind::MarkerTapped, it->id, x, y,
                                                   at.lon, at.lat});
            return;
        }
    }
    // The features under the tap, from what the last frame drew. That
    // frame may show the map moved on since the tap: the tapped point is
    // looked for where it lies now, on the copy of the world nearest the
    // one tapped. The borrow ends before the signal writes, which may run
    // effects.
    const Camera shown = current_camera(*view);
    ScreenPoint query{x, y};
    if (shown != camera) {
        const WorldPoint then = lon_lat_to_world(camera.lon, camera.lat);
        const WorldPoint now = lon_lat_to_world(shown.lon, shown.lat);
        double wrap = std::round((now.x - then.x) / kWorldSize);
        if (!std::isfinite(wrap)) wrap = 0;
        query = world_to_screen(shown, {world.x + wrap * kWorldSize, world.y});
    }
    std::vector<FeatureHit> hits;
    {
        auto inner = view->inner.borrow();
        if (inner->style) hits = query_features(*inner->style, shown, inner->tile_groups, query.x, query.y);
    }
    view->options.tapped_features.set(std::move(hits));
    map.event.set(vesk_piece_map::MapEvent{vesk_piece_map::MapEvent::Kind::Tapped, 0, x, y, at.lon, at.lat});
}

}  // namespace

}  // namespace vesk_piece_map_canvas
