#pragma once
// The city pins of the world map and the two effects that keep them
// current: labels that follow the zoom and the locale, and taps that open a
// city.

#include <cstdint>
#include <vector>

#include "vesk/app/app_state.h"
#include "vesk/piece_map/map_state.h"

namespace vesk_app {

// A pin's fill when it is created, and the world map's fill once the
// label effect has run (#166C68).
inline constexpr vesk_piece_map::Rgba kPinCreatedFill{0.86, 0.2, 0.18, 1.0};
inline constexpr vesk_piece_map::Rgba kWorldPinFill{22.0 / 255, 108.0 / 255, 104.0 / 255, 1.0};

// World-map pins carry their city's name from this zoom on.
inline constexpr double kPinLabelZoom = 3.0;

// Adds one pin per city of [first, last) (clamped to the catalogue): empty
// label and detail, the index in decimal as key, the city's position, the
// creation fill. Answers the marker ids in city order.
std::vector<std::uint64_t> city_pins(const vesk_piece_map::MapState& map, std::uint32_t first, std::uint32_t last);

// The effect that relabels the pins: runs now and again whenever the
// current locale or the map's zoom changes; every pin gets its city's
// translated name from kPinLabelZoom on (empty below), and the world fill.
// `marker_ids[n]` is city n's pin.
void install_pin_label_effect(const vesk_piece_map::MapState& map, std::vector<std::uint64_t> marker_ids);

// The effect that opens the city of a tapped pin: only a pin tap whose pin
// exists and whose key reads as a city index (the route number rule)
// replaces the navigation stack with [City n]; anything else does nothing.
void install_pin_tap_effect(const vesk_piece_map::MapState& map, vesk_reactive::Signal<std::vector<Route>> stack);

}  // namespace vesk_app
