#pragma once
// The animated flight from the view's current camera to a target camera:
// eased, the shorter way round the world, dipping out at most 6 zoom levels
// at its middle, ending exactly on the target.

#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/view/map_view_state.h"

namespace vesk_piece_map_canvas {

// Cancels the pan fling, the zoom fling and a running flight. A duration
// <= 0 or not finite, or a target with the current centre, zoom and
// bearing, only sets the camera (committed at the next frame) and
// registers no flight.
void animate_camera_to(const MapView& view, Camera target, double duration);

}  // namespace vesk_piece_map_canvas
