#pragma once
// MapState: the application-facing controller of one map, eleven signals
// the application reads and writes directly, plus a few common edits.
//
//     auto map = MapState::create(2.35, 48.85, 5);
//     std::uint64_t pin = map.add_marker({.label = "Paris", .lon = 2.35, .lat = 48.85});
//     map.fit_bounds(-10, 35, 30, 60, 24);
//
// The signals belong to the owner current at `create` and go with it; the
// record is a set of handles, so copies reach the same signals. Every read
// inside the operations is untracked (calling them from an effect subscribes
// it to nothing) and every write is a plain `set`, which notifies also for an
// equal value. User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/piece_map/web_mercator.h"
#include "vesk/reactive/signal.h"

namespace vesk_piece_map {

// Four components in [0, 1].
struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// One pin. `label` and, below it when non-empty, `detail` are drawn beside
// the pin; `key` is the application's own data and never drawn. (lon, lat)
// is the tip of the pin's stem.
struct MarkerSpec {
    std::string label;
    std::string detail;
    std::string key;
    double lon = 0;
    double lat = 0;
    Rgba color;
    friend bool operator==(const MarkerSpec&, const MarkerSpec&) = default;
};

struct Marker {
    // From 1 upward, never reused within one MapState.
    std::uint64_t id = 0;
    MarkerSpec spec;
    friend bool operator==(const Marker&, const Marker&) = default;
};

// Overlays over the map; widths in pixels (negative draws as 0).
struct LineShape {
    std::vector<LonLat> points;  // fewer than 2 draw nothing
    Rgba stroke;
    double width = 1;
    friend bool operator==(const LineShape&, const LineShape&) = default;
};
struct PolygonShape {
    std::vector<LonLat> points;  // the ring's vertices; fewer than 3 draw nothing
    Rgba fill;
    Rgba stroke;
    double width = 1;
    friend bool operator==(const PolygonShape&, const PolygonShape&) = default;
};
// Drawn as a geodesic polygon of 96 vertices.
struct CircleShape {
    double lon = 0;
    double lat = 0;
    double radius = 0;  // metres
    Rgba fill;
    Rgba stroke;
    double width = 1;
    friend bool operator==(const CircleShape&, const CircleShape&) = default;
};
using Shape = std::variant<LineShape, PolygonShape, CircleShape>;

struct MapStatus {
    enum class Kind : std::uint8_t { Loading, Ready, Failed };
    Kind kind = Kind::Loading;
    // "{what}: {error}" for Failed, empty otherwise.
    std::string text;

    static MapStatus loading() { return {}; }
    static MapStatus ready() { return {Kind::Ready, {}}; }
    static MapStatus failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    bool is_loading() const { return kind == Kind::Loading; }
    bool is_ready() const { return kind == Kind::Ready; }
    bool is_failed() const { return kind == Kind::Failed; }
    friend bool operator==(const MapStatus&, const MapStatus&) = default;
};

// Which gestures act.
struct Interactions {
    bool pan = true;     // drag and two-finger pan
    bool zoom = true;    // pinch, double tap, tap-then-drag
    bool rotate = true;  // the rotation gesture
    friend bool operator==(const Interactions&, const Interactions&) = default;
};

// The last tap as the view resolved it. (x, y) is the position in the map
// node as delivered; (lon, lat) is the point under it with that moment's
// camera, not normalized (beyond the antimeridian or the latitude limit it
// lies outside the usual ranges).
struct MapEvent {
    enum class Kind : std::uint8_t { Tapped, MarkerTapped };
    Kind kind = Kind::Tapped;
    std::uint64_t marker_id = 0;  // MarkerTapped only
    double x = 0;
    double y = 0;
    double lon = 0;
    double lat = 0;
    friend bool operator==(const MapEvent&, const MapEvent&) = default;
};

// Frame the rectangle; west may exceed east and south north.
struct FitBounds {
    double padding = 0;
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;
    friend bool operator==(const FitBounds&, const FitBounds&) = default;
};
// Centre the map; no bearing keeps the current one.
struct CenterOn {
    double lon = 0;
    double lat = 0;
    double zoom = 0;
    std::optional<double> bearing;
    friend bool operator==(const CenterOn&, const CenterOn&) = default;
};

// A camera move for the view. The view applies each `seq` once; a new
// request carries the previous request's seq + 1 (1 after none).
struct CameraRequest {
    std::variant<FitBounds, CenterOn> move;
    double duration = 0;  // seconds
    std::uint64_t seq = 0;
    friend bool operator==(const CameraRequest&, const CameraRequest&) = default;
};

class MapState {
public:
    // Creates the eleven signals under the current owner, in the order of
    // the members below: the centre normalized, the zoom clamped.
    static MapState create(double lon, double lat, double zoom);

    // Appends a marker; answers its id.
    std::uint64_t add_marker(MarkerSpec spec) const;
    // Replaces the spec of marker `id`; false (and nothing written) when
    // there is none.
    bool update_marker(std::uint64_t id, MarkerSpec spec) const;
    std::optional<MarkerSpec> marker(std::uint64_t id) const;
    // Changes the zoom at once, without animation.
    void zoom_by(double delta) const;
    // Posts a FitBounds request of 1 s: longitudes wrapped, latitudes
    // clamped, a negative or non-finite padding as 0.
    void fit_bounds(double west, double south, double east, double north, double padding) const;

    vesk_reactive::Signal<LonLat> center;
    vesk_reactive::Signal<double> zoom;
    vesk_reactive::Signal<MapStatus> status;
    vesk_reactive::Signal<std::string> attribution;
    vesk_reactive::Signal<double> bearing;  // degrees
    vesk_reactive::Signal<std::vector<Marker>> markers;
    vesk_reactive::Signal<std::vector<Shape>> shapes;
    vesk_reactive::Signal<Interactions> interactions;
    vesk_reactive::Signal<std::optional<MapEvent>> event;
    vesk_reactive::Signal<std::optional<CameraRequest>> camera_request;
    vesk_reactive::Signal<std::uint64_t> next_marker_id;

private:
    MapState(LonLat center, double zoom);
};

}  // namespace vesk_piece_map
