/*
 * Builds the Discover page as one scrolling column: photo, headings, buttons to the trip and the
 * settings, an optional city search, and the world map with its status texts and camera buttons.
 * The map state comes from AppState, where create_root_state has already put the pins and their
 * effects, so this page only displays and steers it. travel_map turns that state into a piece and
 * two memos, which decide the texts shown under the map. Navigation goes through open_route with
 * the same shared state.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen_parts.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/screens.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/structure/dynamic.h"

namespace vesk_app {

using detail::localized;
using vesk_core::ElementId;
using vesk_localization_ui::Tr;
using vesk_pieces::BoxedPiece;
using vesk_pieces::Button;
using vesk_pieces::Dynamic;
using vesk_pieces::FnPiece;
using vesk_pieces::Label;

namespace {

// city_list.cpp has its own constant of 320 to match this height, so a change here has to be
// repeated there.
constexpr double kMapHeight = 320;

// Puts the action into the shared, constant function that on_press takes. The action runs long
// after home_screen has returned, so it must capture by value, as the callers here do with state
// and map.
Button::PressFn press(std::function<void()> action) {
    return std::make_shared<const std::function<void()>>(std::move(action));
}

// The world view's band: 130° W to 155° E, 40° S to 65° N.
void show_world(const vesk_piece_map::MapState& map) { map.fit_bounds(-130, -40, 155, 65, 24); }

// The key is only a view of the caller's text; the calls in this file pass string literals, which
// live as long as the program.
BoxedPiece status_text(std::string_view key) { return vesk_pieces::box_piece(Label(localized(key), 6).wrap()); }

}  // namespace

// Three separate conditions, each with a text that is built only while its condition holds.
// Loading is read from the map's status, the other two from the memos of travel_map, so the caller
// must pass memos that belong to the same map.
BoxedPiece world_map_status(const vesk_piece_map::MapState& map, vesk_reactive::Memo<bool> ready,
                            vesk_reactive::Memo<bool> unavailable) {
    return vesk_pieces::box_piece(vesk_pieces::stack_of(
        4, 0,
        detail::pieces_of(Dynamic::when([status = map.status] { return status.get().is_loading(); },
                                        [] { return status_text("map_loading"); }),
                          Dynamic::when([unavailable] { return unavailable.get(); },
                                        [] { return status_text("map_unavailable"); }),
                          Dynamic::when([ready] { return ready.get(); }, [] {
                              // The only one of the three texts with an id, which therefore exists
                              // just while the map is ready.
                              return vesk_pieces::box_piece(
                                  Label(localized("map_hint"), 6).wrap().id(ElementId(ids::kMapReady)));
                          }))));
}

// Unlike city_screen, which creates a map for each page, this uses the one map in AppState. Its
// pins and camera position therefore do not depend on this page being built again.
BoxedPiece home_screen(AppState state) {
    const vesk_piece_map::MapState map = state.world_map;
    TravelMap world = travel_map(map);
    // Taken out before world.piece is moved into the map's builder, so that the status texts do
    // not need the TravelMap itself.
    const vesk_reactive::Memo<bool> ready = world.ready;
    const vesk_reactive::Memo<bool> unavailable = world.unavailable;

    std::vector<BoxedPiece> column;
    column.push_back(vesk_pieces::box_piece(
        vesk_pieces::Image::content(vesk_core::ImageContent{std::string("photo_paris")})
            .aspect_ratio(16.0 / 9.0)
            .fit(1)
            .frame_height([] { return detail::photo_height(); })
            .fill(vesk_pieces::kFillHorizontal)
            .id(ElementId(ids::kHomePhoto))));
    // The 28.0 fills the message's "count" argument. It is a literal and does not follow
    // kCityCount.
    column.push_back(vesk_pieces::box_piece(
        Label(localized(detail::request_with("collection", "count", 28.0)), 7).wrap().color(detail::accent_color())));
    column.push_back(vesk_pieces::box_piece(Label(localized("choose_city"), 1).wrap()));
    column.push_back(vesk_pieces::box_piece(Label(localized("escape_caption"), 6).wrap()));
    column.push_back(vesk_pieces::box_piece(detail::Row(
        8, detail::pieces_of(Button(localized("my_trip"))
                                 .on_press(press([state] { open_route(state, Route::trip()); }))
                                 .id(ElementId(ids::kOpenTrip)),
                             Button(localized("preferences"))
                                 .on_press(press([state] { open_route(state, Route::settings()); }))
                                 .id(ElementId(ids::kOpenSettings))))));
    // The condition is a constant and reads no signal, so nothing makes it change while the page
    // is shown. The field and the list work together through state.search: the field edits it and
    // the list computes its rows from it.
    column.push_back(vesk_pieces::box_piece(vesk_pieces::stack_of(
        8, 0,
        detail::pieces_of(
            Dynamic::when([] { return kInlineCitySearch; }, [state] { return city_search_field(state); }),
            Dynamic::when([] { return kInlineCitySearch; }, [state] { return city_list(state); })))));
    column.push_back(vesk_pieces::box_piece(Label(localized("map_heading"), 3).wrap()));
    column.push_back(vesk_pieces::box_piece(
        FnPiece([piece = std::move(world.piece)](vesk_core::NodeId parent) mutable {
            // The piece is moved out of the lambda on its first call, so the map can be built once
            // from it.
            return vesk_pieces::build_boxed(std::move(piece), parent);
        })
            .frame_height(kMapHeight)
            .fill(vesk_pieces::kFillHorizontal)
            // The map takes the keyboard focus but shows no text of its own: a
            // screen reader names it by its heading.
            .accessibility(vesk_pieces::set_accessibility_label({}, Tr("map_heading")))
            .id(ElementId(ids::kDestinationMap))));
    // Uses the same map and memos as the piece above, which keeps the texts in step with the map
    // shown.
    column.push_back(world_map_status(map, ready, unavailable));
    // A map that failed has no camera to move: its buttons say so.
    const auto usable = [status = map.status] { return !status.get().is_failed(); };
    // The buttons are disabled only by a failed status. While the map is still loading they remain
    // enabled, because usable asks for "not failed" and not for "ready". Each press works on a
    // captured copy of the map state, which refers to the same map as the piece above.
    column.push_back(vesk_pieces::box_piece(detail::Row(
        8, detail::pieces_of(Button(localized("map_world"))
                                 .on_press(press([map] { show_world(map); }))
                                 .enabled(vesk_pieces::Source<bool>::computed(usable))
                                 .id(ElementId(ids::kMapWorld)),
                             Button(localized("map_zoom_in"))
                                 .on_press(press([map] { map.zoom_by(1); }))
                                 .enabled(vesk_pieces::Source<bool>::computed(usable))
                                 .id(ElementId(ids::kMapZoomIn)),
                             Button(localized("map_zoom_out"))
                                 .on_press(press([map] { map.zoom_by(-1); }))
                                 .enabled(vesk_pieces::Source<bool>::computed(usable))
                                 .id(ElementId(ids::kMapZoomOut))))));

    // The column is taller than most windows: the page scrolls.
    return vesk_pieces::box_piece(
        vesk_pieces::ScrollView(vesk_pieces::stack_of(12, 0, std::move(column)).padding(16).fill(vesk_pieces::kFillHorizontal))
            .fill(vesk_pieces::kFillBoth)
            .id(ElementId(ids::kHomeScreen)));
}

}  // namespace vesk_app
