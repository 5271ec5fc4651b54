#pragma once
// MapViewState: the one record a map piece shares between its effects,
// gesture handlers, frame callbacks, loader tasks and paint routine.
//
// Everything here lives on the user-interface thread. `inner` is borrowed
// for one step at a time and never across a co_await, a signal write or a
// task start: copy out what is needed, release, then act. A nested borrow is
// a bug and fatal ("already borrowed: BorrowMutError").
//
// Frame callbacks capture the view (a shared_ptr), which makes a cycle
// through the core's callback table; every callback finishes by itself and
// the view's cleanup cancels those still registered, which breaks it.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/image/images.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/piece_map_canvas/attribution/attribution.h"
#include "vesk/piece_map/map_state.h"
#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/expression/image_names.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/render/tile_groups.h"
#include "vesk/piece_map_canvas/source/tile_id.h"
#include "vesk/piece_map_canvas/source/tile_source.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/view/map_view_options.h"
#include "vesk/piece_map_canvas/view/velocity_tracker.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/trigger.h"

namespace vesk_piece_map_canvas {

// The cached state of one (source, tile) pair. A Failed slot is not asked
// for again while it stays in the cache.
struct TileSlot {
    struct Pending {
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Ready {
        std::shared_ptr<const DecodedTile> tile;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct Failed {
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Pending, Ready, Failed> state;

    static TileSlot pending() { return {Pending{}}; }
    static TileSlot ready(std::shared_ptr<const DecodedTile> tile) { return {Ready{std::move(tile)}}; }
    static TileSlot failed() { return {Failed{}}; }
    bool is_pending() const { return std::holds_alternative<Pending>(state); }
    bool is_failed() const { return std::holds_alternative<Failed>(state); }
    const Ready* ready_state() const { return std::get_if<Ready>(&state); }
};

struct TileKey {
    std::string source;
    TileId tile;
    friend bool operator==(const TileKey&, const TileKey&) = default;
};

// Hash maps of the view take fresh random keys per map (SeededHash), so
// that tile contents and source names cannot aim at one bucket of every map.
struct TileKeyHash {
    std::size_t operator()(const TileKey& key) const noexcept;
    SeededHash seeded;
};
struct TileIdHash {
    std::size_t operator()(const TileId& tile) const noexcept;
    SeededHash seeded;
};

// Where one icon lies in the sprite image, in image pixels.
struct SpriteIcon {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double pixel_ratio = 1;
    friend bool operator==(const SpriteIcon&, const SpriteIcon&) = default;
};

struct SpriteSheet {
    std::map<std::string, SpriteIcon> icons;
    // The icons' names for image expressions, made once when the index
    // loads (sprite_image_names) and shared by every drawing run.
    std::shared_ptr<const ImageNames> names;
    // Absent until the sheet's image has been fetched and decoded.
    std::optional<vesk_core::ImageHandle> image;
};

// The frame-callback slots; at most one registration per slot.
enum class FrameSlot : std::uint8_t {
    CameraCommit,
    RasterKick,
    Repaint,
    PanFling,
    ZoomFling,
    CameraFlight,
    TapTimer,
};
inline constexpr std::size_t kFrameSlotCount = 7;

struct PinchGesture {
    bool active = false;
    double base_zoom = 0;
    ScreenPoint focal;
    VelocityTracker tracker;
};
struct RotationGesture {
    bool tracking = false;
    bool unlocked = false;
    double start_bearing = 0;
};
struct LastTap {
    bool valid = false;  // may still start a double tap or a tap-then-drag zoom
    ScreenPoint position;
    double time = 0;  // animation clock, seconds
    // A press began near it while its single-tap resolution waited: that
    // waiting stopped, and the press's own tap makes the double tap.
    bool second_press = false;
};
struct TapDragZoom {
    bool active = false;
    bool armed = false;  // pressed near a recent tap, not yet moved far enough to zoom
    double base_zoom = 0;
    ScreenPoint anchor;
};
struct GestureState {
    PinchGesture pinch;
    RotationGesture rotation;
    ScreenPoint last_drag;  // the drag's last translation
    LastTap last_tap;
    TapDragZoom tap_drag;
};

// One source's decoded tile serving a tile of the frame grid (the tile
// itself, an over-zoomed tile or an ancestor).
using ServingTile = std::pair<std::string, std::shared_ptr<const DecodedTile>>;

// The (source name, decoded tile id) a raster was recorded from.
struct RasterInput {
    std::string source;
    TileId tile;
    friend bool operator==(const RasterInput&, const RasterInput&) = default;
};

// A tile's own square in raster units: its 512 pixels at its own zoom.
inline constexpr double kTileUnits = 512;
inline constexpr ScreenRect kWholeTile{0, 0, kTileUnits, kTileUnits};

struct RasterEntry {
    RasterEntry() = default;
    RasterEntry(std::vector<RasterInput> inputs_, std::optional<vesk_core::ImageHandle> raster_,
                std::uint64_t last_used_, bool rendering_, ScreenRect covered_ = kWholeTile)
        : inputs(std::move(inputs_)),
          raster(std::move(raster_)),
          last_used(last_used_),
          rendering(rendering_),
          covered(covered_) {}

    std::vector<RasterInput> inputs;
    // None while the first recording is in flight.
    std::optional<vesk_core::ImageHandle> raster;
    // The frame number of the last frame that drew the entry or found its
    // inputs current.
    std::uint64_t last_used = 0;
    bool rendering = false;
    // The part of the tile's square the raster holds (a frame from cold
    // draws only what it shows; a later frame showing more extends it).
    ScreenRect covered = kWholeTile;
    // Recorded before the sprite sheet's image had come, from a style that
    // fills with its patterns: those fills are missing from the raster, so
    // once the image is there the tile is recorded again (and drawn as it
    // is meanwhile).
    bool without_sprite_image = false;
};

struct RasterJob {
    RasterJob() = default;
    RasterJob(TileId tile_, std::vector<ServingTile> sources_, ScreenRect area_ = kWholeTile,
              std::optional<vesk_core::ImageHandle> base_ = std::nullopt, ScreenRect base_area_ = {})
        : tile(tile_),
          sources(std::move(sources_)),
          area(area_),
          base(std::move(base_)),
          base_area(base_area_) {}

    TileId tile;
    std::vector<ServingTile> sources;
    // The part of the tile's square to draw.
    ScreenRect area = kWholeTile;
    // When extending: the raster held so far and the part it covers, which
    // the new raster copies instead of drawing it again.
    std::optional<vesk_core::ImageHandle> base;
    ScreenRect base_area;
};

// The label bitmap and the camera of the pass that placed it.
struct LabelImage {
    vesk_core::ImageHandle bitmap;
    Camera camera;
    std::uint64_t label_generation = 0;
};

// What the MapState's camera signals held after the view's own last write.
struct CameraSignals {
    vesk_piece_map::LonLat center;
    double zoom = 0;
    double bearing = 0;
};

struct MapViewInner {
    explicit MapViewInner(vesk_part_http::HttpClient view_client) : client(std::move(view_client)) {}

    std::optional<Camera> pending_camera;
    // Taken when a flight or fling starts and at each of the view's camera
    // writes: signals holding anything else were written by the application.
    CameraSignals written_camera;
    std::array<std::optional<std::uint64_t>, kFrameSlotCount> frame_slots{};
    GestureState gestures;
    double viewport_width = 1;
    double viewport_height = 1;
    // Whether a paint (or set_viewport) gave the view a size of its own; the
    // 1 x 1 above is only a placeholder until then.
    bool sized = false;
    // A fit request that came while the view had no size: framed against
    // the placeholder it would land at a zoom for a 1-pixel map, so it waits
    // for the first paint with a size.
    std::optional<vesk_piece_map::CameraRequest> unsized_fit;
    std::uint64_t applied_request_seq = 0;
    vesk_part_http::HttpClient client;

    // Ordered by name: the frame walks the sources in the same order every
    // frame, and raster inputs are compared in that order.
    std::map<std::string, std::shared_ptr<const TileSource>> sources;
    std::unordered_map<TileKey, TileSlot, TileKeyHash> tiles;
    std::shared_ptr<const Style> style;
    // The style's style_identity, under which its decoded tiles are shared
    // with the other views of the same style; 0 shares nothing.
    std::uint64_t style_key = 0;
    std::shared_ptr<const SpriteSheet> sprite;
    std::uint64_t label_generation = 0;
    // The groups the last frame drew, for the label pass and the feature query.
    std::vector<TileGroup> tile_groups;

    // Frames drawn with a size; never reset.
    std::uint64_t frame_number = 0;
    std::unordered_map<TileId, RasterEntry, TileIdHash> rasters;
    // Wanted by the last frame, nearest to the viewport centre first.
    std::vector<RasterJob> raster_jobs;
    std::uint64_t raster_tasks = 0;
    // The frame at which the raster kick callback was registered.
    std::uint64_t raster_kick_frame = 0;
    // 2 until rasterizing proves slow, then 1 for the view's life.
    double raster_scale = 2.0;
    std::vector<double> raster_samples;  // paint times, ms

    std::optional<LabelImage> labels;
    std::uint64_t label_pass_frame = 0;
    std::uint64_t label_pass_groups = 0;
    bool label_pass_running = false;

    std::optional<std::uint64_t>& slot(FrameSlot s) { return frame_slots[static_cast<std::size_t>(s)]; }
};

struct MapViewState {
    MapViewState(MapViewOptions view_options, vesk_part_http::HttpClient client,
                 vesk_reactive::Signal<std::vector<AttributionPart>> entries, vesk_reactive::Trigger repaint_trigger,
                 vesk_core::NodeId node)
        : options(std::move(view_options)),
          attribution_entries(entries),
          repaint(repaint_trigger),
          frame_node(node),
          inner(MapViewInner(std::move(client))) {}

    MapViewOptions options;
    vesk_reactive::Signal<std::vector<AttributionPart>> attribution_entries;
    vesk_reactive::Trigger repaint;
    vesk_core::NodeId frame_node;
    // The node that carries the gestures (the canvas): release velocities
    // are read from it.
    vesk_core::NodeId gesture_node;
    std::uint64_t generation = 0;
    bool alive = true;
    // The animation clock in seconds (the core's clock_seconds); the
    // gestures time taps and flings with it.
    std::function<double()> clock;
    mutable vesk_process::BorrowCell<MapViewInner> inner;
};

using MapView = std::shared_ptr<MapViewState>;

}  // namespace vesk_piece_map_canvas
