#pragma once
// The map piece and the operations on its view state.
//
//     auto map = MapState::create(2.35, 48.85, 5);
//     auto options = MapViewOptions::create(map);
//     BoxedPiece piece = map_view("https://tiles.example/style.json", options);
//
// All camera movement goes through one pending camera committed to the
// MapState signals at the next frame of the view's frame node: any number
// of set_camera calls between two frames cost one set of signal writes. A
// flight's and a zoom fling's frames write their camera in that frame
// (commit_camera).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/piece_map_canvas/view/map_view_state.h"
#include "vesk/pieces/decorators/piece.h"

namespace vesk_piece_map_canvas {

inline constexpr std::string_view kViewLogTarget = "vesk_piece_map_canvas::view";
// The view's client refuses bodies over this size: the largest answers a
// map takes are PMTiles directories and tiles, well below it.
inline constexpr std::uint64_t kMapMaxBodySize = 64ull << 20;
// Every exchange of the view's client (its redirects included) ends with
// "timed out" this long after it was sent, answered or not, so a server that
// stalls or drips its answer cannot hold the map's loads.
inline constexpr std::chrono::seconds kMapRequestDeadline{20};

// The configuration of the view's client: the defaults, with bodies up to
// kMapMaxBodySize and kMapRequestDeadline as the total time-out.
vesk_part_http::ClientConfig map_client_config();

// The piece: the map's canvas with its gestures, and the attribution badge
// over its bottom leading corner.
vesk_pieces::BoxedPiece map_view(std::string_view style_url, MapViewOptions options);

// The piece over an existing view state (map_view is this over a fresh
// one whose frame node is the core's current root).
vesk_pieces::BoxedPiece map_view_piece(MapView view);

// Builds the view state of a piece (build steps 1 to 6): the client, the
// record, the attribution list and repaint trigger, the cleanup on the
// current owner and the two effects. `map_view` adds the nodes.
MapView create_map_view_state(std::string style_url, MapViewOptions options, vesk_core::NodeId frame_node);

// The newest camera, committed or not, with the stored viewport.
Camera current_camera(const MapViewState& view);
// Makes `camera` the pending camera and asks for its commit at the next frame.
void set_camera(const MapView& view, Camera camera);
// Writes `camera` to the signals now, as its commit would, and drops a
// commit waiting: for the frame callbacks that move the camera every frame
// (a flight, a zoom fling), which already run at the frame a commit would
// wait for. A callback asked for during a frame runs at the next one, so a
// commit left to follow them wrote their camera a frame late, and only on
// every second frame, the one-frame commit being asked for again each time.
void commit_camera(const MapView& view, Camera camera);
// The application writes the camera signals directly (zoom_by changes the
// zoom at once). A flight or fling moving on from its own camera would put
// that write back a frame later, so each of their frames first asks
// camera_written_elsewhere and ends, writing nothing, when it answers true.
// note_motion_start takes the signals as they are when the motion starts,
// earlier writes included; note_center_written records a centre the view
// wrote without a commit (the pan fling).
void note_motion_start(const MapViewState& view);
bool camera_written_elsewhere(const MapViewState& view);
void note_center_written(const MapViewState& view, vesk_piece_map::LonLat center);
// Stores the viewport a paint saw.
void set_viewport(const MapViewState& view, double width, double height);
// Moves the camera as `request` asks. A fit while the view has no size is
// held, and applied by `apply_unsized_fit` once a paint gives it one.
void apply_camera_request(const MapView& view, const vesk_piece_map::CameraRequest& request);
void apply_unsized_fit(const MapView& view);

// generation + 1, every cache and the label bitmap dropped, status
// Loading, attribution, tapped features and the parts list empty,
// pending_tiles 0 (in that order), then repaint.
void reset_view(MapViewState& view);
// Logs "vesk-piece-map: {what}: {error}" at warn level and sets status
// Failed with "{what}: {error}", then notifies repaint.
void report_load_failure(const MapViewState& view, std::string_view what, const LoadError& error);

// Whether a task started at `generation` may still touch the view.
bool view_is_current(const MapViewState& view, std::uint64_t generation);

// Frame callbacks of the view's frame node, one per slot: registering
// cancels the slot's previous callback; the callback empties its own slot
// (clear_frame_slot) before it answers true.
void register_frame_callback(const MapView& view, FrameSlot slot, vesk_core::FrameCallback callback);
void cancel_frame_callback(const MapViewState& view, FrameSlot slot);
void clear_frame_slot(const MapViewState& view, FrameSlot slot);
bool has_frame_callback(const MapViewState& view, FrameSlot slot);

// The view's cleanup: alive false, every frame callback cancelled, the
// gesture state reset. Loader tasks see `alive` after their next wait.
void dispose_map_view(MapViewState& view);

}  // namespace vesk_piece_map_canvas
