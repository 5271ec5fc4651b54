#pragma once
// The application's screens, one per route, and the map piece the Discover
// screen and the planner share.

#include <cstdint>
#include <string>

#include "vesk/app/app_state.h"
#include "vesk/app/route.h"
#include "vesk/app/screen_for_route.h"
#include "vesk/piece_map/map_state.h"
#include "vesk/piece_map_canvas/view/map_view_options.h"
#include "vesk/pieces/decorators/piece.h"
#include "vesk/reactive/memo.h"

namespace vesk_app {

// A map piece with what the screens watch of it.
struct TravelMap {
    vesk_pieces::BoxedPiece piece;
    // True once the style has loaded, no tile load is in flight and the
    // last frame drew tile images.
    vesk_reactive::Memo<bool> ready;
    // True while the map has nothing to show for a failure: its style or a
    // source failed, or tile loads failed and the last frame drew no tile
    // images.
    vesk_reactive::Memo<bool> unavailable;
    vesk_piece_map_canvas::MapViewOptions options;
};

// The map over `map` with the current map style (map_style.h) and labels in
// the language of the current locale, cut before its first "-" or "_".
TravelMap travel_map(const vesk_piece_map::MapState& map);

// The label language a locale tag gives the map: "en-US" gives "en",
// "zh-CN" "zh", "ar" stays "ar".
std::string map_label_language(std::string_view locale);

// The world map's status texts: "map_loading" while loading,
// "map_unavailable" while `unavailable` holds, and "map_hint" (id
// "map_ready") while `ready` holds.
vesk_pieces::BoxedPiece world_map_status(const vesk_piece_map::MapState& map, vesk_reactive::Memo<bool> ready,
                                         vesk_reactive::Memo<bool> unavailable);

// Discover: the photograph, the invitation, the buttons to My trip and
// Settings, the world map with its status texts and camera buttons.
vesk_pieces::BoxedPiece home_screen(AppState state);
// The inline city search field and city list, which the Discover screen
// keeps behind a switch that is off.
vesk_pieces::BoxedPiece city_search_field(const AppState& state);
vesk_pieces::BoxedPiece city_list(const AppState& state);
// Whether the Discover screen builds the two above; constantly off.
inline constexpr bool kInlineCitySearch = false;

// The planner's own map controller: centred on the city (Paris above 27)
// at zoom 11.5 with one pin, an empty key and the creation fill, labelled
// with the city's name in the current locale and relabelled on a switch.
vesk_piece_map::MapState city_map_state(std::uint32_t city);

// The planner of city `city`.
vesk_pieces::BoxedPiece city_screen(AppState state, std::uint32_t city);
// My trip: the saved trip's summary, or the invitation when none is saved.
vesk_pieces::BoxedPiece saved_screen(AppState state);
// The summary of the saved trip; fatal when none is saved.
vesk_pieces::BoxedPiece saved_summary(const AppState& state);
// Settings: the language picker, the appearance button and the notes.
vesk_pieces::BoxedPiece settings_screen(AppState state);

}  // namespace vesk_app
