/*
 * Implements the map controller as operations over signals: each reads the current value
 * untracked, so an effect that calls one does not subscribe to what it reads, and then writes the
 * new value. Camera numbers are normalized before they are stored. Fitting bounds moves neither
 * center nor zoom here; it only posts a request.
 */
#include "vesk/piece_map/map_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vesk/reactive/batch.h"

namespace vesk_piece_map {

// Stores the camera exactly as given; create() does the normalizing.
MapState::MapState(LonLat initial_center, double initial_zoom)
    : center(initial_center),
      zoom(initial_zoom),
      status(MapStatus::loading()),
      attribution(std::string()),
      bearing(0.0),
      markers(std::vector<Marker>()),
      shapes(std::vector<Shape>()),
      interactions(Interactions{}),
      event(std::optional<MapEvent>()),
      camera_request(std::optional<CameraRequest>()),
      next_marker_id(std::uint64_t{1}) {}

MapState MapState::create(double lon, double lat, double zoom) {
    return MapState(normalize_lon_lat(lon, lat), clamp_zoom(zoom));
}

// The list is changed where it is stored: a copy of it for each marker
// added or changed would make a map of many markers, built one by one,
// copy them all again for every one.
std::uint64_t MapState::add_marker(MarkerSpec spec) const {
    const std::uint64_t id = next_marker_id.get_untracked();
    next_marker_id.set(id + 1);
    markers.update([&](std::vector<Marker>& list) { list.push_back(Marker{id, std::move(spec)}); });
    return id;
}

bool MapState::update_marker(std::uint64_t id, MarkerSpec spec) const {
    const auto matches = [id](const Marker& m) { return m.id == id; };
    // This check keeps a miss from notifying readers, and the update below dereferences its search
    // result relying on it.
    const bool found = vesk_reactive::untrack([&] {
        return markers.with([&](const std::vector<Marker>& list) { return std::ranges::any_of(list, matches); });
    });
    if (!found) return false;
    markers.update([&](std::vector<Marker>& list) { std::ranges::find_if(list, matches)->spec = std::move(spec); });
    return true;
}

std::optional<MarkerSpec> MapState::marker(std::uint64_t id) const {
    return vesk_reactive::untrack([&] {
        return markers.with([id](const std::vector<Marker>& list) -> std::optional<MarkerSpec> {
            for (const Marker& m : list) {
                if (m.id == id) return m.spec;
            }
            return std::nullopt;
        });
    });
}

// A non-finite sum gives 0 instead of keeping the old zoom; 21.5 + 1 gives 22.
void MapState::zoom_by(double delta) const { zoom.set(clamp_zoom(zoom.get_untracked() + delta)); }

void MapState::fit_bounds(double west, double south, double east, double north, double padding) const {
    const std::optional<CameraRequest> previous = camera_request.get_untracked();
    // Numbering continues from the stored request, so repeating the same box still yields a
    // different value; after seq 40 comes 41, and after an empty signal 1.
    const std::uint64_t seq = previous ? previous->seq + 1 : 1;
    // Edges are cleaned independently, so east can end up below west: 190 to 540 becomes -170 to
    // -180.
    FitBounds box{
        .padding = std::isfinite(padding) ? std::max(padding, 0.0) : 0.0,
        .west = wrap_longitude(west),
        .south = clamp_latitude(south),
        .east = wrap_longitude(east),
        .north = clamp_latitude(north),
    };
    camera_request.set(CameraRequest{box, 1.0, seq});
}

}  // namespace vesk_piece_map
