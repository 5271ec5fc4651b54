#include "vesk/piece_map_canvas/camera/camera_animation.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "vesk/piece_map_canvas/view/map_view.h"

namespace vesk_piece_map_canvas {

void animate_camera_to(const MapView& view, Camera target, double duration) {
    const Camera from = current_camera(*view);
    cancel_frame_callback(*view, FrameSlot::PanFling);
    cancel_frame_callback(*view, FrameSlot::ZoomFling);
    cancel_frame_callback(*view, FrameSlot::CameraFlight);
    if (!flight_needed(from, target, duration)) {
        set_camera(view, target);
        return;
    }
    auto start = std::make_shared<std::optional<double>>();
    note_motion_start(*view);
    register_frame_callback(
        view, FrameSlot::CameraFlight,
        [view, flight = plan_flight(from, target, duration), start](const vesk_core::FrameInfo& frame) {
            // The application moved the camera itself: its write stands.
            if (camera_written_elsewhere(*view)) {
                clear_frame_slot(*view, FrameSlot::CameraFlight);
                return true;
            }
            if (!*start) *start = frame.time;
            const double a = std::min(1.0, std::max(0.0, (frame.time - **start) / flight.duration));
            // Written in this frame: left to a commit at the next one, the
            // map moved only every second frame.
            if (a >= 1) {
                clear_frame_slot(*view, FrameSlot::CameraFlight);
                commit_camera(view, flight.target);
                return true;
            }
            commit_camera(view, flight_camera(flight, a));
            return false;
        });
}

}  // namespace vesk_piece_map_canvas
