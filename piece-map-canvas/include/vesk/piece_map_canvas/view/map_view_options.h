#pragma once
// What the application hands to the map piece: its MapState and five
// signals of the view (tile loads in flight, frame statistics, the label
// language, the features under the last tap and the tile loads that
// failed).
//
//     auto options = MapViewOptions::create(map);
//     options.set_language("de");   // reloads the map with German names

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/piece_map/map_state.h"
#include "vesk/piece_map_canvas/view/feature_hit.h"
#include "vesk/piece_map_canvas/view/stats.h"
#include "vesk/reactive/signal.h"

namespace vesk_piece_map_canvas {

struct MapViewOptions {
    // Creates pending_tiles, stats, label_language, tapped_features and
    // failed_tiles, in this order, under the current owner; the copy of
    // `map` shares its signals.
    static MapViewOptions create(vesk_piece_map::MapState map);

    // None, or a copy of the text (an empty text is a language too).
    void set_language(std::optional<std::string_view> language) const;

    vesk_piece_map::MapState map;
    vesk_reactive::Signal<std::uint64_t> pending_tiles;
    vesk_reactive::Signal<Stats> stats;
    vesk_reactive::Signal<std::optional<std::string>> label_language;
    vesk_reactive::Signal<std::vector<FeatureHit>> tapped_features;
    // The tile loads of the current style load that ended in an error (a
    // refused request, a status outside 2xx, bytes that do not decode); a
    // tile the source has no data for is none. The load status stays Ready
    // through them, so this is how a screen tells a map whose tiles cannot
    // be had from one still drawing. A new style load starts it at 0.
    vesk_reactive::Signal<std::uint64_t> failed_tiles;
};

}  // namespace vesk_piece_map_canvas
